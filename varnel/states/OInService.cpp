#include "states/OInService.h"

#include <windows.h>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OModeThread.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"

OInService& OInService::GetInstance() {
  static OInService* instance = new OInService();
  return *instance;
}

void OInService::vSetExitRequest(int value, int force) {
  if (g_iTerminalMode == MODE_INSERVICE || force) m_iExitRequest = value;
}

int OInService::iCheckDevice(char letter) {
  if (letter != 'D' || !g_oConfiguration.m_iCardReaderType || !g_pCardReader) return 0;
  tDevReturn ret[kDevReturnEntries] = {};
  tCardReaderState state{};
  const int rc = g_pCardReader->iReadStatus(ret, &state);
  if (rc == 0 && (state.iDevice == 0 || state.iDevice == 6)) {
    g_oTrace.vPrint("CARD READER MODULE STATUS OK!!!\n");
    return 0;
  }
  g_oTrace.vPrintError("CARD READER MODULE STATUS ERROR!!!\n");
  return -1;
}

int OInService::iInServiceProc() {
  m_iCardErrorMark = 0;
  m_iExitRequest = 0;
  COPYDATASTRUCT cds{TERM_INSERVICE, 0, nullptr};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
  const HANDLE waits[1] = {g_hHostMsgEvents[2]};
  for (;;) {
    const int got = iModeWait(waits, 1, 100);
    if (got == -2) return 0;
    const int requested = g_iRequestedMode;
    if (requested >= MODE_POWERUP && requested <= MODE_MAINTENANCE && requested != MODE_INSERVICE) return requested;
    if (got != 0) continue;
    int next = 0;
    EnterCriticalSection(&g_HostMsgLock);
    const int code = iTakeHostMsg();
    if (code < 0) ResetEvent(g_hHostMsgEvents[2]);
    LeaveCriticalSection(&g_HostMsgLock);
    if (code == CNTR_GOOUTOFSERVICE) {
      next = MODE_OUTOFSERVICE;
    } else if (code == CNTR_LINEDOWN) {
      g_oTrace.vPrint("LINE DOWN .\n");
      g_oGeneric.vJournalMsg(0, "LINE DOWN\n");
      next = MODE_OFFLINE;
    } else if (code > 0 && code != CNTR_GOINSERVICE && code != CNTR_LINEUP) {
      g_oTrace.vPrintWarning("RECEIVED UNEXPECTED MSG!!!\n");
    }
    if (next) return next;
  }
}
