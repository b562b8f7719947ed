/*
 * Polls the network object's line status every kConnectPollMs until it matches the wanted state,
 * the deadline passes, or the cut-short event is set.
 */
#include "NetworkWait.h"

#include <algorithm>

bool bAwaitLineStatus(ONetworkItf& network, bool up, DWORD ms, HANDLE cutShort) {
  const ULONGLONG until = GetTickCount64() + ms;
  for (;;) {
    if ((network.GetNetworkStatus(0, 0) == 0) == up) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return false;
    const DWORD step = static_cast<DWORD>(std::min<ULONGLONG>(kConnectPollMs, until - now));
    if (cutShort) {
      if (WaitForSingleObject(cutShort, step) == WAIT_OBJECT_0) return false;
    } else {
      Sleep(step);
    }
  }
}
