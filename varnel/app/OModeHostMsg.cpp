#include "app/OModeHostMsg.h"

#include <windows.h>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"

bool bDialUpConfigured() {
  return GetPrivateProfileIntA("dialup", "dialup", 0, g_oConfiguration.m_szZEPConfigPath) == 1;
}

void vSetCommunicationStatus(const char* status) {
  WritePrivateProfileStringA("communication", "status", status, g_oConfiguration.m_szDevicePath);
}

void vSendTermMsg(int code) {
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), 0, nullptr};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
}

bool bHandleLineMsg(int code, int current, int previous, tModeLeave& state) {
  OInService& inService = OInService::GetInstance();
  switch (code) {
    case CNTR_GOINSERVICE:
      if (bDialUpConfigured()) {
        inService.vSetHostLineDown(0);
        KillTimer(g_hMainWnd, 3);
        KillTimer(g_hMainWnd, 2);
        g_oGeneric.vJournalMsg(0, "LINE UP\n");
      }
      if (current != MODE_INSERVICE) state = {true, MODE_INSERVICE, state.lineDownJournaled};
      return true;
    case CNTR_GOOUTOFSERVICE:
      if (current != MODE_OUTOFSERVICE) state = {true, MODE_OUTOFSERVICE, state.lineDownJournaled};
      return true;
    case CNTR_LINEUP:
      state.leave = true;
      state.next = MODE_OUTOFSERVICE;
      g_oGeneric.vJournalMsg(0, "LINE UP\n");
      return true;
    case CNTR_LINEDOWN:
      g_oTrace.vPrint("LINE DOWN .\n");
      if (inService.bExitTransRequestState() && current == MODE_INSERVICE) {
        state.leave = true;
        return true;
      }
      if (bDialUpConfigured() && current == MODE_INSERVICE) {
        inService.vSetHostLineDown(1);
        return true;
      }
      state.leave = true;
      inService.vSetExitRequest(1, 0);
      state.next = MODE_OFFLINE;
      if (previous != MODE_OFFLINE && !state.lineDownJournaled) {
        state.lineDownJournaled = true;
        g_oGeneric.vJournalMsg(0, "LINE DOWN\n");
      }
      return true;
    default:
      return false;
  }
}
