/*
 * Runs out-of-service mode. It announces the mode to the host link, OWinServiceOpera and the rear
 * screen, then loops every 100 ms until a leave decision or the stop event. Each turn handles
 * power coming back, UPS state, the HLX simulate cycle, in-service exit requests, one queued host
 * message, card-reader state changes, the supervisor exchange, pending unsolicited host messages,
 * HTML commands and agent files; all of these write one tModeLeave. Host commands other than line
 * messages go to vHandleCommand, which acts without leaving the mode. Leaving reloads the EMV
 * configuration and reports a cash-in retract from power-up before the screen change is prepared.
 */
#include "app/OOutOfService.h"

#include <windows.h>

#include <cstring>

#include <cstdio>

#include "Dscreen/IDScreen.h"
#include "Hardware/OAdditionalDevHandle.h"
#include "app/AppGlobals.h"
#include "app/OOffLine.h"
#include "aux/OWinServiceOpera.h"
#include "aux/CPubVarMgr.h"
#include "cash/CashUnits.h"
#include "cash/OHostUMsgMgr.h"
#include "deposit/CashDepositImp.h"
#include "Hardware/OCDM.h"
#include "screen/OScreen.h"
#include "app/DeviceGlobals.h"
#include "app/OModeAgent.h"
#include "app/OModeHostMsg.h"
#include "app/OModeThread.h"
#include "app/OPowerUp.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include "aux/CRecycler.h"
#include "emv/OEMVHandler.h"
#include "states/SetEnhancedSupplyCounts.h"
#include "trans/OProcFunction.h"

namespace {

constexpr int kBufExitOutOfServiceFlag = 8950;
// Host commands of this mode beyond the line and reply codes.
constexpr int kCntrClearEnhancedSupplyCounts = 9;
constexpr int kCntrNotesId = 12;
constexpr int kCntrRecyclerStatus = 13;
constexpr int kCntrNoteIdConfig = 14;
constexpr int kCntrNoteConfigCheck = 15;
constexpr int kCntrCasTypeConfig = 16;
constexpr int kCntrCashInSupply = 17;
constexpr int kCntrRklCmd = 21;
constexpr int kCntrRklKeyExchange = 22;
constexpr int kCntrCashInStatus = 23;
constexpr int kCntrSelfTest = 53;

}  // namespace

// The host commands allowed while out of service; the mode stays.
void OOutOfService::vHandleCommand(int code) {
  OConfiguration& cfg = g_oConfiguration;
  CRecycler& recycler = CRecycler::GetInstance();
  switch (code) {
    case CNTR_LOADKEY:
      if (cfg.iLoadKey() != 0)
        g_oTrace.vPrintError("COMMAND FAILED!\n");
      else
        g_oTrace.vPrint("COMMAND SUCCEED.\n");
      break;
    case CNTR_TRANSREPLY: {
      // The reply's commands run; the mode stays whatever they decide.
      OProcFunction& reply = OProcFunction::GetInstance();
      // The previous command message is freed before the new reply buffer is set; parsing is
      // skipped while the EMV card flag is set.
      reply.vFreeFuncCmdMsg();
      reply.iSetFuncCmdMsg(reinterpret_cast<tTransReplyRecord*>(g_pTransReplyBuffer));
      if (!OEMVHandler::GetInstance().m_iEmvCardFlag) reply.iParseFuncCmdMsg();
      break;
    }
    case kCntrClearEnhancedSupplyCounts: {
      SetEnhancedSupplyCounts command;
      command.iExecute();
      break;
    }
    case kCntrNotesId:
    case kCntrNoteIdConfig:
      recycler.ConfigCashInNotesID();
      break;
    case kCntrRecyclerStatus:
      recycler.WriteRecyclerStatus();
      break;
    case kCntrNoteConfigCheck:
      recycler.CheckNotesDefinition();
      break;
    case kCntrCasTypeConfig: {
      // One byte longer than the copied text and zeroed, so the text always ends in a terminator.
      char text[kCasTypeConfigSize + 1] = {};
      memcpy(text, g_szCasTypeConfig, kCasTypeConfigSize);
      recycler.ConfigCassetteType(text);
      break;
    }
    case kCntrCashInSupply:
      recycler.CashInSupplyCounter();
      break;
    case kCntrRklCmd:
      cfg.iSendEPPInfo();
      break;
    case kCntrRklKeyExchange:
      cfg.iLoadKeyByRSA();
      break;
    case kCntrCashInStatus:
      if (cfg.iSendNoteIDConfig() != 0)
        g_oTrace.vPrintError("COMMAND CNTR_WINCOR_CASHINSTATUS FAILED!\n");
      else
        g_oTrace.vPrint("COMMAND CNTR_WINCOR_CASHINSTATUS SUCCEED.\n");
      break;
    case kCntrSelfTest:
      OInService::GetInstance().vDoSelfTest();
      break;
    default:
      g_oTrace.vPrintWarning("RECEIVED UNEXPECTED MSG!!!\n");
      break;
  }
}

void OOutOfService::vShowScreen() { OScreen::GetInstance().iShowScreen(CPubVarMgr::GetInstance().GetOOSScr(), -1, 0); }

void OOutOfService::vShowEntryScreen() {
  const bool startupPicture = g_oConfiguration.iGetDownloadMode() == 1;
  // Dial-up terminals show an entry screen only on the first off-line entry, and a non-standard
  // connection always shows the out-of-service screen. Otherwise download mode 1 shows startup.bmp
  // instead of the out-of-service screen.
  if (bDialUpConfigured()) {
    if (OOffLine::GetInstance().iEntryCount() != 1) return;
  } else if (GetPrivateProfileIntA("CUSTOMIZE", "IsNonstandardConnection", 0, g_oConfiguration.m_szCommonConfigPath) == 1) {
    vShowScreen();
    return;
  }
  if (startupPicture)
    OScreen::GetInstance().iShowImage("startup.bmp");
  else
    vShowScreen();
}

OOutOfService& OOutOfService::GetInstance() {
  static OOutOfService* instance = new OOutOfService();
  return *instance;
}

void OOutOfService::vRefreshCardState() {
  // Acts only when a reader is configured and g_iCardState differs from the copy, so each change
  // is reported once.
  if (!g_oConfiguration.m_iCardReaderType || !g_pCardReader || g_iCardState == m_iCardStateCopy) return;
  m_iCardStateCopy = g_iCardState;
  const bool hlx = g_oConfiguration.bIsHLX();
  IDScreen* rear = ODScreen::oGetInstance();
  // State 0 clears the rear-screen status and, on HLX, sends 'D','5'. Any other state passes the
  // reader's first logic code to the rear screen and, on HLX, sends 'D','0'.
  if (m_iCardStateCopy == 0) {
    if (hlx) g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'D', '5');
    tDevReturn none[kDevReturnEntries] = {};
    if (rear) rear->vSetDevStatus(1, 0, none);
  } else {
    tDevReturn ret[kDevReturnEntries] = {};
    g_pCardReader->iGetStatus(ret);
    if (rear) rear->vSetDevStatus(1, ret[0].iLogicCode, ret);
    if (hlx) g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'D', '0');
  }
}

int OOutOfService::iDoOutOfService() {
  tModeLeave state;
  // In-service, unless a message, check or command chooses otherwise.
  state.next = MODE_INSERVICE;
  const int previous = g_iLastModeRun;
  if (HANDLE watch = CreateThread(nullptr, 0, OGeneric::HeadsetWatchThread, nullptr, 0, nullptr)) CloseHandle(watch);
  vSetTerminalMode(MODE_OUTOFSERVICE);
  deviceStatusCode = 0;
  OBufferMgr::GetInstance().vSetBufferStr(kBufExitOutOfServiceFlag, "0");
  g_oTrace.vPrint("ENTER OUTOFSERVICE MODE\n");
  OAdditionalDevHandle::GetInstance().vSetRearSetState(0);
  OWinServiceOpera::oGetInstance().vSendOutOfServiceState();
  if (IDScreen* rear = ODScreen::oGetInstance()) rear->vSendSystemInfo(1);
  if (g_oConfiguration.m_iRearScreenMode > 0) {
    char summary[2048] = {};
    // The default text is used when the summary call gives less than 1.
    if (g_oGeneric.vGetDeviceSummaryText(summary) < 1) snprintf(summary, sizeof(summary), "%s", "OUT OF SERVICE...");
    g_oGeneric.vShowDiagnosticMessage(summary);
  }
  vShowEntryScreen();
  if (g_oConfiguration.m_iCardReaderType && g_pCardReader) g_pCardReader->iStopIntakeCard();
  vSetCommunicationStatus("1");

  const char* zep = g_oConfiguration.m_szZEPConfigPath;
  DWORD checkMs = static_cast<DWORD>(GetPrivateProfileIntA("ATM", "OOSCheckTime", 120, zep)) * 1000;
  const int simulate = GetPrivateProfileIntA("ATM", "HLXSimulateMode", 0, zep);
  const bool autoRetPreMode = GetPrivateProfileIntA("ATM", "autoRetPreMode", 1, zep) == 1;
  DWORD simulateStart = GetTickCount();
  DWORD multiplier = 1;
  // Taken before the loop, so only later card-state changes are reported.
  m_iCardStateCopy = g_iCardState;
  tModeRecord mode;
  vPrepareModeRecord(mode, MODE_OUTOFSERVICE, previous);
  vSendTermMsg(TERM_OUTOFSERVICE);

  OInService& inService = OInService::GetInstance();
  for (;;) {
    if (bModeThreadStopping()) return 0;
    // Power coming back goes to in-service at once, ahead of any queued message.
    if (g_oGeneric.bCheckPowerBack()) {
      state.next = MODE_INSERVICE;
      break;
    }
    const int ups = g_oGeneric.iGetUpsState();
    if (ups == 2 || ups == 8) g_iUpsState = ups;
    if (g_oGeneric.bRestartScreenProcess()) vShowScreen();
    // In HLX simulate mode, each period sends a maintenance and exit-maintenance pair 1 s apart
    // and lengthens the period by the doubled multiplier. Example: 120 s, then 240 s (x2), 960 s
    // (x4), 7680 s (x8).
    if (simulate && GetTickCount() - simulateStart > checkMs) {
      g_oTrace.vPrint("HLXSimulateMode, timeout = %u, times=%u\n", static_cast<unsigned>(checkMs),
                      static_cast<unsigned>(multiplier));
      vSendTermMsg(TERM_MAINTENANCE);
      if (!bModeSleep(1000)) return 0;
      vSendTermMsg(TERM_EXITMAINTENANCE);
      simulateStart = GetTickCount();
      multiplier *= 2;
      checkMs *= multiplier;
    }
    g_oGeneric.vApplyPendingModeRequests();
    // With autoRetPreMode (on by default), an in-service exit request is cleared and in-service is
    // entered.
    if (autoRetPreMode && inService.bIsExitRequested()) {
      inService.vSetExitRequest(0, 0);
      state.next = MODE_INSERVICE;
      break;
    }
    EnterCriticalSection(&g_HostMsgLock);
    // If the event is clear but messages are queued, the event is set and the message is taken on
    // the next turn. If the event is set and the list is empty, the event is reset. Otherwise one
    // message is taken per turn, under the lock that bHandleLineMsg needs.
    if (WaitForSingleObject(g_hHostMsgEvents[2], 0) != WAIT_OBJECT_0) {
      if (!g_HostMsgList.empty()) SetEvent(g_hHostMsgEvents[2]);
    } else if (g_HostMsgList.empty()) {
      ResetEvent(g_hHostMsgEvents[2]);
    } else {
      const int code = iTakeHostMsg();
      if (bHandleLineMsg(code, MODE_OUTOFSERVICE, previous, state)) {
      } else {
        vHandleCommand(code);
      }
    }
    LeaveCriticalSection(&g_HostMsgLock);
    vRefreshCardState();
    // Skipped once a leave is decided, so the supervisor exchange cannot change that decision.
    if (!state.leave) vSupervisorExchange(mode, state);
    OHostUMsgMgr::oGetInstance()->vProcessPendingMsg();
    OScreen::GetInstance().iEnterHtmlMode("OutOfService");
    // The HTML command and the agent files can still change the next mode after an earlier
    // decision, before the break.
    if (bProcHtmlJsCommand(&state.next, MODE_OUTOFSERVICE)) state.leave = true;
    iCheckAgentFiles(true, previous, state);
    if (state.leave) break;
    // Waits 100 ms between turns; a stop returns 0.
    if (!bModeSleep(100)) return 0;
  }
  // EMV configuration files the host may have changed meanwhile.
  OEMVHandler::GetInstance().iLoadContactlessConfig();
  if (!OEMVHandler::GetInstance().Initialize()) g_oTrace.vPrintWarning("Some EMV Config load failed.\n");
  // A retract at power-up is reported once with an unsolicited cash-in status, then cleared.
  if (g_pCDM && g_pCDM->bRetractedAtPowerUp()) {
    if (CashDepositImp* cashIn = CashDepositImp::GetInstance())
      cashIn->SendUnsolicitedStatus('6', "0000", g_oGeneric.m_szCashInStatusDetail, 0, 1);
    g_pCDM->vSetRetractedAtPowerUp(false);
  }
  g_oTrace.vPrint("EXIT OUTOFSERVICE MODE\n");
  OScreen::GetInstance().vPrepareScreenChange();
  return state.next;
}
