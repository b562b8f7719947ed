/*
 * Drives the receipt light (light 2 of g_oGeneric). vLightOn sets it to value 4 and, on DDC,
 * restarts the clock. vStartOffTimer launches a detached RcptLightOffProc worker that polls
 * iCheckTimeout every 100 ms. The worker switches the light off once the time-out passes, once
 * vLightOff has set state 2, or once its polls run out. The state (0 running, 1 expired, 2 off) is
 * shared between callers and the worker through volatile members, and g_iRcptLightWorkers keeps a
 * second worker from starting.
 */
#include "Hardware/CRcptSiuManager.h"

#include <windows.h>

#include <thread>

#include "DevReturn.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "platform/clock.h"

volatile int g_iRcptLightWorkers = 0;

namespace {
constexpr int kReceiptLight = 2;
// Whole seconds since the epoch, so m_iTimeout and the start and check times are all compared in
// seconds.
int64_t llNow() { return platform::CurrentClock().UtcEpochMs() / 1000; }
}  // namespace

// Built once on first call and never deleted; vInitTimeout runs before any caller gets the
// pointer, so m_iTimeout is already set.
CRcptSiuManager* CRcptSiuManager::GetInstance() {
  static CRcptSiuManager* instance = [] {
    auto* m = new CRcptSiuManager();
    m->vInitTimeout();
    return m;
  }();
  return instance;
}

void CRcptSiuManager::vLightOn() {
  tDevReturn ret[8] = {};
  g_oGeneric.iSetLightStatus(kReceiptLight, 4, ret);
  if (g_oConfiguration.bIsDDC()) vResetTimer();
}

void CRcptSiuManager::vSetLightTimer(int start) {
  if (start == 1) vStartOffTimer();
  else if (start == 0) vLightOff();
}

void CRcptSiuManager::vResetTimer() {
  const int64_t now = llNow();
  m_llStartTime = now;
  m_llCheckTime = now;
  vInitTimeout();
}

void CRcptSiuManager::vInitTimeout() {
  m_iDdcDefaultTimeout = 10;
  m_iState = 0;
  if (g_oConfiguration.bIsDDC()) {
    m_iTimeout = 10;
  } else {
    // Timer 69 of the configuration, raised to at least 8: a setting of 5 gives 8, while 12 stays
    // 12.
    const int timer = g_oConfiguration.iGetTimer(69);
    m_iTimeout = timer <= 8 ? 8 : timer;
  }
}

int CRcptSiuManager::iCheckTimeout() {
  m_llCheckTime = llNow();
  // Only a running state can become expired; states 1 and 2 are returned as they are.
  if (m_iState == 0 && m_llCheckTime - m_llStartTime >= m_iTimeout) m_iState = 1;
  return m_iState;
}

void CRcptSiuManager::vStartOffTimer() { std::thread(RcptLightOffProc, nullptr).detach(); }

void CRcptSiuManager::vLightOff() {
  m_iState = 2;
  tDevReturn ret[8] = {};
  g_oGeneric.iSetLightStatus(kReceiptLight, 0, ret);
}

unsigned RcptLightOffProc(void*) {
  if (g_iRcptLightWorkers >= 1) return 0;
  g_iRcptLightWorkers = 1;
  CRcptSiuManager* m = CRcptSiuManager::GetInstance();
  // 201 polls of 100 ms bound the worker to about 20 seconds even when the time-out never expires.
  for (int i = 0; i < 201; ++i) {
    Sleep(100);
    const int state = m->iCheckTimeout();
    if (state == 2) {
      g_iRcptLightWorkers = 0;
      break;
    }
    if (state == 1) break;
  }
  // Reached on expiry, on state 2 or after the last poll; the light is switched off in each of
  // these cases.
  tDevReturn ret[8] = {};
  g_oGeneric.iSetLightStatus(kReceiptLight, 0, ret);
  m->vSetState(2);
  g_iRcptLightWorkers = 0;
  return 0;
}
