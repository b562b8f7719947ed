// The multi-tasking idle state @X and the smart card state SC 9X.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/LOGMODULE/TLog.h"
#include "Hardware/CCardReader.h"
#include "app/DeviceGlobals.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "states/OInService.h"
#include "states/OMagneticCard.h"
#include "states/enhanced/CEnhanceStateProc.h"
#include "states/enhanced/CEnhanceStates.h"
#include "trans/TransRecords.h"

namespace {

// Byte offsets into the raw reply record; vLoad copies 512 bytes of text from the first and one
// int for the operation from the second.
constexpr size_t kReplySmartText = 521716;
constexpr size_t kReplySmartTextSize = 512;
constexpr size_t kReplySmartOperation = 522428;
// Set to 1 when the multi-tasking state includes an information entry state.
constexpr int kBufCardless = 8948;

void vNext(int n) { OInService::GetInstance().vSetNextState(n); }

tStateRecord Record(int32_t n) { return CStateManager::GetInstance().GetState(n); }

// A state is identified by its two type characters, for example 'C','R' for card read or '@','D'
// for information entry.
bool bIsType(const tStateRecord& r, char a, char b) { return r.type == a && r.type2 == b; }

}  // namespace

// ---- @X ----

CEnhanceMultiTaskingStateaX& CEnhanceMultiTaskingStateaX::GetInstance() {
  static CEnhanceMultiTaskingStateaX* instance = new CEnhanceMultiTaskingStateaX();
  return *instance;
}

// Reads the zero state's record; for an @X state, fields 0-2 give its screen and two sub-states.
// Each sub-state is searched for a card read and an info entry. Returns 1 only when an info entry
// was found.
int32_t CEnhanceMultiTaskingStateaX::vLoad() {
  m_iStateNum = OInService::GetInstance().m_iZeroStateNumber;
  m_tState = Record(m_iStateNum);
  // Derived fields are reset first, so a zero state that is not @X keeps no card read or info
  // entry from an earlier load.
  m_iScreen = m_iInfoScreen1 = m_iInfoScreen2 = m_iCardScreen = 0;
  m_iSubState1 = m_iSubState2 = m_bHasCardRead = m_bHasInfoEntry = 0;
  if (!bIsMultiTaskState()) return 0;
  m_iScreen = m_tState.value[0];
  m_iSubState1 = m_tState.value[1];
  m_iSubState2 = m_tState.value[2];
  // The second sub-state is tried only when the first is not of that kind; each lookup clears its
  // own flag first, so a failed second try leaves the flag 0.
  if (!bLookUpCardRead(&m_iSubState1)) bLookUpCardRead(&m_iSubState2);
  if (!bLookUpInfoEntry(&m_iSubState1)) bLookUpInfoEntry(&m_iSubState2);
  if (!m_bHasInfoEntry) return 0;
  OBufferMgr::GetInstance().vSetBufferInt(kBufCardless, 1);
  return 1;
}

bool CEnhanceMultiTaskingStateaX::bIsMultiTaskState() const { return bIsType(m_tState, '@', 'X'); }

bool CEnhanceMultiTaskingStateaX::bLookUpCardRead(const int32_t* state) {
  m_bHasCardRead = 0;
  const tStateRecord r = Record(*state);
  if (!bIsType(r, 'C', 'R')) return false;
  // Stores the card read state number, which CCardReaderStateCR::vLoad later reads back to load
  // that state.
  CEnhanceStateProc::GetInstance().vSetCardReadStateNum(*state);
  m_iCardScreen = r.value[2];
  m_bHasCardRead = 1;
  return true;
}

bool CEnhanceMultiTaskingStateaX::bLookUpInfoEntry(const int32_t* state) {
  m_bHasInfoEntry = 0;
  const tStateRecord r = Record(*state);
  if (!bIsType(r, '@', 'D')) return false;
  CEnhanceStateProc::GetInstance().vSetInfoEntryStateNum(*state);
  CEnhanceInfoEntryStateaD& entry = CEnhanceInfoEntryStateaD::GetInstance();
  // Loads the info entry state now to take its two screens.
  entry.vLoad();
  m_iInfoScreen1 = entry.m_iScreen1;
  m_iInfoScreen2 = entry.m_iScreen2;
  m_bHasInfoEntry = 1;
  return true;
}

// The @X state's own screen, when positive, replaces all others; otherwise the info screens and
// then the card read screen are shown in order.
void CEnhanceMultiTaskingStateaX::vShowScreens() {
  OScreen& screen = OScreen::GetInstance();
  if (m_iScreen > 0) {
    screen.iShowScreen(m_iScreen, -1, 0);
    return;
  }
  if (m_iInfoScreen1 > 0) {
    screen.iShowScreen(m_iInfoScreen1, -1, 0);
    if (m_iInfoScreen2 > 0) screen.iShowScreen(m_iInfoScreen2, -1, 0);
  }
  if (m_iCardScreen > 0) screen.iShowScreen(m_iCardScreen, -1, 0);
}

void CEnhanceMultiTaskingStateaX::vResume() {
  vLoad();
  if (!m_bHasInfoEntry) return;
  const int32_t one = 1;
  CEnhanceInfoEntryStateaD::GetInstance().bEnterState(&one, &one);
}

void CEnhanceMultiTaskingStateaX::vStop() {
  if (!m_bHasInfoEntry) return;
  const int32_t zero = 0;
  CEnhanceInfoEntryStateaD::GetInstance().vEndEntry(&zero);
}

// Gives 2 only when an info entry exists and its bZeroStateProcess returns true, otherwise 0.
int32_t CEnhanceMultiTaskingStateaX::iCheckStart() {
  return m_bHasInfoEntry && CEnhanceInfoEntryStateaD::GetInstance().bZeroStateProcess() ? 2 : 0;
}

// A non-zero go moves to the card read state stored by the lookup; the flag pointer goes to
// CCardReaderStateCR in both cases.
void CEnhanceMultiTaskingStateaX::vStart(const int32_t* go) {
  if (go && *go) vNext(CEnhanceStateProc::GetInstance().iGetCardReadStateNum());
  CCardReaderStateCR::GetInstance().vSetFromMultiTask(go);
}

// ---- SC 9X ----

CEnExSmartCardStateSC_9X& CEnExSmartCardStateSC_9X::GetInstance() {
  static CEnExSmartCardStateSC_9X* instance = new CEnExSmartCardStateSC_9X();
  return *instance;
}

// fromHost 1 with a reply takes the text and operation from the reply, with buffer 77 as target;
// otherwise the operation is field 1 of the current state's record.
void CEnExSmartCardStateSC_9X::vLoad(int32_t fromHost, const tTransReplyRecord* reply) {
  m_tState = Record(OInService::GetInstance().iGetCurrentState());
  m_iStateNum = 0;
  m_iOperation = 0;
  m_iHostBuffer = 0;
  m_bFromHost = 0;
  memset(m_acHostData, 0, sizeof m_acHostData);
  if (fromHost == 1 && reply) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(reply);
    memcpy(m_acHostData, bytes + kReplySmartText, kReplySmartTextSize);
    // Forces termination of the copied text, whatever the reply holds.
    m_acHostData[kReplySmartTextSize - 1] = 0;
    memcpy(&m_iOperation, bytes + kReplySmartOperation, sizeof m_iOperation);
    m_iHostBuffer = 77;
    m_bFromHost = 1;
  } else {
    m_iStateNum = CEnhanceStateProc::GetInstance().iGetStateNum();
    m_iOperation = m_tState.value[1];
  }
}

// Operations sent by the host exclude 97 and 99; any operation not allowed leaves through field
// 3's exit.
bool CEnExSmartCardStateSC_9X::bIsOperationAllowed() const {
  switch (m_iOperation) {
    case 10: case 11: case 90: case 95: return true;
    case 97: case 99: return !m_bFromHost;
    default: return false;
  }
}

void CEnExSmartCardStateSC_9X::vFlowProcess(int32_t fromHost, const tTransReplyRecord* reply) {
  vLoad(fromHost, reply);
  if (!bIsOperationAllowed()) {
    vNext(m_tState.value[3]);
    return;
  }
  const std::string name = CStateManager::sStateNumToName(m_iStateNum);
  g_oTrace.vPrint("STATE SC(9X-%d): %s\n", m_iOperation, name.c_str());
  g_oGeneric.vJournalMsg(4, "STATE SC(9X-%d): %s\n", m_iOperation, name.c_str());
  OInService& service = OInService::GetInstance();
  switch (m_iOperation) {
    case 10: service.iSCEmvProcess(); break;
    case 11: service.iSCEmvComplete(); break;
    case 90: vProcDataToChip(); break;
    case 95: vProcUpdateBufWithICCData(); break;
    case 97: vProcAppSelection(); break;
    case 99: vProcPowerUp(); break;
    default: break;
  }
}

// Builds the command as the buffer in two decimal digits, the group count in two hex digits, then
// each group of up to three decimal digits in two hex digits. For example, buffer 5 with "010255"
// gives "0502"+"0a"+"ff". Empty text still gives a header with count 00.
std::string CEnExSmartCardStateSC_9X::strChipCommand(int32_t buffer, const char* text) {
  const size_t length = text ? strlen(text) : 0;
  const size_t groups = (length + 2) / 3;
  // Each group is one byte and the count is one byte: anything else is no command.
  if (buffer < 0 || buffer > 99 || groups > 255) return std::string();
  char head[16];
  snprintf(head, sizeof head, "%02d%02x", buffer, static_cast<unsigned>(groups));
  std::string out = head;
  for (size_t g = 0; g < groups; ++g) {
    int value = 0;
    for (size_t i = g * 3; i < g * 3 + 3 && i < length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::string();
      value = value * 10 + (text[i] - '0');
    }
    if (value > 255) return std::string();
    char hex[8];
    snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(value));
    out += hex;
  }
  return out;
}

void CEnExSmartCardStateSC_9X::vProcDataToChip() {
  int32_t buffer = 0;
  std::string text;
  if (m_bFromHost) {
    buffer = m_iHostBuffer;
    text = m_acHostData;
  } else {
    buffer = m_tState.value[6];
    char data[1100] = {};
    OBufferMgr::GetInstance().vGetBufferStr(buffer, data);
    text = data;
  }
  const std::string command = strChipCommand(buffer, text.c_str());
  if (command.empty()) {
    g_oTrace.vPrintError("Operation %3d: buffer %d holds no chip data.\n", m_iOperation, buffer);
    vNext(m_tState.value[3]);
    return;
  }
  const int rc = OEMVHandler::GetInstance().pGetConvertIntf()->iSetTLV(command.c_str(), static_cast<int>(command.size()));
  if (rc != 0) g_oTrace.vPrintError("Operation %3d: iSetTLV failed, Ret:%d.\n", m_iOperation, rc);
  // Success of iSetTLV takes field 2's exit, and failure takes field 3's.
  vNext(m_tState.value[rc == 0 ? 2 : 3]);
}

void CEnExSmartCardStateSC_9X::vProcUpdateBufWithICCData() {
  std::string text;
  int32_t target = 0;
  if (m_bFromHost) {
    text = m_acHostData;
    target = 77;
  } else {
    // Field 5 value 2 takes track 2 from the chip through the EMV kernel instead of copying text.
    if (m_tState.value[5] == 2) {
      // Track 2 from the chip needs the EMV kernel.
      vProcChipTrack2();
      return;
    }
    target = m_tState.value[6];
  }
  if (text.empty()) {
    vNext(m_tState.value[3]);
    return;
  }
  OBufferMgr::GetInstance().vSetBufferStr(target, text.c_str());
  vNext(m_tState.value[2]);
}

void CEnExSmartCardStateSC_9X::vProcChipTrack2() {
  char track2[128] = {};
  const int rc = OEMVHandler::GetInstance().iGetTrack2Equivalent(track2, sizeof track2);
  if (rc != 0) {
    g_oTrace.vPrintError("Operation %3d: iGetTrack2Data failed, Ret:%d.\n", m_iOperation, rc);
    // A failed kernel read takes field 4's exit, which is kept apart from field 3's empty-text
    // exit.
    vNext(m_tState.value[4]);
    return;
  }
  std::string text = track2;
  // A non-zero field 7 wraps the track in ';' before and '?' after.
  if (!text.empty() && m_tState.value[7]) text = ";" + text + "?";
  if (text.empty()) {
    vNext(m_tState.value[3]);
    return;
  }
  OBufferMgr::GetInstance().vSetBufferStr(m_tState.value[6], text.c_str());
  vNext(m_tState.value[2]);
}

void CEnExSmartCardStateSC_9X::vProcPowerUp() {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  // Smart cards need a card reader and enhanced option 39.
  const bool supported = g_pCardReader && g_oConfiguration.m_aiHostOption[39] == 1;
  // Without chip support or a chip mark on the card, the state leaves by field 5.
  if (!supported || !OMagneticCard::GetInstance().bIsChipCard(1)) {
    g_oTrace.vPrintError("Not Smart Card\n");
    vNext(m_tState.value[5]);
    return;
  }
  // An already active chip goes to state 0 without being powered up again.
  if (emv.bIsChipActive()) {
    vNext(0);
    return;
  }
  tDevReturn ret[kDevReturnEntries];
  memset(ret, 0, sizeof ret);
  char atr[128] = {};
  unsigned length = sizeof atr;
  // length goes in as the capacity of atr.
  const int rc = g_pCardReader->iICCPressAndAct(atr, length, ret);
  if (rc != 0) {
    g_oTrace.vPrintError("CARDDEV->iICCPressAndAct:%d\\%d\n", rc, ret[0].iPhyCode);
    emv.vSetChipReadFlag(0);
    vNext(m_tState.value[5]);
    return;
  }
  // Only a chip that powered up counts as active.
  emv.vSetChipActiveFlag(1);
  emv.vSetEmvCardFlag(1);
  emv.vSetChipReadFlag(1);
  vNext(m_tState.value[2]);
}

void CEnExSmartCardStateSC_9X::vProcAppSelection() {
  OEMVConvertIntf& kernel = *OEMVHandler::GetInstance().pGetConvertIntf();
  const int op = m_tState.value[1];
  // The candidate list is built for a zero amount.
  static const char kAmount[] = "9F0206000000000000";
  // Subtracting 1 from sizeof leaves the terminator out of the TLV length.
  int rc = kernel.iSetTLV(kAmount, static_cast<int>(sizeof kAmount - 1));
  // Each kernel step runs only when the one before returned 0; failed names the first failing step
  // for the log, and any failure takes field 4's exit.
  if (rc == 0) rc = kernel.iEmvXBuildAppCandidates();
  const char* failed = rc != 0 ? "iEmvXBuildAppCandidates" : nullptr;
  if (!failed) {
    int first = 1;
    rc = kernel.iEmvXApplicationSelected(&first, 0);
    if (rc != 0) failed = "iEmvXApplicationSelected";
  }
  if (!failed && (rc = kernel.iEmvXApplicationInitialised()) != 0) failed = "iEmvXApplicationInitialised";
  if (!failed && (rc = kernel.iEmvXApplicationLoaded()) != 0) failed = "iEmvXApplicationLoaded";
  if (failed) {
    g_oTrace.vPrintError("Operation %3d: %s failed, Ret:%d.\n", op, failed, rc);
    vNext(m_tState.value[4]);
    return;
  }
  vNext(m_tState.value[2]);
}
