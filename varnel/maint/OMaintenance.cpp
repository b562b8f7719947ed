/*
 * Runs maintenance mode through one process-wide instance. It shows the supervisor screen and
 * loads the supervisor screens and transactions when [SupervisorTrans] Enable is 1. It tells the
 * host link of entry and exit, and polls for the next mode.
 */
#include "maint/OMaintenance.h"

#include "base/NotAvailable.h"

#include <windows.h>

#include "app/AppGlobals.h"
#include "app/OModeThread.h"
#include "aux/CPubVarMgr.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"

OMaintenance& OMaintenance::GetInstance() {
  // Allocated on the first call and never deleted, so it outlives static destruction.
  static OMaintenance* instance = new OMaintenance();
  return *instance;
}

int OMaintenance::iRun() {
  g_oTrace.vPrint("===ENTER MAINTENANCE MODE===\n");
  vSetTerminalMode(MODE_MAINTENANCE);
  OScreen& screen = OScreen::GetInstance();
  screen.iShowScreen(CPubVarMgr::GetInstance().GetSupervisorScr(), -1, 0);
  screen.vPrepareScreenChange();
  if (GetPrivateProfileIntA("SupervisorTrans", "Enable", 0, g_oConfiguration.m_szZEPConfigPath) == 1) {
    iLoadSupervisorScreens();
    iLoadSupervisorTrans();
  }
  COPYDATASTRUCT enter{TERM_MAINTENANCE, 0, nullptr};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &enter);
  int next = 0;
  while (next == 0) {
    // When bModeSleep reports false the method returns 0 at once, and TERM_EXITMAINTENANCE is not
    // sent.
    if (!bModeSleep(100)) return 0;
    const int requested = g_iRequestedMode;
    // Values outside MODE_POWERUP to MODE_OFFLINE, 0 included, keep the loop polling every 100 ms.
    if (requested >= MODE_POWERUP && requested <= MODE_OFFLINE) next = requested;
  }
  COPYDATASTRUCT leave{TERM_EXITMAINTENANCE, 0, nullptr};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &leave);
  return next;
}

int OMaintenance::iShowOperatorText(const char* text, int type, int, int, int) {
  g_oTrace.vPrint("OPERATOR TEXT(%d): %s\n", type, text ? text : "");
  return 0;
}

// The supervisor menus and their keys are not built in this terminal.
int OMaintenance::iEnableMaintKeys(int) { return iNotAvailable("OMaintenance::iEnableMaintKeys", -1); }
