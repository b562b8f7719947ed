/*
 * Provides the mode loop's helpers. bProcHtmlJsCommand reads a mode or system command from buffer
 * 8952. bHandleLineMsg turns line and service messages into a tModeLeave. The last pair fills a
 * mode record and swaps it with the supervisor to learn whether to leave and to which mode.
 */
#include "app/OModeHostMsg.h"

#include <windows.h>

#include "app/AppGlobals.h"
#include <cstdlib>
#include <cstring>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"

bool bDialUpConfigured() {
  return GetPrivateProfileIntA("dialup", "dialup", 0, g_oConfiguration.m_szZEPConfigPath) == 1;
}

void vSetCommunicationStatus(const char* status) {
  WritePrivateProfileStringA("communication", "status", status, g_oConfiguration.m_szDevicePath);
}

bool bProcHtmlJsCommand(int* nextMode, int callerMode) {
  constexpr int kBufChangeServiceModeFlag = 8952;
  // Indexed directly by the command number 1–5, so slot 0 is unused.
  static const char* const kWords[6] = {nullptr, "POWERUP", "OUTOFSERVICE", "INSERVICE", "OFFLINE", "MAINTENANCE"};
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  char text[8] = {};
  buffers.vGetBufferStr(kBufChangeServiceModeFlag, text);
  const int command = atoi(text);
  // A 0, or the caller's own mode, leaves the buffer as it is. Any other value is consumed once by
  // resetting it to "0". For example, "3" read in mode 2 yields mode 3.
  if (command == 0 || command == callerMode) return false;
  buffers.vSetBufferStr(kBufChangeServiceModeFlag, "0");
  if (command >= MODE_POWERUP && command <= MODE_MAINTENANCE) {
    g_oGeneric.vJournalMsg(2, "HTML JS CMD: %s.\n", kWords[command]);
    g_oTrace.vPrint("HTML JS command: %s.\n", kWords[command]);
    *nextMode = command;
    return true;
  }
  *nextMode = MODE_OUTOFSERVICE;
  // Values outside 1–5 set the out-of-service mode. Only 11 (shutdown) and 12 (reboot) act after a
  // 4 s pause and return true; other values return false.
  if (command != 11 && command != 12) return false;
  g_oGeneric.vJournalMsg(2, command == 11 ? "HTML JS CMD: SHUTDOWN_SYSTEM.\n" : "HTML JS CMD: REBOOT_SYSTEM.\n");
  Sleep(4000);
  if (command == 11)
    g_oGeneric.vShutdownSystem();
  else
    g_oGeneric.vRestartSystem(0);
  return true;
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
      // A state change keeps lineDownJournaled, and no change is made when already in service.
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
      // While in service, a pending transaction request exit only sets leave; the next mode stays
      // unchanged.
      if (inService.bExitTransRequestState() && current == MODE_INSERVICE) {
        state.leave = true;
        return true;
      }
      // With dial-up configured in service, the line is only marked down and the mode continues.
      if (bDialUpConfigured() && current == MODE_INSERVICE) {
        inService.vSetHostLineDown(1);
        return true;
      }
      state.leave = true;
      inService.vSetExitRequest(1, 0);
      state.next = MODE_OFFLINE;
      // "LINE DOWN" is journaled once per state, and never when the previous mode was off-line.
      if (previous != MODE_OFFLINE && !state.lineDownJournaled) {
        state.lineDownJournaled = true;
        g_oGeneric.vJournalMsg(0, "LINE DOWN\n");
      }
      return true;
    default:
      return false;
  }
}

namespace {
int32_t iWord(const unsigned char* record, int offset) {
  int32_t value = 0;
  memcpy(&value, record + offset, sizeof value);
  return value;
}
void vPutWord(unsigned char* record, int offset, int32_t value) { memcpy(record + offset, &value, sizeof value); }
}  // namespace

// The record is zeroed, then the words at 172, 176, 188 and 192 get 1, the maintenance mode, the
// current mode and the previous mode.
void vPrepareModeRecord(tModeRecord& mode, int current, int previous) {
  memset(&mode, 0, sizeof mode);
  vPutWord(mode.acRecord, 172, 1);
  vPutWord(mode.acRecord, 176, MODE_MAINTENANCE);
  vPutWord(mode.acRecord, 188, current);
  vPutWord(mode.acRecord, 192, previous);
}

void vSupervisorExchange(tModeRecord& mode, tModeLeave& state) {
  unsigned char* record = mode.acRecord;
  // The request flag is copied into the first three words before the exchange.
  const int32_t request = g_oGeneric.bCheckSupervisorRequest(record) ? 1 : 0;
  vPutWord(record, 0, request);
  vPutWord(record, 4, request);
  vPutWord(record, 8, request);
  g_oGeneric.iExchangeModeRecord(record, mode.acAnswer);
  // After the exchange, the word at 4 (with a request) or at 0 (without) decides whether anything
  // changes. If it is non-zero, leave follows word 172 and the next mode is word 176.
  if (iWord(record, request ? 4 : 0) == 0) return;
  state.leave = iWord(record, 172) != 0;
  state.next = iWord(record, 176);
}
