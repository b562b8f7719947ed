/*
 * Decodes the two type characters of the current enhanced state record into a handler index and
 * runs the matching handler. The handler is either a small routine in this file or the
 * process-wide state object for that type. iProcess first calls bGetEnhanceStateType, which reads
 * the record of m_iStateNum, so vSetStateNum must come before iProcess. Some handlers instead read
 * the record of OInService's current state. Every handler picks its exit through
 * OInService::vSetNextState, and a rejected type or an index without a case goes to the default
 * close state. The file also holds the track 2 service code parse, the @S timer that spans two
 * states through m_dwStartTick, the conversion of state time fields, and the enhanced more-time
 * prompt.
 */
#include "states/enhanced/CEnhanceStateProc.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/AppGlobals.h"
#include "aux/CPubVarMgr.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "states/CStateManager.h"
#include "states/OBufferStates.h"
#include "states/OInService.h"
#include "states/OKey.h"
#include "states/enhanced/CEnhanceNeighbours.h"
#include "states/enhanced/CEnhanceStates.h"

namespace {

constexpr int kBufTrack2 = 89;
constexpr int kDefaultClose = CStateManager::kDefaultClose;

// One row of the decoder table: the two type characters with their terminator, and the index the
// decoder hands back for them.
struct tTypeRow {
  char type[3];
  int index;
};

// Two-letter types (not '@', not SC) and their indexes.
const tTypeRow kLetterTypes[] = {{"AU", 0},  {"CI", 1},  {"CM", 2},  {"CR", 3},  {"DP", 4},
                                 {"DR", 5},  {"EP", 6},  {"IC", 7},  {"LT", 8},  {"NC", 9},
                                 {"PB", 10}, {"PR", 11}, {"SD", 12}, {"SP", 13}, {"SV", 14}};

// The letters after '@' and their indexes.
int iAtIndex(char c) {
  switch (c) {
    case 'B': return 15;
    case 'C': return 16;
    case 'D': return 17;
    case 'E': return 18;
    case 'F': return 19;
    case 'G': return 20;
    case 'H': return 21;
    case 'I': return 22;
    case 'K': return 23;
    case 'L': return 24;
    case 'M': return 25;
    case 'N': return 26;
    case 'O': return 27;
    case 'P': return 28;
    case 'Q': return 29;
    case 'r': return 30;
    case 'S': return 31;
    case 'T': return 32;
    case 'V': return 33;
    case 'X': return 34;
    case 'Y': return 35;
    case 'Z': return 36;
    default: return -1;
  }
}

std::string sName(int n) { return CStateManager::sStateNumToName(n); }

void vNext(int n) { OInService::GetInstance().vSetNextState(n); }

tStateRecord Record(int n) { return CStateManager::GetInstance().GetState(n); }

// Accepts 65 through 90 and 256 through 356, both ends included. IC sends any other buffer id to
// its network fault exit.
bool bValidBuffer(int id) { return (id >= 65 && id <= 90) || (id >= 256 && id <= 356); }

}  // namespace

CEnhanceStateProc& CEnhanceStateProc::GetInstance() {
  // The object is built on the first call and never deleted, and a function-local static is
  // initialised only once, even across threads.
  static CEnhanceStateProc* instance = new CEnhanceStateProc();
  return *instance;
}

void CEnhanceStateProc::vSetInfoEntryStateNum(int32_t number) {
  // Passing kNone (99999) leaves the stored number as it was, so it works as "no change".
  if (number != kNone) m_iInfoEntryState = number;
}

void CEnhanceStateProc::vSetCardReadStateNum(int32_t number) {
  if (number != kNone) m_iCardReadState = number;
}

int32_t CEnhanceStateProc::iGetInfoEntryStateNum() const {
  // Any stored value of 1000 or more falls back to the current state number. That includes the
  // initial kNone, so before any @D run this returns m_iStateNum.
  return m_iInfoEntryState < 1000 ? m_iInfoEntryState : m_iStateNum;
}

int32_t CEnhanceStateProc::iGetCardReadStateNum() const {
  return m_iCardReadState < 1000 ? m_iCardReadState : m_iStateNum;
}

bool CEnhanceStateProc::bGetEnhanceStateType(int32_t* index) {
  const tStateRecord r = Record(m_iStateNum);
  // Read as signed char, so a zero second character or any byte above 127 rejects the state.
  if (static_cast<signed char>(r.type2) <= 0) return false;
  const std::string name = sName(m_iStateNum);
  // An '@' state is traced and journalled before the letter lookup, so unknown letters are logged
  // too. iAtIndex knows lowercase 'r' only, not 'R', and returns -1 for letters such as 'A', which
  // makes this false.
  if (r.type == '@') {
    g_oTrace.vPrint("STATE @'%c': %s\n", r.type2, name.c_str());
    g_oGeneric.vJournalMsg(4, "STATE @'%c': %s\n", r.type2, name.c_str());
    const int at = iAtIndex(r.type2);
    if (at < 0) return false;
    *index = at;
    return true;
  }
  if (r.type == 'S' && r.type2 == 'C') {
    *index = (r.value[1] / 10) % 10 == 7 ? 37 : 38;
    return true;
  }
  // A match needs both characters. Scanning the 15 rows in order is enough because no two rows
  // share a pair.
  for (const tTypeRow& row : kLetterTypes) {
    if (row.type[0] != r.type || row.type[1] != r.type2) continue;
    g_oTrace.vPrint("STATE %c%c: %s\n", r.type, r.type2, name.c_str());
    g_oGeneric.vJournalMsg(4, "STATE %c%c: %s\n", r.type, r.type2, name.c_str());
    *index = row.index;
    return true;
  }
  // A known first letter with an unknown second one.
  if (strchr("ACDEILNPS", r.type)) return false;
  *index = kNoHandler;
  return true;
}

int32_t CEnhanceStateProc::iProcess() {
  int32_t result = OInService::kStayInService;
  int32_t index = kNoHandler;
  // A rejected type still returns kStayInService after the close is queued.
  if (!bGetEnhanceStateType(&index)) {
    vNext(kDefaultClose);
    return result;
  }
  const tStateRecord r = Record(m_iStateNum);
  auto enter = [&r]() { g_oTrace.vPrint("Enter Enhance State %c%c.\n", r.type, r.type2); };
  // Indexes without a case (AU, CM, DR, LT, NC, PB, SD, SP, @C, @T, @V, @Y and kNoHandler) all
  // close through the default case.
  switch (index) {
    case 1: enter(); vProcStateType_CI(); break;
    case 3:
      enter();
      // Recorded before the flow runs, so iGetCardReadStateNum returns this CR state while the
      // flow is running and afterwards.
      vSetCardReadStateNum(m_iStateNum);
      vProcStateType_CR();
      break;
    // DP, SV, @S and the SC cases skip the entry trace.
    case 4: vProcStateType_DP(); break;
    case 6: enter(); vProcStateType_EP(); break;
    case 7: enter(); vProcStateType_IC(); break;
    case 11: enter(); vProcStateType_PR(); break;
    case 14: vProcStateType_SV(); break;
    case 15: enter(); vProcStateType_aB(); break;
    case 17:
      enter();
      vSetInfoEntryStateNum(m_iStateNum);
      CEnhanceInfoEntryStateaD::GetInstance().vFlowProcess();
      break;
    case 18: case 19: case 20: case 21:
    case 24: case 25: case 26: case 27: case 28: case 29:
      // The buffer state object takes the decoder index itself, not the state number.
      OBufferStates::GetInstance().vProcess(index);
      break;
    case 22:
      enter();
      result = CEnhanceTransRequestStateaI::GetInstance().iFlowProcess();
      break;
    case 23: enter(); CEnhanceIndirectNextStateaK::GetInstance().vFlowProcess(); break;
    case 30: enter(); OInService::GetInstance().vProcStateType30_Wincore(); break;
    case 31: vProcStateType_aS(); break;
    case 34:
      // The multi-tasking state runs from the idle state; reached here it closes.
      enter();
      vNext(kDefaultClose);
      break;
    case 36: enter(); vProcStateType_aZ(); break;
    case 37: vProcStateType_SC7X(); break;
    case 38: vProcStateType_SC9X(); break;
    default:
      g_oTrace.vPrint("Exit To Close State J(No Enhance State Found!).\n");
      vNext(kDefaultClose);
      break;
  }
  return result;
}

void CEnhanceStateProc::vProcStateType_CI() {
  g_oTrace.vPrint("STATE TYPE CI->\n");
  CCurrencyAcceptor& acceptor = CCurrencyAcceptor::GetInstance();
  // The acceptor's exit is queued first; the line-down check below may replace it.
  vNext(acceptor.DoCurrencyAcceptorDDC(Record(OInService::GetInstance().iGetCurrentState())));
  // A line down waiting in the host message queue takes the network fault exit.
  bool lineDown = false;
  // The queue is scanned under its lock, and messages are only read, never removed. One line-down
  // message anywhere in the queue is enough.
  EnterCriticalSection(&g_HostMsgLock);
  for (const int32_t* msg : g_HostMsgList)
    if (msg && msg[0] == CNTR_LINEDOWN) lineDown = true;
  LeaveCriticalSection(&g_HostMsgLock);
  if (lineDown) vNext(acceptor.iNetworkFaultState);
}

void CEnhanceStateProc::vProcStateType_DP() {
  g_oTrace.vPrint("STATE TYPE DP->\n");
  vNext(CBulkDocDeposit::GetInstance().DoBulkDocumentDeposit(Record(OInService::GetInstance().iGetCurrentState())));
}

void CEnhanceStateProc::vProcStateType_IC() {
  const int current = OInService::GetInstance().iGetCurrentState();
  const tStateRecord r = Record(current);
  g_oTrace.vPrint("STATE TYPE IC->\n");
  const int operation = r.value[0];
  // The fields this code uses are value[0] operation, value[1] screen, value[2] good exit,
  // value[3] execution fault exit, value[4] network fault exit and value[8] target buffer.
  if (operation != 0 && operation != 1) {
    g_oTrace.vPrint("The Operation[%d] is invalid, Exit Network Fault Next State[%d].\n", operation, r.value[4]);
    g_oGeneric.vJournalMsg(4, "STATE[%d] IC DATA INVALID.\n", current);
    vNext(r.value[4]);
    return;
  }
  // The buffer is checked before the operation, so operation 0 with a bad buffer id still takes
  // the network fault exit.
  if (!bValidBuffer(r.value[8])) {
    g_oTrace.vPrint("The BufferID[%d] is invalid, Exit Network Fault Next State[%d].\n", r.value[8], r.value[4]);
    vNext(r.value[4]);
    return;
  }
  if (operation == 0) {
    g_oTrace.vPrint("The Operation is 0, Exit Good Next State[%d].\n", r.value[2]);
    vNext(r.value[2]);
    return;
  }
  OScreen::GetInstance().iShowScreen(r.value[1], -1, 0);
  std::string amount;
  // Only operation 1 shows the screen and reads the image amount. The amount text goes into the
  // buffer named by value[8].
  if (CBulkDocDeposit::GetInstance().GetImageAmount(&amount, 0)) {
    OBufferMgr::GetInstance().vSetBufferStr(r.value[8], amount.c_str());
    vNext(r.value[2]);
  } else {
    g_oTrace.vPrint("Get Data false, Exit Execution Fault Next State[%d].\n", r.value[3]);
    vNext(r.value[3]);
  }
}

bool CEnhanceStateProc::bGetServiceCode(const char* track2, char* code) {
  code[0] = 0;
  // A null track or a track without '=' yields an empty code and false.
  const char* equals = track2 ? strchr(track2, '=') : nullptr;
  if (!equals) return false;
  const char* rest = equals + 1;
  // At least 5 characters must follow '='. The first 4 are skipped and up to 3 are copied, so
  // "…=2512101X" gives "101", while 5 or 6 characters give a shorter code. code must hold 4 bytes.
  if (strlen(rest) <= 4) return false;
  snprintf(code, 4, "%.3s", rest + 4);
  return true;
}

void CEnhanceStateProc::vProcStateType_SV() {
  const tStateRecord r = Record(OInService::GetInstance().iGetCurrentState());
  g_oTrace.vPrint("STATE TYPE SV->\n");
  // Zero-filled, so an empty buffer reads as text without '=' and takes the value[11] exit.
  char track2[256] = {};
  OBufferMgr::GetInstance().vGetBufferStr(kBufTrack2, track2);
  char code[4] = {};
  if (!bGetServiceCode(track2, code)) {
    vNext(r.value[11]);
    return;
  }
  const int position = r.value[13];
  // value[13] picks a code position from 1 to 3. A position outside that range, or past the end of
  // a short code, takes value[0].
  if (position < 1 || position > 3 || static_cast<int>(strlen(code)) < position) {
    vNext(r.value[0]);
    return;
  }
  const char digit = code[position - 1];
  // Digit d selects value[d+1]. For code "201" at position 1, '2' selects value[3]; a non-digit
  // falls back to value[0].
  vNext(digit >= '0' && digit <= '9' ? r.value[digit - '0' + 1] : r.value[0]);
}

void CEnhanceStateProc::vProcStateType_aS() {
  const tStateRecord r = Record(OInService::GetInstance().iGetCurrentState());
  const int mode = r.value[1];
  // Mode 1 starts the clock and leaves at once. A later mode 2 state waits until its limit has
  // passed since that start.
  if (mode == 1) {
    m_dwStartTick = GetTickCount();
    vNext(r.value[0]);
    return;
  }
  if (mode != 2) {
    // A mode of no meaning closes the session.
    vNext(kDefaultClose);
    return;
  }
  // A zero start tick means no mode 1 ran first, so the wait is skipped.
  if (!m_dwStartTick) {
    g_oTrace.vPrint("@S 001 should first showed before @S 002.\n");
    vNext(r.value[0]);
    return;
  }
  // A delay without a limit (-1) waits at most an hour.
  const int32_t seconds = iConvertTimeout(r.value[2]);
  const uint32_t limit = seconds < 0 ? 3600u : static_cast<uint32_t>(seconds);
  // Elapsed time uses unsigned tick subtraction, so a tick counter wrap still gives the right
  // difference. Polling is every 100 ms, and a limit of 0 skips the loop.
  while (m_dwElapsedSec < limit) {
    m_dwNowTick = GetTickCount();
    m_dwElapsedSec = (m_dwNowTick - m_dwStartTick) / 1000;
    if (m_dwElapsedSec >= limit) break;
    Sleep(100);
  }
  vNext(r.value[0]);
  // All three counters are reset, so the next mode 2 needs a fresh mode 1.
  m_dwStartTick = 0;
  m_dwElapsedSec = 0;
  m_dwNowTick = 0;
}

void CEnhanceStateProc::vProcStateType_aZ() { vNext(Record(m_iStateNum).value[0]); }

void CEnhanceStateProc::vProcStateType_SC7X() {
  const int operation = Record(m_iStateNum).value[1];
  OInService& service = OInService::GetInstance();
  // The operation comes from value[1]. One that OInService does not treat as an EMV DDC operation
  // closes.
  if (service.bIsEMVDDCOperation(operation)) service.iProcEMVDDCOperation(operation);
  else vNext(kDefaultClose);
}

void CEnhanceStateProc::vProcStateType_SC9X() { CEnExSmartCardStateSC_9X::GetInstance().vFlowProcess(0, nullptr); }

void CEnhanceStateProc::vProcStateType_CR() { CCardReaderStateCR::GetInstance().vFlowProcess(1); }

void CEnhanceStateProc::vProcStateType_EP() { CGetEncryptedPINStateEP::GetInstance().vFlowProcess(); }

void CEnhanceStateProc::vProcStateType_PR() { CEnhancePrinterStatePR::GetInstance().vFlowProcess(); }

void CEnhanceStateProc::vProcStateType_aB() { CEnhanceCheckFitStateaB::GetInstance().vFlowProcess(); }

int32_t CEnhanceStateProc::iConvertTimeout(int32_t field) {
  // Fields 1 to 255 are scaled by 0.8 and truncated: 1 gives 0, 10 gives 8, 255 gives 204. Fields
  // 900 to 931 read key "t<field>" from section CIM_DDC of the common configuration, default 30.
  // 999 gives -1, and any other value, including 0, is returned unchanged.
  if (field >= 1 && field <= 255) return static_cast<int32_t>(field * 0.8);
  if (field >= 900 && field <= 931) {
    char key[8];
    snprintf(key, sizeof key, "t%d", field);
    return static_cast<int32_t>(GetPrivateProfileIntA("CIM_DDC", key, 30, g_oConfiguration.m_szCommonConfigPath));
  }
  if (field == 999) return -1;
  return field;
}

void CEnhanceStateProc::vTimeOutState(int32_t* continueState, int32_t* timeoutState, int32_t* extraState) {
  g_oTrace.vPrint("ENTER TIMEOUT STATE(ENHCACE STATE).\n");
  OScreen::GetInstance().iShowScreen(CPubVarMgr::GetInstance().GetMoreTimeScr(), -1, 0);
  std::string keys = "AB";
  // The '%' key is offered only when the caller passes an extra state.
  if (*extraState != CStateManager::kNoState) keys += '%';
  int seconds = g_oConfiguration.iGetTimer(1);
  // A non-positive timer 1 becomes 30 seconds, and 999 is passed on as -1.0.
  if (seconds <= 0) seconds = 30;
  const char key = OKey::cUserGetKey(seconds == 999 ? -1.0 : seconds, 0, keys.c_str(), 0);
  // 'B', a time-out, or any key other than 'A' or a permitted '%' goes to timeoutState.
  if (key == 'A') vNext(*continueState);
  else if (key == '%' && *extraState != CStateManager::kNoState) vNext(*extraState);
  else vNext(*timeoutState);
}
