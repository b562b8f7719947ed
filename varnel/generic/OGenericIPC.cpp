// Terminal messages to the host link program and the wait for its answer.
#include <cstring>
#include <list>

#include "app/AppGlobals.h"
#include "base/ConfigIni.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/OCashBox.h"
#include "cash/ONotesAllotAlgorithm.h"
#include "generic/OGeneric.h"
#include "Hardware/CDevManager.h"
#include "maint/OMaintenance.h"
#include "states/CEnhanceTransReply.h"
#include "states/OInService.h"

namespace {

// CommonConfig.ini [CUSTOMIZE] key, read at each use.
int iCustomize(const char* key, int def) {
  // The file is read on every call, so a changed value applies at its next use.
  return GetPrivateProfileIntA("CUSTOMIZE", key, def, g_oConfiguration.m_szCommonConfigPath);
}

bool bSupervisorTrans() {
  return GetPrivateProfileIntA("SupervisorTrans", "Enable", 0, g_oConfiguration.m_szZEPConfigPath) == 1;
}

}  // namespace

// Returns 0 once the host link window has processed the message, and 1 otherwise. With an INFINITE
// timeout, the call blocks until the receiver handles WM_COPYDATA. The main window's handle
// travels as wParam.
int OGeneric::iSendIPCMsg(const char* title, COPYDATASTRUCT* record) {
  if (!title) return 1;
  try {
    HWND target = FindWindowA(nullptr, title);
    if (!target) {
      g_oTrace.vPrintWarning("SendIPCMsg TO '%s' FAILED: %s.\n", title, "WINDOW NOT FOUND");
      return 1;
    }
    // The receiver's answer is not looked at; a send that did not reach it is a failure.
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(g_hMainWnd),
                             reinterpret_cast<LPARAM>(record), SMTO_NORMAL, INFINITE, &result)) {
      g_oTrace.vPrintWarning("SendIPCMsg TO '%s' FAILED: %s.\n", title, "NOT DELIVERED");
      return 1;
    }
    return 0;
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE iSendIPCMsg TO '%s'.\n", title);
    return 1;
  }
}

namespace {
// The fourth record byte is always 0, so a length of 4 sends the terminator as well. The send
// result is not passed on: the return is 0 unless an exception is caught.
int iSendFault(OGeneric& hub, const char* title, int code, char deviceId, char fault, char third, int length) {
  try {
    char record[4] = {deviceId, fault, third, 0};
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), static_cast<DWORD>(length), record};
    hub.iSendIPCMsg(title, &cds);
    return 0;
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE iSendDeviceFaultMsg TO '%s'.\n", title ? title : "");
    return 1;
  }
}
}  // namespace

int OGeneric::iSendDeviceFaultMsg(const char* title, char deviceId, char fault) {
  return iSendFault(*this, title, TERM_DEVFAULT, deviceId, fault, 0, 3);
}

int OGeneric::iSendDeviceFaultByType(int type, char fault) {
  return iSendDeviceFaultMsg(HOST_LINK_WINDOW, CDevManager::GetInstance()->cGetDevIdByType(type), fault);
}

int OGeneric::iSendDeviceFaultMsg(const char* title, char deviceId, char fault, char form) {
  // The third byte is sent only for form '1' or '2'; any other form sends 0.
  return iSendFault(*this, title, TERM_DEVFAULT, deviceId, fault, form == '1' || form == '2' ? form : 0, 3);
}

int OGeneric::iSendDeviceFaultMsgEx(const char* title, char deviceId, char fault, int longForm) {
  return iSendFault(*this, title, TERM_DEVFAULT_EX, deviceId, fault, 0, longForm ? 4 : 3);
}

int OGeneric::iSendCimStatusMsg(const char* title, char deviceId, char fault) {
  return iSendFault(*this, title, TERM_CIMSTATUS_WINCOR, deviceId, fault, 0, 3);
}

bool OGeneric::bSendTextMsg(const char* text, int code) {
  if (!text) return false;
  // The length counts the terminator, so the receiver gets a terminated string.
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), static_cast<DWORD>(strlen(text) + 1), const_cast<char*>(text)};
  return iSendIPCMsg(HOST_LINK_WINDOW, &cds) == 0;
}

void OGeneric::vNotifyProtocolWnd(int code) {
  // Sends unless SupportMDSStatus is set to 0. For code 25, supply counters are refreshed even
  // when the send failed.
  if (!iCustomize("SupportMDSStatus", 1)) return;
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), 0, nullptr};
  if (iSendIPCMsg(HOST_LINK_WINDOW, &cds) != 0) g_oTrace.vPrintError("Exception: vNotifyProtocolWnd().\n");
  if (code == 25) iRefreshSupplyCounters();
}

// Sends maintenance, then exit-maintenance one second later. After another second it sends the
// message for the current mode. An unknown mode sends in-service and logs an error. It returns the
// last send's result.
int OGeneric::vEmulateSupervisorModeChange() {
  auto send = [this](int code) {
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), 0, nullptr};
    return iSendIPCMsg(HOST_LINK_WINDOW, &cds);
  };
  send(TERM_MAINTENANCE);
  Sleep(1000);
  send(TERM_EXITMAINTENANCE);
  Sleep(1000);
  switch (g_iTerminalMode) {
    case MODE_OUTOFSERVICE: return send(TERM_OUTOFSERVICE);
    case MODE_INSERVICE: return send(TERM_INSERVICE);
    case MODE_OFFLINE: return send(TERM_OFFLINE);
    case MODE_MAINTENANCE: return send(TERM_MAINTENANCE);
    default: {
      const int rc = send(TERM_INSERVICE);
      g_oTrace.vPrintError("vEmulateSupervisorModeChange() error.\n");
      return rc;
    }
  }
}

int OGeneric::iSendSensorsChangeMsg(int, int code) {
  char built[32] = {};
  vBuildTiSensors(built);
  std::string sensors(built);
  // The first parameter is ignored. The sensor string is padded with '0' or cut to exactly 19
  // characters, and it is written out even when the message is later suppressed.
  sensors.resize(19, '0');
  vWriteTiSensors(sensors.c_str(), 0);
  std::string text;
  // Option 0 or an unknown value sends "1" plus characters 1 to 12, 13 in all. Option 1 sends "5"
  // plus characters 1 to 18, 19 in all. Option 2 sends only "6".
  switch (g_oConfiguration.m_aiHostOption[24]) {
    case 0: text = "1" + sensors.substr(1, 12); break;
    case 1: text = "5" + sensors.substr(1); break;
    case 2: text = "6"; break;
    default: text = "1" + sensors.substr(1, 12); break;
  }
  // When IngoreSensorsChangeMsg is 1, nothing is sent and 1 is returned, the same result as a
  // successful send.
  if (iCustomize("IngoreSensorsChangeMsg", 0) == 1) return 1;
  if (!bSendTextMsg(text.c_str(), code)) {
    g_oTrace.vPrintError("SEND iSendSensorsChangeMsg FAILED. messagetype=%d\n", code);
    return 0;
  }
  return 1;
}

// Returns 1 when a handled message ends the wait. It returns 0 on a timeout, or when a line-down
// ends it. The timeout restarts with each message taken, so it bounds the gap between messages,
// not the whole wait.
int OGeneric::iWaitHostAnswer(DWORD timeoutMs, bool withEnhanced, bool keepModeMsgs) {
  std::list<int> keptAside;
  bool lineDownJournaled = false;
  int result = -1;
  while (result < 0) {
    // Index 2 of g_hHostMsgEvents signals queued host messages. It is reset here only when the
    // list is found empty, and other wait results simply loop again.
    const DWORD rc = WaitForSingleObject(g_hHostMsgEvents[2], timeoutMs);
    if (rc == WAIT_TIMEOUT) {
      result = 0;
      break;
    }
    if (rc != WAIT_OBJECT_0) continue;
    EnterCriticalSection(&g_HostMsgLock);
    if (g_HostMsgList.empty()) {
      ResetEvent(g_hHostMsgEvents[2]);
      LeaveCriticalSection(&g_HostMsgLock);
      continue;
    }
    int32_t* head = g_HostMsgList.front();
    const int code = *head;
    bool remove = true;
    bool ends = false;
    switch (code) {
      case CNTR_GOINSERVICE:
      case CNTR_GOOUTOFSERVICE:
        // In maintenance mode with keepModeMsgs, go-in-service and go-out-of-service messages are
        // taken off the queue and re-queued after the wait, in the order seen.
        if (keepModeMsgs && g_iTerminalMode == MODE_MAINTENANCE) {
          keptAside.push_back(code);
          break;
        }
        if (code == CNTR_GOINSERVICE) {
          if (GetPrivateProfileIntA("dialup", "dialup", 0, g_oConfiguration.m_szZEPConfigPath) == 1) {
            OInService::GetInstance().vSetHostLineDown(0);
            KillTimer(g_hMainWnd, 3);
            KillTimer(g_hMainWnd, 2);
            vJournalMsg(0, "LINE UP\n");
          }
          // A go-in-service message ends the wait only when the terminal is not already in
          // service; go-out-of-service works the same way.
          ends = g_iTerminalMode != MODE_INSERVICE;
        } else {
          ends = g_iTerminalMode != MODE_OUTOFSERVICE;
        }
        break;
      case CNTR_LINEDOWN: {
        g_oTrace.vPrint("LINE DOWN .\n");
        const bool dialup = GetPrivateProfileIntA("dialup", "dialup", 0, g_oConfiguration.m_szZEPConfigPath) == 1;
        // While bExitTransRequestState reports true in service, the line-down message stays at the
        // head of the queue for the state machine and the wait ends.
        if (OInService::GetInstance().bExitTransRequestState() && g_iTerminalMode == MODE_INSERVICE) {
          remove = false;  // left for the state machine
          ends = true;
        } else if (dialup && g_iTerminalMode == MODE_INSERVICE) {
          OInService::GetInstance().vSetHostLineDown(1);
        } else {
          OInService::GetInstance().vSetExitRequest(1, 0);
          ends = true;
        }
        // A line-down is journaled at most once per wait, and never in offline mode.
        if (!lineDownJournaled && g_iTerminalMode != MODE_OFFLINE) vJournalMsg(0, "LINE DOWN\n");
        lineDownJournaled = true;
        // A line-down that ends the wait sets result to 0 first, so the check after the lock does
        // not turn it into 1.
        if (ends) result = 0;
        break;
      }
      case CNTR_TRANSREPLY: {
        // A parse result of 9001 keeps waiting; any other result ends the wait with 1.
        ends = iExecuteTransReply(g_pTransReplyBuffer) != 9001;
        break;
      }
      case CNTR_ENHANCETRANSREPLY:
        // Without withEnhanced, an enhanced reply is only logged, then removed like any other
        // unexpected message.
        if (!withEnhanced) {
          g_oTrace.vPrintWarning("RECEIVED UNEXPECTED MSG!!!\n");
          break;
        }
        ends = CEnhanceTransReply::GetInstance().iParseFuncCmdMsg() != 9001;
        break;
      default:
        g_oTrace.vPrintWarning("RECEIVED UNEXPECTED MSG!!!\n");
        break;
    }
    // The list owns each message. A removed head is deleted, and g_pLastHostMsg is cleared if it
    // still points at that message.
    if (remove) {
      g_HostMsgList.pop_front();
      if (g_pLastHostMsg == head) g_pLastHostMsg = nullptr;
      delete head;
    }
    LeaveCriticalSection(&g_HostMsgLock);
    if (ends && result < 0) result = 1;
  }
  // The maintenance keys are re-enabled after every wait, including a timeout.
  OMaintenance::GetInstance().iEnableMaintKeys(g_oConfiguration.m_iRearScreenMode);
  if (!keptAside.empty()) {
    EnterCriticalSection(&g_HostMsgLock);
    for (int code : keptAside) vQueueHostMsg(code);
    LeaveCriticalSection(&g_HostMsgLock);
  }
  return result;
}

namespace {
// Builds a cash operation request with the builder chosen by configuration;
// 1 when the supervisor builder reports its configuration missing.
int iBuildCashRequest(char* record, int cassette, int operation, int amount) {
  // With SendCashMsg = 1, the cash-operation builder is used and 0 is returned whatever it
  // reports. Otherwise the supervisor builder's result is returned when SupervisorTrans is
  // enabled. With neither, 1 is returned.
  OInService& inService = OInService::GetInstance();
  if (GetPrivateProfileIntA("CUSTOMIZE", "SendCashMsg", 0, g_oConfiguration.m_szCommonConfigPath) == 1) {
    inService.iCreateCashOperationTransMsg(record, cassette, operation, amount);
    return 0;
  }
  if (bSupervisorTrans()) return inService.iCreateSupervisorTransMsg(record, cassette, operation, amount);
  return 1;
}

// The rear screen's key mode given to the supervisor's key enabling.
void vEnableMaintKeys() { OMaintenance::GetInstance().iEnableMaintKeys(g_oConfiguration.m_iRearScreenMode); }
}  // namespace

// Sends the cash-operation request, retrying once, then waits timer 3 seconds plus 5000 ms for the
// answer: 35000 ms for timer 3 = 30. It returns 0 when the wait gives 0 (a timeout or line-down)
// and 1 otherwise, and still waits after a failed send.
int OGeneric::iSendNotesMsg(int cassetteType, int count) {
  std::vector<char> record(kTransRequestSize, 0);
  OInService::GetInstance().iCreateCashOperationTransMsg(record.data(), cassetteType, 0, count);
  COPYDATASTRUCT cds{TERM_CASSETTE_OPERATION, kTransRequestSize, record.data()};
  if (iSendIPCMsg(HOST_LINK_WINDOW, &cds) != 0 && iSendIPCMsg(HOST_LINK_WINDOW, &cds) != 0)
    g_oTrace.vPrintError("iSendNotesMsg: SEND MESSAGE FAILED, CAS TYPE[%d]\n", cassetteType);
  const int rc = iWaitHostAnswer(static_cast<DWORD>(g_oConfiguration.iGetTimer(3)) * 1000 + 5000, true, false);
  if (rc == 0) {
    vJournalMsg(2, "ADD CASH, DON'T RECV REPLAY DATA\n");
    return 0;
  }
  return 1;
}

int OGeneric::iSendNotesMsg(const char* name, int count) {
  OCashBox& boxes = OCashBox::GetInstance();
  boxes.bCheckCashBoxStatus();
  tCashBoxInfo all[OCashBox::kMaxCashBoxes];
  boxes.vGetAllCashBox(all);
  const CLogicalCassetteMgr& cassettes = CLogicalCassetteMgr::GetInstance();
  const int cassette = cassettes.iGetLogicalCassette(name);
  const int value = ONotesAllotAlgorithm::oGetInstance()->iGetNoteValueByID(name ? name : "");
  g_oTrace.vPrint("Send notes to Switch, BOX ID:[%s], icount[%d]\n", name ? name : "", count);
  // The cassette must be a valid logical one, and both the note value and the count must be
  // positive. A value of 999999 is also rejected.
  if (!cassettes.bIsValidLogicalCassette(cassette) || value <= 0 || value == 999999 || count <= 0) {
    g_oTrace.vPrint(" iSendNotesMsg, CAN'T GET CASSETTE [%s], Type[%d], Denomination[%d], Count[%d])\n",
                    name ? name : "", cassette, value, count);
    return 0;
  }
  std::vector<char> record(kTransRequestSize, 0);
  int rc = 0;
  if (iCustomize("SendCashMsg", 0) == 1) {
    rc = OInService::GetInstance().iCreateCashOperationTransMsg(record.data(), cassette, 0, value * count);
  } else if (bSupervisorTrans()) {
    const int amountType =
        GetPrivateProfileIntA("SupervisorTrans", "AmountType", 0, g_oConfiguration.m_szZEPConfigPath);
    // With AmountType nonzero the amount is value × count, for example 100 × 50 = 5000; otherwise
    // it is the count, 50.
    rc = OInService::GetInstance().iCreateSupervisorTransMsg(record.data(), cassette, 0,
                                                             amountType ? value * count : count);
    if (rc == 1) {
      g_oTrace.vPrintError("iSendNotesMsg: SEND MESSAGE FAILED, CAS[%s]\n", name);
      return 0;
    }
  }
  g_oTrace.vPrint("iCreate TransMsg:iRet[%d]\n", rc);
  COPYDATASTRUCT cds{TERM_CASSETTE_OPERATION, kTransRequestSize, record.data()};
  if (iSendIPCMsg(HOST_LINK_WINDOW, &cds) != 0 && iSendIPCMsg(HOST_LINK_WINDOW, &cds) != 0) {
    g_oTrace.vPrintError("iSendNotesMsg: SEND MESSAGE FAILED, CAS[%s]\n", name);
    return 0;
  }
  // Go-in/out-of-service messages arriving in maintenance are set aside and re-queued, not acted
  // on during this wait.
  return iWaitHostAnswer(static_cast<DWORD>(g_oConfiguration.iGetTimer(3)) * 1000 + 5000, true, true);
}

int OGeneric::iSendNotesMsg(const tCashBox* list, int length) {
  g_oTrace.vPrint(" START iSendNotesMsg\n");
  OCashBox::GetInstance().bCheckCashBoxStatus();
  std::map<int, int> counts;
  CLogicalCassetteMgr::GetInstance().vBuildNotesMsg(list, length, counts);
  int rc = 1;
  // Each logical type in counts is sent in ascending key order through the cassette-type overload.
  // The result is that of the last send, and stays 1 when counts is empty.
  for (const auto& [type, count] : counts) rc = iSendNotesMsg(type, count);
  return rc;
}

int OGeneric::iSendNotesClearMsg() {
  std::vector<char> record(kTransRequestSize, 0);
  // No answer is awaited; 1 means only that the clear request reached the host link window.
  if (iBuildCashRequest(record.data(), 32, 2, 0) == 1) {
    g_oTrace.vPrintError("SEND NOTES CLEAR MESSAGE FAILED.\n");
    return 0;
  }
  COPYDATASTRUCT cds{TERM_CASSETTE_CLEAR, kTransRequestSize, record.data()};
  if (iSendIPCMsg(HOST_LINK_WINDOW, &cds) != 0) {
    g_oTrace.vPrintError("SEND NOTES CLEAR MESSAGE FAILED.\n");
    return 0;
  }
  return 1;
}

int OGeneric::SendNotesMsg(int code, int operation, int cassette, int amount, int timeoutMs) {
  const bool cashMsg = iCustomize("SendCashMsg", 0) == 1;
  // When neither builder is enabled, the function returns 1 without sending anything.
  if (!cashMsg && !bSupervisorTrans()) return 1;
  EnterCriticalSection(&g_HostMsgLock);
  // At most one message, the current queue head, is discarded before sending, so a stale entry is
  // not taken as this request's answer.
  if (!g_HostMsgList.empty()) {
    int32_t* head = g_HostMsgList.front();
    g_HostMsgList.pop_front();
    if (g_pLastHostMsg == head) g_pLastHostMsg = nullptr;
    delete head;
  }
  LeaveCriticalSection(&g_HostMsgLock);
  g_oTrace.vPrint(" Start SendNotesMsg\n");
  // The flag is cleared before sending. Success below requires both a host answer within timeoutMs
  // and this flag being set again by the time the wait returns.
  CDevManager::GetInstance()->m_iNotesAnswerFlag = 0;
  g_oTrace.vPrint("Create Message CAS[%d], lAmount=%d, iOperation=%d, iTimeOut=%d\n", cassette, amount, operation,
                  timeoutMs);
  std::vector<char> record(kTransRequestSize, 0);
  if (iBuildCashRequest(record.data(), cassette, operation, amount) == 1) {
    vJournalMsg(2, "SEND NOTE MSG, COFIGURATION IS NOT CORRECT\n");
    return 0;
  }
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), kTransRequestSize, record.data()};
  if (iSendIPCMsg(HOST_LINK_WINDOW, &cds) != 0) g_oTrace.vPrintWarning("SendNotesMsg: SEND FAILED, CAS[%d]\n", cassette);
  if (iWaitHostAnswer(static_cast<DWORD>(timeoutMs), false, false) == 0) {
    vJournalMsg(2, "SEND NOTE MSG, DON'T RECV REPLAY DATA\n");
    vEnableMaintKeys();
    return 0;
  }
  if (!CDevManager::GetInstance()->m_iNotesAnswerFlag) return 0;
  vEnableMaintKeys();
  return 1;
}
