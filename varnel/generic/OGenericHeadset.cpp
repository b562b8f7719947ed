/*
 * Polls the SIU headset field every 500 ms while ADA is enabled, redrawing the offline or
 * out-of-service screen whenever the value changes. An atomic flag allows one watch at a time; the
 * loop, reading under m_mtxSiu, ends and clears the flag once the terminal enters in-service or
 * maintenance mode.
 */
#include <windows.h>

#include <atomic>
#include <mutex>

#include "app/AppGlobals.h"
#include "app/OOffLine.h"
#include "app/OOutOfService.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"

namespace {
std::atomic<bool> headsetWatchRunning{false};

bool bLeavesHeadsetWatch(int mode) { return mode == MODE_INSERVICE || mode == MODE_MAINTENANCE; }
}  // namespace

DWORD WINAPI OGeneric::HeadsetWatchThread(LPVOID) {
  if (g_oConfiguration.EnableADA != 1 || headsetWatchRunning.exchange(true)) return 0;
  OGeneric& hub = g_oGeneric;
  auto headset = [&hub] {
    std::lock_guard<std::mutex> lock(hub.m_mtxSiu);
    return hub.m_tSiu.iHeadset;
  };
  int last = headset();
  for (;;) {
    Sleep(500);
    const int mode = g_iTerminalMode;
    if (bLeavesHeadsetWatch(mode)) break;
    const int now = headset();
    if (now == last) continue;
    last = now;
    if (mode == MODE_OFFLINE) OOffLine::GetInstance().vShowOffLineScreen();
    else if (mode == MODE_OUTOFSERVICE) OOutOfService::GetInstance().vShowScreen();
  }
  headsetWatchRunning = false;
  return 0;
}
