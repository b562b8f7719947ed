/*
 * Runs off-line mode. On entry it resets devices and screens, waits out UPS power, returns the
 * card, dials up when configured and tells the host link TERM_OFFLINE. Its loop then waits up to 1
 * s per turn for host line messages, repeats TERM_OFFLINE each check period, dials on demand, and
 * runs the supervisor, HTML and agent-file checks; each of these writes the shared tModeLeave
 * decision. On leaving, the dispenser checks run and firstEntry is cleared, which makes later
 * entries count down their reconnect limit.
 */
#include "app/OOffLine.h"

#include <ctime>

#include <windows.h>

#include <string>

#include "Dscreen/IDScreen.h"
#include "Hardware/OAdditionalDevHandle.h"
#include "app/AppGlobals.h"
#include "app/OVarnel.h"
#include "aux/CPubVarMgr.h"
#include "cash/CashUnits.h"
#include "cash/ODDCMsgDI01.h"
#include "cash/ODDCMsgCN01.h"
#include "emv/OEPPKey.h"
#include "screen/OScreen.h"
#include "app/DeviceGlobals.h"
#include "app/OModeAgent.h"
#include "app/OModeHostMsg.h"
#include "app/OModeThread.h"
#include "app/OPowerUp.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "maint/OMaintenance.h"
#include "states/OInService.h"
#include "cash/ODDCMsgDI01.h"

namespace {

constexpr UINT kMonitorRestartMsg = 0x107F;
constexpr int kDialUpLineDownScreen = 997;
constexpr UINT kOffLineTextId = 161;

// UPS states 2 and 8 count as running on UPS power.
bool bOnUps(int state) { return state == 2 || state == 8; }

DWORD WINAPI DialUpThread(LPVOID) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  g_oTrace.vPrint("### %02d-%02d %02d:%02d long Dialup(1): beginning...\n", now.wMonth, now.wDay, now.wHour,
                  now.wMinute);
  g_oGeneric.iDialUp();
  // Written after the dial ends, so the interval in vCheckDialUp counts from the end of the last
  // dial.
  OOffLine::GetInstance().lastDialUpTime = static_cast<int64_t>(time(nullptr));
  return 0;
}

}  // namespace

OOffLine& OOffLine::GetInstance() {
  static OOffLine* instance = new OOffLine();
  return *instance;
}

void OOffLine::vCheckDialUp() {
  // The interval is in minutes with a floor of 2: dialInterval 0 or 1 waits 120 s, and 5 waits 300
  // s.
  int minutes = GetPrivateProfileIntA("dialup", "dialInterval", 0, g_oConfiguration.m_szZEPConfigPath);
  if (minutes < 2) minutes = 2;
  if (static_cast<int64_t>(time(nullptr)) - lastDialUpTime < static_cast<int64_t>(minutes) * 60) return;
  // The worker runs on its own; its handle is closed at once.
  if (HANDLE worker = CreateThread(nullptr, 0, DialUpThread, nullptr, 0, nullptr)) CloseHandle(worker);
}

void OOffLine::vShowOffLineScreen() {
  OScreen& screen = OScreen::GetInstance();
  // Shows screen 997 while a dial-up terminal has its host line down, and the configured off-line
  // screen otherwise.
  if (bDialUpConfigured() && OInService::GetInstance().bIsHostLineDown())
    screen.iShowScreen(kDialUpLineDownScreen, -1, 0);
  else
    screen.iShowScreen(CPubVarMgr::GetInstance().GetOfflineScr(), -1, 0);
}

void OOffLine::vRideOutUpsPower() {
  int state = g_oGeneric.iGetUpsState();
  if (!bOnUps(state)) {
    g_oTrace.vPrint("Power not by UPS (%d)\n", state);
    return;
  }
  const char* common = g_oConfiguration.m_szCommonConfigPath;
  const int removePrompt = GetPrivateProfileIntA("UPS", "RemoveUpsPrompt", 0, common);
  const int shutDownValue = GetPrivateProfileIntA("UPS", "ShutDownCombinationValue", 0, common);
  const int disengageValue = GetPrivateProfileIntA("UPS", "DisengageCombinationValue", 0, common);
  const DWORD waitMs = static_cast<DWORD>(GetPrivateProfileIntA("UPS", "WaitingTimeForPowerRecovery", 0, common));
  bool disengagePending = true;
  const DWORD start = GetTickCount();
  g_oTrace.vPrint("Enter iDoOffLine PowerbyUPS (%d)\n", state);
  // Polls every 2 s while power comes from the UPS. Before WaitingTimeForPowerRecovery ms have
  // passed, only progress is traced. After that, state bits shared with the configured value and
  // 0xA trigger the action, and the disengage happens at most once. Example: state 8 with
  // ShutDownCombinationValue 8 gives 8 & 8 & 0xA = 8 and shuts down; state 2 with value 8 gives 0.
  for (state = g_oGeneric.iGetUpsState(); bOnUps(state); state = g_oGeneric.iGetUpsState()) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed < waitMs) {
      g_oTrace.vPrint("Waiting For Power Recovery,(%u/%u).", static_cast<unsigned>(elapsed), static_cast<unsigned>(waitMs));
    } else {
      if ((state & disengageValue & 0xA) && disengagePending) {
        disengagePending = false;
        g_oTrace.vPrint("===UPS Disengage===\n");
        if (g_pSiuAuxiliary) g_pSiuAuxiliary->SetSiuAuxiliaryState(1, 2, 180000, 1);
      }
      if (state & shutDownValue & 0xA) {
        g_oTrace.vPrint("===UPS ShutDown===\n");
        g_oGeneric.vShutdownSystem();
      }
    }
    if (removePrompt == 0) OMaintenance::GetInstance().iShowOperatorText("UPS POWER LOW,STOP SERVICE.", 4, 0, 1, -1);
    // A stop ends the wait at once, without reading the auxiliary state or redrawing the screen.
    if (!bModeSleep(2000)) return;
  }
  g_oTrace.vPrint("Leave iDoOffLine PowerbyUPS\n");
  int aux = 0;
  if (g_pSiuAuxiliary) g_pSiuAuxiliary->GetSiuAuxiliaryState(1, &aux, 180000);
  g_iUpsState = aux;
  // Redrawn because the UPS prompt may have covered the off-line screen.
  vShowOffLineScreen();
}

void OOffLine::vExitDdc(int next) {
  const char* device = g_oConfiguration.m_szDevicePath;
  // Runs only for DDC with m_iCashDispenser 1. The status reset runs for every next mode; the full
  // checks run only when the next mode is not maintenance.
  if (!g_oConfiguration.bIsDDC() || g_oConfiguration.m_iCashDispenser != 1) return;
  ODDCMsgDI01& dispenser = *ODDCMsgDI01::GetInstance();
  WritePrivateProfileStringA("CashHandler", "MDSStatus", "", device);
  dispenser.ResetEvent2Flag();
  if (next == MODE_MAINTENANCE) return;
  dispenser.CheckAllStatusAfterMaintainanceMode();
  dispenser.RefreshLastStatus();
  // The anti-skimming clean-up runs only while AntiskimmingActive is 1 and a reader exists; when
  // the reader's first entry has type 1217 or 1218, the flag stays set.
  if (GetPrivateProfileIntA("CARDREADER", "AntiskimmingActive", 0, device) != 1 || !g_pCardReader) return;
  tDevReturn ret[kDevReturnEntries] = {};
  const int state = g_pCardReader->iGetStatus(ret);
  if (ret[0].iType == 1217 || ret[0].iType == 1218) return;
  WritePrivateProfileStringA("CARDREADER", "AntiskimmingActive", "0", device);
  WritePrivateProfileStringA("CARDREADER", "MDSStatus", "CR01:3F:80:01", device);
  // A reader status of 0 or 6 writes "80"; any other status writes "82".
  WritePrivateProfileStringA("CARDREADER", "unsolicitedstatus", state != 0 && state != 6 ? "82" : "80", device);
  g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '5', 'A');
}

int OOffLine::iDoOffLine() {
  tModeLeave state;
  // Out-of-service, unless a message or check chooses otherwise.
  state.next = MODE_OUTOFSERVICE;
  // Still the mode before off-line, because iRunMode sets g_iLastModeRun only after this procedure
  // returns.
  const int previous = g_iLastModeRun;
  g_oTrace.vPrint("ENTER OFFLINE MODE\n");
  OAdditionalDevHandle::GetInstance().vSetRearSetState(0);
  vSetTerminalMode(MODE_OFFLINE);
  if (HANDLE watch = CreateThread(nullptr, 0, OGeneric::HeadsetWatchThread, nullptr, 0, nullptr)) CloseHandle(watch);
  if (g_oConfiguration.m_iRearScreenMode > 0) g_oGeneric.vShowDiagnosticMessage("OFF LINE...");
  ++m_iEntryCount;
  vShowOffLineScreen();
  if (g_oConfiguration.m_iKeyboardType == 2 && g_pEPPKey) {
    tDevReturn ret[kDevReturnEntries] = {};
    // An EPP reporting status 6 gets a cancel; other states are left as they are.
    if (g_pEPPKey->iGetDevStatus(ret) == 6) {
      int cancelled = 0;
      g_pEPPKey->iCancel(ret, &cancelled);
    }
  }
  for (char device = 'D'; device <= 'M'; ++device) OInService::GetInstance().vRefreshDeviceRow(device);
  if (IDScreen* rear = ODScreen::oGetInstance()) rear->vSendSystemInfo(1);
  vRideOutUpsPower();

  vSetCommunicationStatus("0");
  std::string offLineText;
  theApp.iLoadString(offLineText, kOffLineTextId);
  g_oGeneric.vShowDiagnosticMessage(offLineText.c_str());
  const bool dialUp = bDialUpConfigured();
  OInService& inService = OInService::GetInstance();
  // The card is returned and the session ended, except when off-line follows off-line or a dial-up
  // terminal has its host line down.
  if ((!dialUp || !inService.bIsHostLineDown()) && previous != MODE_OFFLINE) g_oGeneric.iReturnCardAndEndSession();
  if (dialUp) {
    g_oTrace.vPrint("DIALING UP\n");
    g_oGeneric.iDialUp();
    lastDialUpTime = static_cast<int64_t>(time(nullptr));
  }
  vSendTermMsg(TERM_OFFLINE);

  const char* zep = g_oConfiguration.m_szZEPConfigPath;
  const int resumePreMode =
      GetPrivateProfileIntA("CUSTOMIZE", "ResumePreMode", g_oConfiguration.bIsDDC() ? 1 : 0, g_oConfiguration.m_szCommonConfigPath);
  const DWORD checkMs = static_cast<DWORD>(GetPrivateProfileIntA("ATM", "OFFLINECheckTime", 600, zep)) * 1000;
  int limit = GetPrivateProfileIntA("ATM", "OFFLINEReConnectTimesHaveLimited", 0, zep);
  // A limit below 1 becomes -2, which the countdown never touches, so then no restart request is
  // ever sent.
  if (limit < 1) limit = -2;
  // Dials on demand only when dial-up is set and dialupmode is 0.
  const bool dialOnDemand = dialUp && GetPrivateProfileIntA("dialup", "dialupmode", 0, zep) == 0;
  DWORD checkStart = GetTickCount();
  tModeRecord mode;
  vPrepareModeRecord(mode, MODE_OFFLINE, previous);

  while (!state.leave) {
    if (g_oGeneric.bRestartScreenProcess()) vShowOffLineScreen();
    // Each check period resends TERM_OFFLINE and, after the first entry, counts a positive limit
    // down. Example: limit 3 gives 2, 1, 0, then -1, when the monitor window is asked to restart.
    // At -1 the limit is no longer counted, so the request repeats every later period. On the
    // first entry firstEntry is 1 and the limit is never counted.
    if (GetTickCount() - checkStart > checkMs) {
      if (!firstEntry && limit >= 0) --limit;
      if (limit == -1) {
        g_oGeneric.vJournalMsg(2, "NETWORK OFFLINE LONG TIME: RESTART ZEP.\n");
        g_oTrace.vPrint("NETWORK OFFLINE LONG TIME: restart zep.\n");
        if (HWND monitor = FindWindowA(nullptr, "KIB Vigilor")) SendMessageA(monitor, kMonitorRestartMsg, 0, 0);
        if (!bModeSleep(5000)) return 0;
      }
      checkStart = GetTickCount();
      vSendTermMsg(TERM_OFFLINE);
    } else {
      const HANDLE waits[1] = {g_hHostMsgEvents[2]};
      // Only this branch waits, up to 1 s; a turn that ends a check period goes straight on.
      const int got = iModeWait(waits, 1, 1000);
      if (got == -2) return 0;
      if (got == 0) {
        EnterCriticalSection(&g_HostMsgLock);
        // When the event is set but the list is empty, the event is reset so the next wait blocks
        // instead of returning at once. The lock is held across taking and handling the message,
        // as bHandleLineMsg needs.
        if (g_HostMsgList.empty()) {
          ResetEvent(g_hHostMsgEvents[2]);
        } else {
          const int code = iTakeHostMsg();
          if (!bHandleLineMsg(code, MODE_OFFLINE, previous, state))
            g_oTrace.vPrintWarning("RECEIVED UNEXPECTED MSG!!!\n");
        }
        LeaveCriticalSection(&g_HostMsgLock);
      }
    }
    // A request to go off-line does not count as a leave while already off-line.
    if (state.leave && state.next == MODE_OFFLINE) state.leave = false;
    if (!state.leave && dialOnDemand) vCheckDialUp();
    vSupervisorExchange(mode, state);
    // With ResumePreMode (on by default for DDC), any leave that is not to off-line or maintenance
    // goes back to the mode before off-line. From maintenance it goes to the mode before
    // maintenance, or to out-of-service when that was off-line. Only decisions made up to this
    // point are redirected; the HTML command and agent files below are not.
    if (resumePreMode && state.leave && state.next != MODE_OFFLINE && state.next != MODE_MAINTENANCE) {
      if (previous == MODE_OUTOFSERVICE || previous == MODE_INSERVICE) {
        state.next = previous;
      } else if (previous == MODE_MAINTENANCE) {
        state.next = g_iModeBeforeMaintenance == MODE_OFFLINE ? MODE_OUTOFSERVICE : g_iModeBeforeMaintenance;
      }
    }
    OScreen::GetInstance().iEnterHtmlMode("OOffLine");
    if (bProcHtmlJsCommand(&state.next, MODE_OFFLINE)) state.leave = true;
    iCheckAgentFiles(false, previous, state);
    // Returning 0 ends the mode loop, which stops on the same event.
    if (bModeThreadStopping()) return 0;
    Sleep(0);
  }

  ODDCMsgDI01::GetInstance()->vCheckAfterMode(state.next, MODE_MAINTENANCE);
  ODDCMsgCN01::oGetInstance()->vCheckAfterMode(state.next, MODE_MAINTENANCE);
  g_iCdmResetFailCount = 0;
  g_oTrace.vPrint("EXIT OFFLINE MODE\n");
  dispenserResetAttempts = 0;
  try {
    // Guarded so that an exception in the DDC checks still lets the mode return its next mode.
    vExitDdc(state.next);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE OFFLINE DDC EXIT.\n");
  }
  // Cleared only on a normal exit, not on a stop, so reconnect limits count from the second entry
  // on.
  firstEntry = 0;
  return state.next;
}
