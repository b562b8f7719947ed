/*
 * Reads one accepted key for a state. With keyboard type 2 and a PIN pad present, the read is
 * handed to the pad. Otherwise it waits on g_KeyEvent, which vInjectKey signals after storing the
 * key in g_cScreenKey. Keys outside the accepted set are dropped, and the wait resumes for the
 * time left.
 */
#include "states/OKey.h"

#include <windows.h>

#include <cstring>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OATMDlg.h"
#include "base/OConfiguration.h"

namespace {

// A negative wait or one at or above the 32-bit maximum means no limit; for example, -1 waits
// forever and 30 waits 30 seconds.
bool bEndless(double seconds) { return seconds < 0 || seconds >= 4294967295.0; }

char cTranslate(char key) {
  // Touch keys arrive as the keyboard's characters; the PIN pad's forms are
  // the same here, so the character stands.
  return key;
}

}  // namespace

char OKey::cUserGetKey(double seconds, double, const char* keys, int mode) {
  if (g_oConfiguration.m_iKeyboardType == 2 && g_pEPPKey) {
    OEPPKey& epp = *g_pEPPKey;
    epp.vSetMode(6);
    if (epp.iEnableKey(keys, keys ? static_cast<int>(strlen(keys)) : 0) != 0) return '?';
    const char key = epp.cGetKey(keys, bEndless(seconds) ? -1.0 : seconds, mode == 3 ? 1 : 0, 0);
    epp.iStopKeyInput();
    return key;
  }
  const DWORD start = GetTickCount();
  const DWORD limit = bEndless(seconds) ? INFINITE : static_cast<DWORD>(seconds * 1000.0);
  for (;;) {
    DWORD wait = INFINITE;
    if (limit != INFINITE) {
      // Unsigned subtraction keeps the elapsed time right across a GetTickCount wrap.
      const DWORD spent = GetTickCount() - start;
      if (spent >= limit) return '?';
      wait = limit - spent;
    }
    HANDLE both[2] = {g_KeyEvent, g_hModeThreadStop};
    // Only the key event counts; the stop event, a timeout or a failed wait all give '?'.
    if (WaitForMultipleObjects(g_hModeThreadStop ? 2 : 1, both, FALSE, wait) != WAIT_OBJECT_0) return '?';
    const char key = g_bScreenKeyArrived ? g_cScreenKey : cTranslate(g_cScreenKey);
    if (key && (!keys || !*keys || strchr(keys, key))) return key;
  }
}

void OKey::vInjectKey(char key) {
  g_cScreenKey = key;
  if (g_KeyEvent) SetEvent(g_KeyEvent);
}
