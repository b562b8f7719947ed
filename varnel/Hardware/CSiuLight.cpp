/*
 * Runs a worker thread (XThread's Svc) that drains a FIFO of light and indicator requests. The
 * request methods append under m_lock and then signal the auto-reset event m_hWake. Svc wakes on
 * that signal or after one second, pops one request at a time under the lock, and applies it to
 * g_pSiuLight or g_pSiuIndicator outside the lock.
 */
#include "Hardware/CSiuLight.h"

#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"

CSiuLight& CSiuLight::GetInstance() {
  static CSiuLight instance;
  return instance;
}

CSiuLight::CSiuLight() : m_hWake(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CSiuLight::~CSiuLight() {
  vStop();
  CloseHandle(m_hWake);
}

int CSiuLight::iRequestLight(int index, int value, int) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back({false, index, value});
  }
  SetEvent(m_hWake);
  return 0;
}

int CSiuLight::iRequestIndicator(int indicator, int value, int) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back({true, indicator, value});
  }
  SetEvent(m_hWake);
  return 0;
}

void CSiuLight::vStop() {
  if (!IsRunning()) return;
  m_bStop = true;
  SetEvent(m_hWake);
  Stop(5000);
}

int CSiuLight::Svc() {
  while (!m_bStop) {
    // The one-second bound lets a set m_bStop be seen even when no signal arrives.
    WaitForSingleObject(m_hWake, 1000);
    for (;;) {
      Request request{};
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.empty()) break;
        request = m_queue.front();
        m_queue.pop_front();
      }
      tDevReturn ret[kDevReturnEntries] = {};
      // A request whose device pointer is null is only traced.
      if (!request.indicator && g_pSiuLight) g_pSiuLight->iSetLight(request.index, request.value, ret);
      else if (request.indicator && g_pSiuIndicator) g_pSiuIndicator->ExecuteCMD(request.index, nullptr, request.value);
      g_oTrace.vPrint("SIU %s %d SET %d(%d)\n", request.indicator ? "INDICATOR" : "LIGHT", request.index,
                      request.value, ret[0].iLogicCode);
    }
  }
  return 0;
}
