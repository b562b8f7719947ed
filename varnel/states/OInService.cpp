/*
 * Runs the in-service mode: a worker thread waits in the idle (zero) state for a card, a
 * contactless read or a card-less key, while the mode loop in iInServiceProc waits on host
 * messages, supervisor requests and that worker's done event. When the worker ends with result 16
 * or 27, iRunSession steps through states with iProcessState until an idle-type state ends the
 * session or a mode change is asked for. The current and previous state names live in shared
 * OBufferMgr buffers: vSetNextState writes them and iGetCurrentState reads them. The dispatcher
 * treats an unchanged current state as a state that set no next state and sends it to the default
 * close state. The state procedures show screens, read keys and PIN entry, and write the PIN,
 * amount, information and operation-code buffers.
 */
#include "states/OInService.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <utility>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OModeHostMsg.h"
#include "app/OModeThread.h"
#include "app/OPowerUp.h"
#include "aux/OPicPoints.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "Hardware/CRFReader.h"
#include "Hardware/OCDM.h"
#include "cheque/CChequeImp.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "states/CVoiceCtrlState.h"
#include "states/CZeroState.h"
#include "states/OBufferStates.h"
#include "states/OKey.h"
#include "states/OMagneticCard.h"
#include "states/enhanced/CEnhanceStateProc.h"
#include "states/enhanced/CEnhanceStates.h"
#include "states/enhanced/CStateBufferValidation.h"
#include "trans/OProcFunction.h"
#include "trans/TransUtil.h"

// Result of the idle worker: it is set to 16 when a card is accepted or a card-less state is
// chosen, and iInServiceProc starts a session only for 16 or 27; any other value restarts the idle
// state.
volatile int32_t g_iIdleResultCode = 0;
// Raised to 1 while iRunZeroState runs; its exits, vStopZeroState and vLeaveService lower it
// again.
volatile int32_t g_iZeroStateFlag = 0;
// Lowered when the host sends go-in-service or line-up during the idle wait.
volatile int32_t g_iLineDown = 0;
char g_szCardNumber[40] = "";
// Set outside this code; iCheckDevices reads it, resets it and turns it into a failure even when
// every device letter passed.
volatile int32_t g_iDeviceCheckError = 0;
// Set to 1 on entering service with dial-up configured and on each line-up; the idle time-out
// clears it when it hangs up, so the hang-up runs only once per connection.
volatile int32_t g_iDialUpConnected = 0;

namespace {

// Buffer ids for OBufferMgr; the current and previous state buffers hold state names as text,
// which CStateManager converts to and from state numbers.
constexpr int kBufPin = 64;
constexpr int kBufAmount = 65;
constexpr int kBufB = 66;
constexpr int kBufC = 67;
constexpr int kBufCurrentState = 8889;
constexpr int kBufOperation = 8892;
constexpr int kBufFdkKey = 8903;
constexpr int kBufPreviousState = 8920;
constexpr int kBufFirstPinBlock = 8944;
// Codes passed to vSendTerm when the idle worker enters the zero state and when a session leaves
// it.
constexpr int TERM_ENTERZEROSTATE = 11;
constexpr int TERM_EXITZEROSTATE = 12;
// Longest information entry that cReadDigits accepts in the information entry state.
constexpr int kInfoDigits = 32;

// The eight FDK letters in the order of their index; 'E' is skipped, so index 4 is 'F'. The index
// is also the bit number in the FDK masks and the offset into next-state fields.
const char kFdks[] = "ABCDFGHI";

// The code travels in the dwData field of a COPYDATASTRUCT with no payload, sent to the host link
// window through g_oGeneric.
void vSendTerm(int code) {
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), 0, nullptr};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
}

// The state record named by the current-state buffer; each state procedure starts from it.
tStateRecord CurrentRecord() {
  return CStateManager::GetInstance().GetState(OInService::GetInstance().iGetCurrentState());
}

std::string sName(int n) { return CStateManager::sStateNumToName(n); }

// True when the field names a real state rather than the manager's "no state" value; used to offer
// only FDKs and extension records that lead somewhere.
bool bActive(int nextState) { return !CStateManager::GetInstance().bIsNoState(nextState); }

// Index 0-7 of an FDK letter ('A'-'D', 'F'-'I'), -1 for another key.
int iFdkIndex(char key) {
  // strchr would match the terminating zero for a zero key and give index 8, so a zero key is sent
  // to nullptr first. Example: 'F' is at offset 4 and gives 4; 'E' gives -1.
  const char* at = key ? strchr(kFdks, key) : nullptr;
  return at ? static_cast<int>(at - kFdks) : -1;
}

// The host line went down in service; a cheque device gets its short check.
void vLineDown() {
  g_oTrace.vPrint("LINE DOWN .\n");
  g_oGeneric.vJournalMsg(0, "LINE DOWN\n");
  // With a cheque device configured, the line-down also runs its zero-state check.
  if (g_oConfiguration.m_iChequeType) CChequeImp::GetInstance().iZeroStateCheckCHK();
}

// An amount or FDK entry lets the dispenser prepare ahead of a dispense.
void vStartPrepareDispense() {
  // Preparation starts only when a dispenser exists, it is marked as needing preparation and its
  // own prepare-dispense flag is set.
  if (g_pCDM && g_pCDM->m_bNeedPrepareDispense && g_pCDM->iGetPrepareDispenseFlag()) g_pCDM->vStartPrepareDispense();
}

}  // namespace

OInService& OInService::GetInstance() {
  // Built on the first call and kept for the life of the process; every later call returns the
  // same object.
  static OInService* instance = new OInService();
  return *instance;
}

// Both events are manual-reset and start unsignalled: m_hZeroStop asks the idle worker to stop,
// and the worker sets m_hZeroDone when it ends. They stay signalled until bStartZeroState resets
// them.
OInService::OInService()
    : m_hZeroStop(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_hZeroDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

// The request is taken only while the terminal is in service, unless forced;
// iModeChangeBetweenStates and the idle loop turn it into out-of-service, or offline when the host
// line is down.
void OInService::vSetExitRequest(int value, int force) {
  if (g_iTerminalMode == MODE_INSERVICE || force) m_iExitRequest = value;
}

// 'q' checks the cheque device and 'D' the card reader; any other letter, or a device that is not
// configured or not present, counts as passing with 0.
int OInService::iCheckDevice(char letter) {
  if (letter == 'q') return g_oConfiguration.m_iChequeType ? CChequeImp::GetInstance().iCheckCHK() : 0;
  if (letter != 'D' || !g_oConfiguration.m_iCardReaderType || !g_pCardReader) return 0;
  tDevReturn ret[kDevReturnEntries] = {};
  tCardReaderState state{};
  const int rc = g_pCardReader->iReadStatus(ret, &state);
  // The reader passes when the status read returns 0 and the device state is 0 or 6. Passing
  // clears the module state and the reported codes, and clears a pending recovery after tracing
  // it.
  if (rc == 0 && (state.iDevice == 0 || state.iDevice == 6)) {
    g_oTrace.vPrint("CARD READER MODULE STATUS OK!!!\n");
    if (g_pCardReader->m_bRecoverPending) {
      g_oTrace.vPrint("CARD READER RECOVERD OK.\n");
      g_pCardReader->m_bRecoverPending = 0;
    }
    g_pCardReader->m_iModuleState = 0;
    g_pCardReader->vClearReportedCodes();
    return 0;
  }
  g_oTrace.vPrintError("CARD READER MODULE STATUS ERROR!!!\n");
  // A failure marks recovery as pending, so the next passing check traces that the reader
  // recovered.
  g_pCardReader->m_bRecoverPending = 1;
  return -1;
}

void OInService::vDoSelfTest() {
  OPowerUp& powerUp = OPowerUp::GetInstance();
  // The running flag keeps a second self test from starting while one is in progress.
  if (powerUp.bIsSelfTestRunning()) return;
  g_oTrace.vPrint("DO SELF TEST START->.\n");
  g_oGeneric.vJournalMsg(6, "DO SELF TEST START->.\n");
  powerUp.vSetSelfTestRunning(true);
  powerUp.iInitDevices();
  // The devices are initialised before they are checked: first the card reader, then the cheque
  // device.
  iCheckDevices("Dq");
  g_oGeneric.vJournalMsg(6, "SELF TEST END.\n");
  powerUp.vSetSelfTestRunning(false);
}

int OInService::iCheckDevices(const char* letters) {
  int failed = 0;
  // Checking stops at the first device that fails. A null or empty list checks nothing, and the
  // result is then decided only by g_iDeviceCheckError.
  for (const char* c = letters; c && *c && !failed; ++c) {
    g_oTrace.vPrint("INSERVICE: CHECK DEVICE '%c'\n", *c);
    failed = iCheckDevice(*c) != 0;
  }
  // A module check may have found an error while reporting success.
  if (g_iDeviceCheckError) {
    g_iDeviceCheckError = 0;
    failed = 1;
  }
  if (failed) g_oTrace.vPrintError("One or more Devices Error!!!\n");
  return failed;
}

bool OInService::bIsICCard(int flag) const { return OMagneticCard::GetInstance().bIsChipCard(flag); }

// Returns the first character of the key text, or 0 for a null pointer; the second argument is not
// read.
char OInService::cProcessADAKey(char* key, int) { return key ? *key : 0; }

// ---- state numbers ----

int OInService::iGetCurrentState() {
  // "-999", or a name shorter than three characters, gives the default close state. Example: "12"
  // gives the default close state, while "012" is converted by iStateNameToNum.
  char text[16] = {};
  OBufferMgr::GetInstance().vGetBufferStr(kBufCurrentState, text);
  if (strcmp(text, "-999") == 0) return CStateManager::kDefaultClose;
  if (strlen(text) < 3) return CStateManager::kDefaultClose;
  return CStateManager::iStateNameToNum(text);
}

// The old current name is copied into the previous-state buffer before the new name is written, so
// each call changes the previous-state buffer. iProcessState relies on this to tell whether an
// enhanced state chose its next state.
void OInService::vSetNextState(int n) {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  char current[16] = {};
  buffers.vGetBufferStr(kBufCurrentState, current);
  buffers.vSetBufferStr(kBufPreviousState, current);
  buffers.vSetBufferStr(kBufCurrentState, sName(n).c_str());
}

int OInService::iShowStateScreen(int screen) {
  g_oTrace.vPrint("SHOW SCREEN %03d\n", screen);
  return OScreen::GetInstance().iShowScreen(screen, -1, 0);
}

// Copies the card number as the PIN block's customer data; the caller must supply at least 256
// bytes.
void OInService::vGetPinCustomerData(char* out) {
  snprintf(out, 256, "%s", g_oGeneric.m_szCardNo);
}

// ---- keys ----

int OInService::iKeyboardTimer() {
  // Keyboard timer 0 in seconds, with 30 when it is unset or not positive. Callers turn 999 into
  // their own special wait value instead of a number of seconds.
  const int t = g_oConfiguration.iGetTimer(0);
  return t <= 0 ? 30 : t;
}

// Waits with timer 1 (30 when not positive) for '%', 'A' or 'B'. '%' goes to field 2 and 'A'
// leaves the state unchanged, so the caller shows its screen again and goes on. 'B', or a
// time-out, goes to field 1. The key is returned so that callers continue only on 'A'.
char OInService::iProcTimeOutState(tStateRecord r) {
  g_oTrace.vPrint("ENTER TIMEOUT STATE.\n");
  int seconds = g_oConfiguration.iGetTimer(1);
  if (seconds <= 0) seconds = 30;
  const char key = OKey::cUserGetKey(seconds == 999 ? -1.0 : seconds, 0, "%AB", 0);
  if (key == '%') vSetNextState(r.value[2]);
  else if (key != 'A') vSetNextState(r.value[1]);
  return key;
}

// Returns the first key other than the time-out key '?'. On a time-out while the mode thread is
// stopping, it moves to field 1. Otherwise it runs the time-out state, returns '?' unless the
// customer chose 'A', and on 'A' shows the state screen again and waits anew.
char OInService::cEntryKey(const tStateRecord& r, const char* keys) {
  for (;;) {
    const int t = iKeyboardTimer();
    const char key = OKey::cUserGetKey(t == 999 ? -1.0 : t, 0, keys, 0);
    if (key != '?') return key;
    if (bModeThreadStopping()) {
      vSetNextState(r.value[1]);
      return '?';
    }
    if (iProcTimeOutState(r) != 'A') return '?';
    iShowStateScreen(r.value[0]);
  }
}

// Positions outside 0..kOpCodeLength-1 are ignored. Example: buffer "AB" with position 3 and
// letter 'C' gives "AB C", followed by spaces up to kOpCodeLength.
void OInService::vWriteOpCode(int position, char letter) {
  if (position < 0 || position >= kOpCodeLength) return;
  char op[kOpCodeLength + 1];
  char text[260] = {};
  OBufferMgr::GetInstance().vGetBufferStr(kBufOperation, text);
  for (int i = 0; i < kOpCodeLength; ++i) op[i] = text[i] ? text[i] : ' ';
  // Text past a short buffer's end stays blank.
  for (int i = static_cast<int>(strnlen(text, kOpCodeLength)); i < kOpCodeLength; ++i) op[i] = ' ';
  op[position] = letter;
  op[kOpCodeLength] = 0;
  OBufferMgr::GetInstance().vSetBufferStr(kBufOperation, op);
}

// ---- the dispatcher ----

int OInService::iProcessState() {
  // Every state record is read again from the current-state buffer, so the next state set by the
  // previous turn decides what runs.
  const int number = iGetCurrentState();
  const tStateRecord r = CStateManager::GetInstance().GetState(number);
  if (r.type2) {
    g_oTrace.vPrint("STATE %s TYPE %c%c\n", sName(number).c_str(), r.type, r.type2);
    // The previous-state buffer is read before and after the enhanced procedure: each
    // vSetNextState call rewrites it, so equal snapshots with an unchanged current state mean that
    // no next state was set.
    char previous[16] = {};
    OBufferMgr::GetInstance().vGetBufferStr(kBufPreviousState, previous);
    CEnhanceStateProc::GetInstance().vSetStateNum(number);
    const int rc = CEnhanceStateProc::GetInstance().iProcess();
    char after[16] = {};
    OBufferMgr::GetInstance().vGetBufferStr(kBufPreviousState, after);
    // State 0, or no next state set, closes the session.
    if (rc == kStayInService && (iGetCurrentState() == 0 || (iGetCurrentState() == number && !strcmp(previous, after))))
      vSetNextState(CStateManager::kDefaultClose);
    return rc;
  }
  g_oTrace.vPrint("STATE %s TYPE %c\n", sName(number).c_str(), r.type);
  int32_t rc = kStayInService;
  // Cleared only for states that end the session, the idle types and 'J'. For all others the check
  // after the switch sends a state that set no next state to the default close state.
  bool moves = true;
  switch (r.type) {
    case 'A':
    case 'T':
      // The idle state: the session has ended.
      m_bSessionEnd = true;
      moves = false;
      break;
    case 'B': vProcStateType02(); break;
    case 'C': vProcStateType03(); break;
    case 'D': vProcStateType04(); break;
    case 'E': vProcStateType05(); break;
    case 'F':
      // The entry flag is raised only while the amount or information entry procedure runs.
      m_iEntryStateFlag = 1;
      vProcStateType06();
      m_iEntryStateFlag = 0;
      break;
    case 'H':
      m_iEntryStateFlag = 1;
      vProcStateType08();
      m_iEntryStateFlag = 0;
      break;
    case 'I':
      // The chip's background start is joined first; it may choose another state.
      if (m_oParallelEMV.WaitBeginIccInitComplete(number)) rc = vProcStateType09();
      break;
    case 'J':
      // When the wait for the chip's background start fails, the break keeps moves set, so an
      // unchanged current state then goes to the default close state.
      if (!m_oParallelEMV.WaitBeginIccInitComplete(number)) break;
      rc = vProcStateType10();
      m_bSessionEnd = true;
      moves = false;
      break;
    case 'K': vProcStateType11(); break;
    case 'W': vProcStateType23(); break;
    case 'X': vProcStateType24(); break;
    case 'Y': vProcStateType25(); break;
    case 'm': vProcStateType42(); break;
    case 'p': vProcStateType66(); break;
    case 'o': vProcStateType67(); break;
    case 'w': vProcStateType70(); break;
    case 'z':
      // Validation states of type 'z' are run by CStateBufferValidation over the shared buffer and
      // state managers; other 'z' states go to vProcStateType71.
      if (CStateBufferValidation::bIsValidationState(r))
        CStateBufferValidation(&OBufferMgr::GetInstance(), &CStateManager::GetInstance()).iProcess();
      else
        vProcStateType71();
      break;
    case 'r': vProcStateType30_Wincore(); break;
    case ';':
      if (g_oConfiguration.bIsDDC()) {
        CVoiceCtrlState::GetInstance().vProcessVoiceCtrlState();
      } else if (CParallelProcessEMV::iParallelMode() == 2) {
        if (!m_oParallelEMV.IsParallelProcessEMV(number)) vProcStateEMV_HLX_ReIccInit(number, 1, nullptr);
      } else if (m_oParallelEMV.WaitBeginIccInitComplete(number)) {
        vProcStateEMV_HLX_ReIccInit(number, 1, nullptr);
      }
      break;
    case '+':
      // On a DDC terminal '+' and '/' fall through to the default case and are treated as unknown
      // types.
      if (!g_oConfiguration.bIsDDC()) {
        if (CParallelProcessEMV::iParallelMode() == 2) {
          if (m_oParallelEMV.WaitBeginIccInitComplete(number)) vProcStateEMV_HLX_BeginIccInit(number, 1, nullptr);
        } else if (!m_oParallelEMV.IsParallelProcessEMV(number)) {
          vProcStateEMV_HLX_BeginIccInit(number, 1, nullptr);
        }
        break;
      }
      [[fallthrough]];
    case '/':
      if (!g_oConfiguration.bIsDDC()) {
        if (m_oParallelEMV.WaitBeginIccInitComplete(number)) vProcStateEMV_HLX_CompleteAppInit(number, 1, nullptr);
        break;
      }
      [[fallthrough]];
    default:
      g_oTrace.vPrintWarning("STATE %s: UNKNOWN STATE TYPE %c, GO-TO-DEFAULT-CLOSE-STATE.\n", sName(number).c_str(),
                             r.type ? r.type : '?');
      vSetNextState(CStateManager::kDefaultClose);
      break;
  }
  // Every state goes on: one that names no next state closes the session.
  if (moves && rc == kStayInService && iGetCurrentState() == number) {
    g_oTrace.vPrintWarning("STATE %s SET NO NEXT STATE, GO-TO-DEFAULT-CLOSE-STATE.\n", sName(number).c_str());
    vSetNextState(CStateManager::kDefaultClose);
  }
  return rc;
}

// ---- the session and the mode ----

int OInService::iModeChangeBetweenStates() {
  // Returns -2 while the mode thread is stopping, a requested mode other than in-service,
  // out-of-service or offline from a host message or exit request, and 0 to carry on with the next
  // state.
  if (bModeThreadStopping()) return -2;
  const int requested = g_iRequestedMode;
  if (requested >= MODE_POWERUP && requested <= MODE_MAINTENANCE && requested != MODE_INSERVICE) return requested;
  int code = -1;
  EnterCriticalSection(&g_HostMsgLock);
  // Only a go-out-of-service or line-down message at the front of the queue is taken, under the
  // lock; any other message stays queued for the idle loop.
  if (!g_HostMsgList.empty() && g_HostMsgList.front()) {
    const int front = g_HostMsgList.front()[0];
    if (front == CNTR_GOOUTOFSERVICE || front == CNTR_LINEDOWN) code = iTakeHostMsg();
  }
  LeaveCriticalSection(&g_HostMsgLock);
  if (code == CNTR_GOOUTOFSERVICE) return MODE_OUTOFSERVICE;
  if (code == CNTR_LINEDOWN) {
    vLineDown();
    return MODE_OFFLINE;
  }
  if (m_iExitRequest) return m_iHostLineDown ? MODE_OFFLINE : MODE_OUTOFSERVICE;
  return 0;
}

int OInService::iRunSession() {
  // Runs states until an idle-type state sets m_bSessionEnd, and then clears the customer session
  // and card-less flags.
  m_bSessionEnd = false;
  // A new card transaction: no application initialisation begun, no host answer yet.
  m_bAppInitBegun = 0;
  m_iOnlineDone = 0;
  g_oTrace.vPrint("----> TRANSACTION START\n");
  while (!m_bSessionEnd) {
    const int change = iModeChangeBetweenStates();
    // -2 (mode thread stopping) becomes 0; any other mode change is returned as the next mode
    // without the end-of-session clean-up.
    if (change) return change == -2 ? 0 : change;
    const int rc = iProcessState();
    if (rc != kStayInService) return rc;
  }
  g_oTrace.vPrint("----> TRANSACTION END\n");
  vSetCustomerSessionFlag(0);
  OBufferMgr::GetInstance().vSetDoingNoCard(false);
  return kStayInService;
}

// A ZeroStateName set in the CUSTOMIZE section wins. Otherwise the first state from 0 to 999 of
// plain type 'A' or 'T', or of enhanced type '@X' or 'CR', is chosen; 0 when none exists.
int OInService::iFindZeroStateNumber() {
  char name[16] = {};
  GetPrivateProfileStringA("CUSTOMIZE", "ZeroStateName", "", name, sizeof name, g_oConfiguration.m_szCommonConfigPath);
  if (name[0]) return CStateManager::iStateNameToNum(name);
  CStateManager& states = CStateManager::GetInstance();
  for (int n = 0; n <= 999; ++n) {
    tStateRecord r;
    if (!states.bGetStateRecord(n, &r)) continue;
    if ((r.type2 == 0 && (r.type == 'A' || r.type == 'T')) || (r.type == '@' && r.type2 == 'X') ||
        (r.type == 'C' && r.type2 == 'R'))
      return n;
  }
  return 0;
}

// False except on DDC terminals. For the zero state it also rewrites the current-state buffer,
// which pushes the old name into the previous-state buffer.
bool OInService::bIsEnhancedState(int n) {
  if (!g_oConfiguration.bIsDDC()) return false;
  if (n == m_iZeroStateNumber) vSetNextState(n);
  return CStateManager::GetInstance().GetStateNoLog(iGetCurrentState()).type2 > 0;
}

// Returns true when the code is already in the list; otherwise it appends the code and returns
// false. A null list or code gives false and adds nothing.
bool OInService::bAddReportedCode(std::list<int>* list, int* code) {
  if (!list || !code) return false;
  for (int known : *list)
    if (known == *code) return true;
  list->push_back(*code);
  return false;
}

bool OInService::bStartZeroState() {
  // Both events are reset before the thread starts, so a stop or done event left from the last
  // worker cannot end the new one at once.
  ResetEvent(m_hZeroStop);
  ResetEvent(m_hZeroDone);
  g_iIdleResultCode = 0;
  m_hZeroThread = CreateThread(nullptr, 0, &OInService::ZeroStateThread, this, 0, nullptr);
  return m_hZeroThread != nullptr;
}

// Waits up to ten seconds for the worker after asking it to stop; the handle is closed and cleared
// even when the worker did not end.
void OInService::vStopZeroState() {
  if (!m_hZeroThread) return;
  SetEvent(m_hZeroStop);
  if (WaitForSingleObject(m_hZeroThread, 10000) != WAIT_OBJECT_0)
    g_oTrace.vPrintError("INSERVICE: IDLE WORKER DID NOT END.\n");
  CloseHandle(m_hZeroThread);
  m_hZeroThread = nullptr;
  g_iZeroStateFlag = 0;
}

void OInService::vLeaveService() {
  vStopZeroState();
  g_iZeroStateFlag = 0;
}

int OInService::iInServiceProc() {
  m_iCardErrorMark = 0;
  m_iExitRequest = 0;
  m_iCustomerSession = 0;
  vSendTerm(TERM_INSERVICE);
  OScreen::GetInstance().iSetZeroScreen();
  // With keyboard type 2, the PIN pad's last host status is reset to '0' on each entry to service.
  if (g_pEPPKey && g_oConfiguration.m_iKeyboardType == 2) g_pEPPKey->m_cLastHostStatus = '0';
  m_iZeroStateNumber = iFindZeroStateNumber();
  g_oTrace.vPrint("INSERVICE: ZERO STATE %s.\n", sName(m_iZeroStateNumber).c_str());
  // In service the dial-up line is up; an idle time-out may end it.
  const bool dialUp = bDialUpConfigured();
  if (dialUp) g_iDialUpConnected = 1;
  // The idle time-out is read in minutes and kept in milliseconds. Example: idletimeout=5 gives
  // 300000 ms; 0, or no dial-up, turns the time-out off.
  const ULONGLONG idleLimitMs =
      dialUp ? static_cast<ULONGLONG>(GetPrivateProfileIntA("dialup", "idletimeout", 0, g_oConfiguration.m_szZEPConfigPath)) *
                   60000ULL
             : 0;
  // The supervisor's request is looked at every turn of the idle state.
  tModeRecord supervisor;
  vPrepareModeRecord(supervisor, MODE_INSERVICE, g_iLastModeRun);
  for (;;) {
    // Each turn of the loop puts the zero state back as the current state and starts a new idle
    // worker.
    vSetNextState(m_iZeroStateNumber);
    bStartZeroState();
    // iModeWait is polled every 100 ms. The loop treats -2 as a stop, 1 as the worker ending and 0
    // as a host message, and any other value only runs the supervisor exchange.
    const HANDLE waits[2] = {g_hHostMsgEvents[2], m_hZeroDone};
    const ULONGLONG idleSince = GetTickCount64();
    int next = -1;
    while (next < 0) {
      const int got = iModeWait(waits, 2, 100);
      // The idle time is counted from the start of this idle turn and is not restarted by host
      // messages.
      if (idleLimitMs && g_iDialUpConnected && GetTickCount64() - idleSince >= idleLimitMs) {
        g_oTrace.vPrint("INSERVICE: TIMEOUT, DISCONNECTED.\n");
        g_iDialUpConnected = 0;
        g_oGeneric.iHangUp();
      }
      if (got == -2) {
        next = 0;
        break;
      }
      const int requested = g_iRequestedMode;
      if (requested >= MODE_POWERUP && requested <= MODE_MAINTENANCE && requested != MODE_INSERVICE) {
        next = requested;
        break;
      }
      if (m_iExitRequest) {
        next = m_iHostLineDown ? MODE_OFFLINE : MODE_OUTOFSERVICE;
        break;
      }
      if (got == 1) break;  // the idle state ended: a session starts
      tModeLeave handOver;
      vSupervisorExchange(supervisor, handOver);
      if (handOver.leave) {
        next = handOver.next;
        break;
      }
      if (got != 0) continue;
      EnterCriticalSection(&g_HostMsgLock);
      const int code = iTakeHostMsg();
      // The message event is reset only when the queue is empty and the lock is held, so a message
      // queued at the same time keeps its event set.
      if (code < 0) ResetEvent(g_hHostMsgEvents[2]);
      LeaveCriticalSection(&g_HostMsgLock);
      if (code == CNTR_GOINSERVICE || code == CNTR_LINEUP) {
        g_iLineDown = 0;
        if (dialUp) g_iDialUpConnected = 1;
      }
      if (code == CNTR_GOOUTOFSERVICE) {
        next = MODE_OUTOFSERVICE;
      } else if (code == CNTR_LINEDOWN) {
        vLineDown();
        next = MODE_OFFLINE;
      } else if (code > 0 && code != CNTR_GOINSERVICE && code != CNTR_LINEUP) {
        g_oTrace.vPrintWarning("RECEIVED UNEXPECTED MSG!!!\n");
      }
    }
    // A stop gives next 0, so the caller gets 0; every other exit gives the chosen mode. Both stop
    // the idle worker first.
    if (next >= 0) {
      vLeaveService();
      return next;
    }
    vStopZeroState();
    // A worker that ended without result 16 or 27, for example on a rejected card or a stop,
    // starts a new idle turn without a session.
    if (g_iIdleResultCode != 16 && g_iIdleResultCode != 27) continue;
    const int rc = iRunSession();
    if (rc != kStayInService) {
      vLeaveService();
      return rc;
    }
  }
}

// ---- the idle worker ----

DWORD WINAPI OInService::ZeroStateThread(LPVOID param) {
  // Exceptions are caught so that the idle key reader is released and m_hZeroDone is set on every
  // exit of the worker, which the mode loop waits on.
  OInService* self = static_cast<OInService*>(param);
  int rc = 0;
  try {
    rc = self->iRunZeroState();
  } catch (...) {
    g_oTrace.vPrintError("INSERVICE: IDLE WORKER EXCEPTION.\n");
  }
  g_oGeneric.vSetIdleKeyReader(false);
  SetEvent(self->m_hZeroDone);
  return static_cast<DWORD>(rc);
}

int OInService::iRunZeroState() {
  g_iZeroStateFlag = 1;
  g_iIdleResultCode = 0;
  CZeroState& zero = CZeroState::GetInstance();
  OMagneticCard& card = OMagneticCard::GetInstance();
  zero.iEnterZeroState();
  card.vClearCardMsg();
  card.vSetChipCard(false);
  m_bAppInitBegun = 0;
  vSendTerm(TERM_ENTERZEROSTATE);
  // A nonzero idle mode hands the whole idle state to iRunEnhancedIdle.
  if (zero.iGetIdleMode() != 0) return iRunEnhancedIdle();
  zero.iShowIdleScreen();
  CCardReader* reader = g_oConfiguration.m_iCardReaderType ? g_pCardReader : nullptr;
  // A contactless card may start the session too.
  CRFReader& rf = CRFReader::GetInstance();
  // cless is true only while a contactless read has been started; it decides whether the
  // contactless event is waited on and whether a read needs cancelling.
  bool cless = rf.iStartReadInIdle() == 0;
  auto cancelCless = [&] {
    if (cless && rf.iGetReadState() == 1) rf.vCancelRead(10000);
  };
  if (!reader) {
    const HANDLE waits[2] = {m_hZeroStop, rf.hReadDone()};
    // Without a card reader, only the stop event, and the contactless event when a read is active,
    // are waited on. Each contactless completion that does not start a session shows the idle
    // screen and starts a new read.
    while (WaitForMultipleObjects(cless ? 2 : 1, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      if (rf.bStartContactlessTransaction() && g_iIdleResultCode == 16) return iStartContactlessSession();
      zero.iShowIdleScreen();
      cless = rf.iStartReadInIdle() == 0;
    }
    cancelCless();
    return 0;
  }
  tDevReturn ret[kDevReturnEntries] = {};
  // The reader is initialised only once, and its online event is reset before the card intake
  // loop.
  if (!reader->m_bInitialised) reader->iInit(ret, 0, 0);
  ResetEvent(reader->m_evOnline);
  while (WaitForSingleObject(m_hZeroStop, 0) != WAIT_OBJECT_0) {
    g_bCardReadDone = 0;
    ResetEvent(reader->m_evCardRead);
    // When card intake cannot start, it is tried again after a second unless a stop arrives first.
    if (reader->iIntakeExMag(ret, 0, zero.wIdleReadOption()) != 0) {
      if (WaitForSingleObject(m_hZeroStop, 1000) == WAIT_OBJECT_0) break;
      continue;
    }
    const HANDLE waits[3] = {m_hZeroStop, reader->m_evCardRead, rf.hReadDone()};
    // The card-less start keys are read between the card waits.
    const bool noCardKeys = g_oConfiguration.bSupportNoCard();
    // The card-less check reads the PIN pad here; the supervisor-request check keeps off it.
    if (noCardKeys) g_oGeneric.vSetIdleKeyReader(true);
    int keysEnabled = 0;
    bool noCard = false;
    bool clessStarted = false;
    DWORD got;
    do {
      // With card-less keys the wait is 100 ms, so that the keys are polled between waits;
      // otherwise it is one second.
      got = WaitForMultipleObjects(cless ? 3 : 2, waits, FALSE, noCardKeys ? 100 : 1000);
      if (got == WAIT_OBJECT_0 + 2) {
        // A contactless read completed: a good one starts the session, a failed one is read again.
        if (rf.bStartContactlessTransaction() && g_iIdleResultCode == 16) {
          clessStarted = true;
          break;
        }
        g_iIdleResultCode = 0;
        zero.iShowIdleScreen();
        cless = rf.iStartReadInIdle() == 0;
        got = WAIT_TIMEOUT;
        continue;
      }
      int started = 0;
      if (got == WAIT_TIMEOUT && noCardKeys && g_oGeneric.bCheckNoCardKey(&keysEnabled, &started) && started) {
        noCard = true;
        break;
      }
    } while (got == WAIT_TIMEOUT && !g_bCardReadDone);
    g_oGeneric.vSetIdleKeyReader(false);
    if (clessStarted) {
      reader->iStopIntakeCard(ret);
      iStartContactlessSession();
      break;
    }
    if (noCard) {
      cancelCless();
      vSendTerm(TERM_EXITZEROSTATE);
      break;
    }
    // A stop ends the idle state and stops the pending card intake.
    if (got == WAIT_OBJECT_0) {
      cancelCless();
      reader->iStopIntakeCard(ret);
      break;
    }
    // A read result of 0 means the card was read; the card data is then checked against the idle
    // state's read conditions.
    const int result = g_iCardReadResult;
    bool accepted = false;
    int next = zero.iGetGoodReadNextState();
    if (result == 0) {
      card.iReadCardMessage(0, 0, ret);
      // The condition value is the low three read bits, plus 8 for a chip card. Example: read bits
      // 0b101 on a chip card give 13.
      if (!zero.bMeetsReadCondition((card.iGetReadBits() & 7) | (bIsICCard(1) ? 8 : 0))) {
        g_oTrace.vPrintWarning("CARD READ: READ CONDITIONS NOT MET.\n");
      } else if (g_oGeneric.iGetCardInfo(1000, 0) != 0) {
        if (zero.bHasNoFitNextState()) {
          next = zero.iGetNoFitNextState();
          accepted = true;
        }
      } else {
        accepted = true;
      }
    } else {
      // A misread: each failure of a kind is traced once until the module is OK.
      std::pair<int, int> failure{result, g_iDevCardStatus};
      bool known = false;
      for (const auto& seen : reader->m_lstReportedReadErrors) known = known || seen == failure;
      if (!known) {
        reader->m_lstReportedReadErrors.push_back(failure);
        g_oTrace.vPrint("CARDREAD STATE ERROR:%d|%d.\n", failure.first, failure.second);
      }
    }
    if (!accepted) {
      // A card that cannot be used: the error screen, and the card back.
      zero.iShowCardScreen(0, 0);
      card.vClearCardMsg();
      // The take time is timer 9, or 30 seconds when it is unset, not positive or 999.
      int take = g_oConfiguration.iGetTimer(9);
      if (take <= 0 || take == 999) take = 30;
      const bool ddc = g_oConfiguration.bIsDDC();
      // On a DDC terminal, an eject result of 'B' leads to the capture handling for a card that
      // was not taken.
      if (g_oGeneric.iEjectCard(take, ret, '0', nullptr, 0, ddc ? 1 : 0, 0) == 'B' && ddc) iCaptureCardNotTaken();
      zero.iShowIdleScreen();
      continue;
    }
    g_oTrace.vPrint("CARD ACCEPTED: PAN %s, NEXT STATE %s.\n", g_oGeneric.m_szDispCardNo, sName(next).c_str());
    if (zero.bEjectAfterRead()) reader->iReturn(ret, 0);
    vSetCustomerSessionFlag(1);
    // A new session returns its card unless its own reply says otherwise.
    OProcFunction::GetInstance().vSetCardRetainFlag('0');
    cancelCless();
    vSetNextState(next);
    // Result 16 makes iInServiceProc run a session, which starts at the next state just set.
    g_iIdleResultCode = 16;
    vSendTerm(TERM_EXITZEROSTATE);
    break;
  }
  g_iZeroStateFlag = 0;
  return g_iIdleResultCode;
}

int OInService::iStartContactlessSession() {
  // The card number, PIN lengths and key of the session come from the
  // contactless track 2 as for a swiped card; the next state stays as set.
  g_oGeneric.iGetCardInfo(1000, 0);
  g_oTrace.vPrint("CONTACTLESS CARD ACCEPTED: NEXT STATE %s.\n", sName(iGetCurrentState()).c_str());
  vSetCustomerSessionFlag(1);
  OProcFunction::GetInstance().vSetCardRetainFlag('0');
  vSendTerm(TERM_EXITZEROSTATE);
  g_iZeroStateFlag = 0;
  return g_iIdleResultCode;
}

int OInService::iRunEnhancedIdle() {
  // The enhanced idle state reads cards as the plain one does, but a card-less start or the
  // enhanced card read state chooses the next state.
  CZeroState& zero = CZeroState::GetInstance();
  const int zeroState = iGetCurrentState();
  // Idle mode 2 runs the '@X' multi-tasking state: its key entry may start a session without a
  // card.
  const bool multiTask = zero.iGetIdleMode() == 2;
  CCardReader* reader = g_oConfiguration.m_iCardReaderType ? g_pCardReader : nullptr;
  tDevReturn ret[kDevReturnEntries] = {};
  if (reader && !reader->m_bInitialised) reader->iInit(ret, 0, 0);
  bool intake = false;
  bool started = false;
  bool show = true;
  // The @X state's entry reads the PIN pad: the supervisor-request check keeps off it.
  if (multiTask) g_oGeneric.vSetIdleKeyReader(true);
  while (WaitForSingleObject(m_hZeroStop, 0) != WAIT_OBJECT_0) {
    if (reader && !intake) {
      g_bCardReadDone = 0;
      ResetEvent(reader->m_evCardRead);
      if (reader->iIntakeExMag(ret, 0, zero.wIdleReadOption()) == 0) intake = true;
    }
    // The idle screens, and the card-less entry of an @X state opened.
    if (show) {
      zero.vLeaveZeroState();
      show = false;
    }
    // A key of the @X state's entry starts a session without a card (it
    // waits up to a second for the key and ends the card entry itself).
    if (multiTask && zero.bIsMultiTaskStartRequested()) {
      intake = false;
      started = true;
      break;
    }
    // Card entry that could not start is tried again after a second.
    const bool card = reader && intake;
    // When no card intake is pending, both slots hold the stop event and only the first is waited
    // on.
    const HANDLE waits[2] = {m_hZeroStop, card ? reader->m_evCardRead : m_hZeroStop};
    // Waits one second when card intake has not started, so that it is retried, and 100 ms
    // otherwise, so that the multi-task start is polled.
    const DWORD got = WaitForMultipleObjects(card ? 2 : 1, waits, FALSE, reader && !intake ? 1000 : 100);
    if (got == WAIT_OBJECT_0) break;
    // A time-out goes round again unless the card-read-done flag shows a card arrived.
    if (got == WAIT_TIMEOUT && !(card && g_bCardReadDone)) continue;
    // A card arrived: the enhanced card read state checks what was read.
    intake = false;
    g_bCardReadDone = 0;
    // The multi-tasking state is stopped before the card flow runs, so that its key entry ends.
    if (multiTask) CEnhanceMultiTaskingStateaX::GetInstance().vStop();
    // A flow that set no next state starts no session: the card goes back.
    if (!zero.bStartEnhancedTransaction() || iGetCurrentState() == zeroState) {
      g_iIdleResultCode = 0;
      if (reader) reader->iReturn(ret, 0);
      if (WaitForSingleObject(m_hZeroStop, 1000) == WAIT_OBJECT_0) break;
      show = true;
      continue;
    }
    started = true;
    break;
  }
  if (multiTask) g_oGeneric.vSetIdleKeyReader(false);
  if (started) {
    vSetCustomerSessionFlag(1);
    vSendTerm(TERM_EXITZEROSTATE);
  } else {
    // When the idle state ends without a session, pending card intake is stopped and the enhanced
    // idle state is reset.
    if (intake) reader->iStopIntakeCard(ret);
    g_iIdleResultCode = 0;
    zero.vResetEnhancedIdle();
  }
  g_iZeroStateFlag = 0;
  return g_iIdleResultCode;
}

// Looks up the configured state name for a card-less key. It fails when there is no name or the
// state record does not exist; otherwise it marks a card-less session, sets the next state and
// sets result 16.
bool OInService::bSelectNoCardState(char key) {
  char name[64] = {};
  if (!g_oConfiguration.bGetStateForKey(key, name) || !name[0]) return false;
  const int state = CStateManager::iStateNameToNum(name);
  tStateRecord record;
  if (!CStateManager::GetInstance().bGetStateRecord(state, &record)) {
    g_oTrace.vPrintWarning("NOCARD KEY %c: STATE %s NOT EXIST.\n", key, name);
    return false;
  }
  g_oTrace.vPrint("NOCARD KEY %c: START STATE %s.\n", key, sName(state).c_str());
  OBufferMgr::GetInstance().vSetDoingNoCard(true);
  vSetCustomerSessionFlag(1);
  OProcFunction::GetInstance().vSetCardRetainFlag('0');
  vSetNextState(state);
  g_iIdleResultCode = 16;
  return true;
}

// ---- state procedures ----

void OInService::vProcStateType02() {
  const tStateRecord r = CurrentRecord();
  g_oTrace.vPrint("STATE TYPE02 (PIN Entry State)->B\n");
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  memset(m_szPinBlock, 0, sizeof m_szPinBlock);
  buffers.vClearBuffer(kBufPin);
  // The PIN length limits are clamped to 4..12, and max is raised to min when it is smaller.
  // Example: configured min 6 and max 4 give 6..6; min 0 gives 4.
  int minLength = g_oGeneric.m_iMinPinLen > 0 ? g_oGeneric.m_iMinPinLen : 4;
  int maxLength = g_oGeneric.m_iMaxPinLen > 0 ? g_oGeneric.m_iMaxPinLen : 12;
  if (minLength < 4) minLength = 4;
  if (maxLength > 12) maxLength = 12;
  if (maxLength < minLength) maxLength = minLength;
  iShowStateScreen(r.value[0]);
  // The PIN waits for the chip's background start where so configured.
  if (g_oConfiguration.WaitParallelEMVFlagForGetPin == 1 && !m_oParallelEMV.WaitBeginIccInitComplete(iGetCurrentState()))
    return;
  // Without keyboard type 2 and a PIN pad object, entry goes through the plain pad's crypt state
  // instead.
  if (g_oConfiguration.m_iKeyboardType != 2 || !g_pEPPKey) {
    vKeyboardPinEntry(r, minLength, maxLength);
    return;
  }
  OEPPKey& epp = *g_pEPPKey;
  // Only on non-DDC terminals does reaching the maximum number of digits end the entry without the
  // enter key.
  const bool autoEnd = !g_oConfiguration.bIsDDC();
  int digits = 0;
  const int t = iKeyboardTimer();
  // 999 seconds is turned into the largest 32-bit count for the PIN pad wait.
  const double seconds = t == 999 ? 4294967295.0 : t;
  char key = epp.cGetPinKey(0, minLength, maxLength, seconds, 0, 2, nullptr);
  for (;;) {
    // Key 1 means the PIN pad could not start entry, and the session goes to the default close
    // state.
    if (key == 1) {
      g_oTrace.vPrintError("PIN ENTRY COULD NOT START.\n");
      vSetNextState(CStateManager::kDefaultClose);
      return;
    }
    if (key == '?') {
      epp.iStopKeyInput();
      // After a time-out the entry goes on, with the count restarted, only when the customer chose
      // 'A' in the time-out state.
      if (bModeThreadStopping() || iProcTimeOutState(r) != 'A') return;
      digits = 0;
      iShowStateScreen(r.value[0]);
      key = epp.cGetPinKey(0, minLength, maxLength, seconds, 0, 2, nullptr);
      continue;
    }
    if (key == '%') {
      epp.iStopKeyInput();
      vSetNextState(r.value[2]);
      return;
    }
    bool enter = key == '!';
    if (key == '@') {
      digits = 0;
    } else if (key >= '0' && key <= '9') {
      ++digits;
      if (autoEnd && digits >= maxLength) enter = true;
    }
    g_oTrace.vPrint("PIN ENTRY: %d DIGITS.\n", digits);
    if (enter) {
      // Enter is accepted only with at least the minimum number of digits; a refused enter leaves
      // the entry running.
      if (digits >= minLength) break;
      g_oTrace.vPrintWarning("PIN ENTRY: ENTER WITH %d DIGITS REFUSED.\n", digits);
    }
    key = epp.cGetPinKey(0, minLength, maxLength, seconds, 0, 3, nullptr);
  }
  epp.cGetPinKey(0, minLength, maxLength, seconds, 0, 6, nullptr);
  char customer[256] = {};
  vGetPinCustomerData(customer);
  const int pinblock = GetPrivateProfileIntA("encryption", "pinblock", 0, g_oConfiguration.m_szZEPConfigPath);
  char block[32] = {};
  tDevReturn ret[kDevReturnEntries] = {};
  // Config pinblock 0 selects format '1', any other value '5'. The customer data is wiped right
  // after the call.
  const int rc = epp.iGetPinBlock("W01", pinblock == 0 ? '1' : '5', 0x0F, customer, block, ret);
  vWipeMemory(customer, sizeof customer);
  // A valid result is 16 characters long; anything else goes to the default close state.
  if (rc != 0 || strlen(block) != 16) {
    g_oTrace.vPrintError("PIN BLOCK FAILED (%d), GO-TO-DEFAULT-CLOSE-STATE.\n", rc);
    vSetNextState(CStateManager::kDefaultClose);
    return;
  }
  vPinBlockReady(r, block);
}

// Stores the block in the member, the PIN buffer and the first-PIN-block buffer, and then moves to
// field 6.
void OInService::vPinBlockReady(const tStateRecord& r, const char* block) {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  snprintf(m_szPinBlock, sizeof m_szPinBlock, "%s", block);
  buffers.vSetBufferStr(kBufPin, block);
  buffers.vSetBufferStr(kBufFirstPinBlock, block);
  g_oTrace.vPrint("PIN BLOCK READY.\n");
  vSetNextState(r.value[6]);
}

void OInService::vKeyboardPinEntry(const tStateRecord& r, int minLength, int maxLength) {
  OUserKey* pad = g_pUserKey;
  // The plain pad's key events are queued by the PIN pad object.
  OEPPKey* input = g_pEPPKey;
  const char* accepted = "0123456789!%@";
  // Each entry start sets the pad mode, enables the accepted keys and enters the crypt state; it
  // fails when either step reports an error.
  auto start = [&](tDevReturn* ret) {
    input->vSetMode(6);
    if (input->iEnableKey(accepted, static_cast<int>(strlen(accepted))) != 0) return false;
    return pad->iEnterCryptState(ret) == 0;
  };
  if (!pad || !input) {
    g_oTrace.vPrintError("KEYBOARD PIN ENTRY: NO PIN PAD, GO-TO-DEFAULT-CLOSE-STATE.\n");
    vSetNextState(CStateManager::kDefaultClose);
    return;
  }
  tDevReturn ret[kDevReturnEntries] = {};
  // The keys of this entry: the pad's crypt state keeps the digits and
  // gives '0' for each, and even these are wiped after use.
  char keys[32] = {};
  struct Wipe {
    char* p;
    size_t n;
    ~Wipe() { vWipeMemory(p, n); }
  } wipeKeys{keys, sizeof keys};
  int digits = 0;
  if (!start(ret)) {
    g_oTrace.vPrintError("PIN ENTRY COULD NOT START.\n");
    vSetNextState(CStateManager::kDefaultClose);
    return;
  }
  for (;;) {
    const int t = iKeyboardTimer();
    const char key = input->cGetKey(accepted, t == 999 ? -1.0 : t, 0, 0);
    if (key == '?') {
      pad->iStopCryptState(ret);
      if (bModeThreadStopping() || iProcTimeOutState(r) != 'A') return;
      digits = 0;
      vWipeMemory(keys, sizeof keys);
      iShowStateScreen(r.value[0]);
      if (!start(ret)) {
        vSetNextState(CStateManager::kDefaultClose);
        return;
      }
      continue;
    }
    if (key == '%') {
      pad->iStopCryptState(ret);
      vSetNextState(r.value[2]);
      return;
    }
    if (key == '@') {
      digits = 0;
      vWipeMemory(keys, sizeof keys);
    } else if (key >= '0' && key <= '9') {
      // At most 31 digits are kept, but the count goes on, so a long entry still fails the
      // maximum-length check.
      if (digits < static_cast<int>(sizeof keys) - 1) keys[digits] = key;
      ++digits;
    } else if (key == '!') {
      // Enter is accepted only when the digit count is within min..max. A refused enter restarts
      // entry, because the pad has already ended it.
      if (digits >= minLength && digits <= maxLength) break;
      g_oTrace.vPrintWarning("PIN ENTRY: ENTER WITH %d DIGITS REFUSED.\n", digits);
      // The pad ended its entry: a new one starts empty.
      digits = 0;
      vWipeMemory(keys, sizeof keys);
      if (!start(ret)) {
        vSetNextState(CStateManager::kDefaultClose);
        return;
      }
    }
    g_oTrace.vPrint("PIN ENTRY: %d DIGITS.\n", digits);
  }
  char customer[256] = {};
  vGetPinCustomerData(customer);
  const int pinblock = GetPrivateProfileIntA("encryption", "pinblock", 0, g_oConfiguration.m_szZEPConfigPath);
  unsigned char raw[16] = {};
  unsigned length = sizeof raw;
  // Config pinblock 0 selects format 1, any other value 2; the result must be eight bytes long.
  const int rc = pad->iCryptPin(2, pinblock == 0 ? 1 : 2, raw, length, ret, customer,
                                static_cast<int>(strlen(customer)));
  pad->iStopCryptState(ret);
  vWipeMemory(customer, sizeof customer);
  if (rc != 0 || length != 8) {
    g_oTrace.vPrintError("PIN BLOCK FAILED (%d), GO-TO-DEFAULT-CLOSE-STATE.\n", rc);
    vSetNextState(CStateManager::kDefaultClose);
    return;
  }
  char block[17] = {};
  // Each byte becomes two uppercase hex digits, so eight bytes fill 16 characters. Example: 0x0A
  // gives "0A".
  for (int i = 0; i < 8; ++i) snprintf(block + 2 * i, 3, "%02X", raw[i]);
  vWipeMemory(raw, sizeof raw);
  vPinBlockReady(r, block);
}

void OInService::vProcStateType04() {
  const tStateRecord r = CurrentRecord();
  g_oTrace.vPrint("STATE TYPE04 (Preset Operation Code State)->D\n");
  char text[260] = {};
  OBufferMgr::GetInstance().vGetBufferStr(kBufOperation, text);
  char op[kOpCodeLength + 1] = {};
  // The buffer text is padded with spaces to kOpCodeLength before positions are cleared or preset.
  const size_t have = strnlen(text, kOpCodeLength);
  for (int i = 0; i < kOpCodeLength; ++i) op[i] = static_cast<size_t>(i) < have ? text[i] : ' ';
  // Fields 2 to 5 are the masks of 'A' to 'D'. The masks of 'F' to 'I' come from the first four
  // fields of the extension state named in field 7, when it exists and has type 'Z'.
  int masks[8] = {r.value[2], r.value[3], r.value[4], r.value[5], 0, 0, 0, 0};
  if (bActive(r.value[7])) {
    tStateRecord ext;
    if (CStateManager::GetInstance().bGetStateRecord(r.value[7], &ext) && ext.type == 'Z')
      for (int i = 0; i < 4; ++i) masks[4 + i] = ext.value[i];
  }
  for (int pos = 0; pos < kOpCodeLength; ++pos) {
    // A clear bit clears the position; the letter masks then preset it.
    if (!(r.value[1] & (1 << pos))) op[pos] = ' ';
    for (int letter = 0; letter < 8; ++letter)
      if (masks[letter] & (1 << pos)) op[pos] = kFdks[letter];
  }
  OBufferMgr::GetInstance().vSetBufferStr(kBufOperation, op);
  g_oTrace.vPrint("OPERATION CODE [%s].\n", op);
  vSetNextState(r.value[0]);
}

// Adds '%' to the offered keys. Returns 0 on a time-out or on '%' (which moves to field 2), and
// otherwise the FDK. The FDK is stored for the FDK switch state.
char OInService::cSelectFdk(const tStateRecord& r, const std::string& fdks) {
  iShowStateScreen(r.value[0]);
  const char key = cEntryKey(r, ("%" + fdks).c_str());
  if (key == '?') return 0;
  if (key == '%') {
    vSetNextState(r.value[2]);
    return 0;
  }
  m_cLastFdk = key;
  OBufferMgr::GetInstance().vSetBufferChar(kBufFdkKey, key);
  return key;
}

// The letters among 'A' to 'D' whose next-state fields, from field first to first+3, name real
// states.
std::string OInService::sActiveFdks(const tStateRecord& r, int first) {
  std::string keys;
  for (int i = 0; i < 4; ++i)
    if (bActive(r.value[first + i])) keys += kFdks[i];
  return keys;
}

// Example: mask 0x21 sets bits 0 and 5, giving "AG".
std::string OInService::sMaskFdks(int mask) {
  std::string keys;
  for (int i = 0; i < 8; ++i)
    if (mask & (1 << i)) keys += kFdks[i];
  return keys;
}

void OInService::vProcStateType05() {
  const tStateRecord r = CurrentRecord();
  g_oTrace.vPrint("STATE TYPE05 (Four FDK Selection State)->E\n");
  vStartPrepareDispense();
  const char key = cSelectFdk(r, sActiveFdks(r, 3));
  if (!key) return;
  vWriteOpCode(r.value[7], key);
  // Only 'A' to 'D' are offered, so the index 0..3 picks a next state from fields 3 to 6.
  vSetNextState(r.value[3 + iFdkIndex(key)]);
}

void OInService::vProcStateType25() {
  const tStateRecord r = CurrentRecord();
  g_oTrace.vPrint("STATE TYPE25 (Eight FDK Selection State)->Y\n");
  vStartPrepareDispense();
  const char key = cSelectFdk(r, sMaskFdks(r.value[6]));
  if (!key) return;
  vWriteOpCode(r.value[5], key);
  // All eight FDKs share one next state, field 3; the key is written into the operation code at
  // the position in field 5.
  vSetNextState(r.value[3]);
}

// '@' clears the entry, digits are added up to maxDigits, and an active FDK from 'A' to 'D' ends
// the entry and is returned. A time-out or '%' returns 0; echo only decides whether the trace
// shows the digits.
char OInService::cReadDigits(const tStateRecord& r, int maxDigits, bool amount, bool echo, std::string* data) {
  const std::string keys = "0123456789@%" + sActiveFdks(r, 3);
  data->clear();
  for (;;) {
    const char key = cEntryKey(r, keys.c_str());
    if (key == '?') return 0;
    if (key == '%') {
      vSetNextState(r.value[2]);
      return 0;
    }
    if (key == '@') {
      data->clear();
    } else if (key >= '0' && key <= '9') {
      // An amount takes no leading zeros.
      if (static_cast<int>(data->size()) < maxDigits && !(amount && data->empty() && key == '0')) *data += key;
    } else {
      m_cLastFdk = key;
      OBufferMgr::GetInstance().vSetBufferChar(kBufFdkKey, key);
      return key;
    }
    g_oTrace.vPrint("%s ENTRY [%s].\n", amount ? "AMOUNT" : "INFORMATION",
                    echo ? data->c_str() : std::string(data->size(), '*').c_str());
  }
}

void OInService::vProcStateType06() {
  const tStateRecord r = CurrentRecord();
  g_oTrace.vPrint("STATE TYPE06 (Amount Entry State)->F\n");
  vStartPrepareDispense();
  iShowStateScreen(r.value[0]);
  iShowStateScreen(r.value[7]);
  std::string amount;
  const char key = cReadDigits(r, kAmountDigits, true, true, &amount);
  if (!key) return;
  char text[kAmountDigits + 1];
  // The digits are stored as a 12-digit, zero-padded amount. Example: "1500" gives "000000001500";
  // an empty entry gives all zeros.
  snprintf(text, sizeof text, "%012lld", amount.empty() ? 0LL : std::stoll(amount));
  OBufferMgr::GetInstance().vSetBufferStr(kBufAmount, text);
  OPicPoints::GetInstance().vSetAmount(text);
  g_oTrace.vPrint("AMOUNT ENTERED [%s].\n", text);
  vSetNextState(r.value[3 + iFdkIndex(key)]);
}

void OInService::vProcStateType08() {
  const tStateRecord r = CurrentRecord();
  g_oTrace.vPrint("STATE TYPE08 (Information Entry State)->H\n");
  iShowStateScreen(r.value[0]);
  // Field 7: 0 masked into buffer C, 1 shown into C, 2 masked into B, 3 shown into B.
  const int mode = r.value[7] & 3;
  const int buffer = mode >= 2 ? kBufB : kBufC;
  const bool shown = mode == 1 || mode == 3;
  std::string data;
  const char key = cReadDigits(r, kInfoDigits, false, shown, &data);
  if (!key) return;
  OBufferMgr::GetInstance().vSetBufferStr(buffer, data.c_str());
  // A masked entry is not kept in clear for the camera.
  OPicPoints::GetInstance().vSetInformation(shown ? data.c_str() : std::string(data.size(), '*').c_str());
  g_oTrace.vPrint("INFORMATION ENTERED INTO BUFFER %c (%d DIGITS).\n", buffer == kBufB ? 'B' : 'C',
                  static_cast<int>(data.size()));
  vSetNextState(r.value[3 + iFdkIndex(key)]);
}

void OInService::vProcStateType11() {
  const tStateRecord r = CurrentRecord();
  // The FIT digit, when within 0..7, picks the next state from the field of the same number; any
  // other value goes to the default close state.
  const int index = g_oGeneric.m_iFitStateDigit;
  g_oTrace.vPrint("STATE TYPE11 (FIT Switch State)->K, FIT DIGIT %d\n", index);
  vSetNextState(index >= 0 && index < 8 ? r.value[index] : CStateManager::kDefaultClose);
}

void OInService::vProcStateType23() {
  const tStateRecord r = CurrentRecord();
  // Uses the FDK stored by the last selection or entry state; with none stored, or a key that is
  // not an FDK, it goes to the default close state.
  const int index = iFdkIndex(m_cLastFdk);
  g_oTrace.vPrint("STATE TYPE23 (FDK Switch State)->W, FDK %c\n", m_cLastFdk ? m_cLastFdk : '-');
  vSetNextState(index >= 0 ? r.value[index] : CStateManager::kDefaultClose);
}

void OInService::vProcStateType24() {
  const tStateRecord r = CurrentRecord();
  g_oTrace.vPrint("STATE TYPE24 (FDK Information Entry State)->X\n");
  vStartPrepareDispense();
  const char key = cSelectFdk(r, sMaskFdks(r.value[6]));
  if (!key) return;
  const int index = iFdkIndex(key);
  tStateRecord ext;
  std::string value;
  // The text comes from the field of the extension state at the FDK's index, and only when field 4
  // names an existing state.
  if (bActive(r.value[4]) && CStateManager::GetInstance().bGetStateRecord(r.value[4], &ext))
    value = ext.fieldText[index];
  // Buffer id: 01X buffer B, 02X buffer C, 03X the amount buffer; X zeros follow.
  const int id = r.value[5];
  value += std::string(static_cast<size_t>(id % 10), '0');
  // Example: id 32 targets the amount buffer and appends two zeros, so text "15" becomes "1500"
  // and then "000000001500".
  const int target = id / 10 == 1 ? kBufB : id / 10 == 2 ? kBufC : id / 10 == 3 ? kBufAmount : 0;
  if (target == kBufAmount) {
    long long amount = 0;
    // Non-digits are skipped, and digits stop being added once the amount reaches 100000000000,
    // which keeps it within 12 digits.
    for (char c : value) amount = c >= '0' && c <= '9' && amount < 100000000000LL ? amount * 10 + (c - '0') : amount;
    char text[kAmountDigits + 1];
    snprintf(text, sizeof text, "%012lld", amount);
    value = text;
  }
  // An id whose tens digit is not 1, 2 or 3 writes no buffer, but the state still moves to field
  // 3.
  if (target) OBufferMgr::GetInstance().vSetBufferStr(target, value.c_str());
  vSetNextState(r.value[3]);
}
