// The enhanced information entry state @D: digits into a buffer through a
// DDC format template and FDKs with next states of their own; with the PIN
// buffer as target a PIN entry on the encrypting PIN pad.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "DevReturn.h"
#include "Hardware/OAdditionalDevHandle.h"
#include "app/DeviceGlobals.h"
#include "app/OError.h"
#include "aux/OPicPoints.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/CDDCFormatTemplate.h"
#include "screen/OScreen.h"
#include "screen/OVoice.h"
#include "states/OInService.h"
#include "states/OKey.h"
#include "states/enhanced/CEnhanceStateProc.h"
#include "states/enhanced/CEnhanceStates.h"
#include "states/enhanced/EnhancedPin.h"
#include "trans/OProcFunction.h"
#include "trans/OTransaction.h"

namespace {

// Buffer numbers used with OBufferMgr. With kBufPin as the target buffer, vFlowProcess runs PIN
// entry on the pad instead of the info loop, and bEnterState does not clear that buffer.
constexpr int kBufPin = 64;
constexpr int kBufAmount = 65;
constexpr int kBufC = 67;
constexpr int kBufTrack2 = 89;
constexpr int kLightPinPad = 7;
// iField returns this value for any field the record does not hold, and vBuildKeySet offers a key
// only when its field differs from it.
constexpr int kNoState = CStateManager::kNoState;

// Only records the next state with OInService; each caller here returns or breaks right after
// calling it.
void vNext(int n) { OInService::GetInstance().vSetNextState(n); }

bool bIsNoState(int n) { return CStateManager::GetInstance().bIsNoState(n); }

void vLight(int state) {
  tDevReturn ret[kDevReturnEntries] = {};
  g_oGeneric.iSetLightStatus(kLightPinPad, state, ret);
}

// PIN entry and EPP key enabling both require keyboard type 2 and a set g_pEPPKey.
bool bHasEpp() { return g_oConfiguration.m_iKeyboardType == 2 && g_pEPPKey; }

}  // namespace

// Allocated once on first use and never deleted, so the instance outlives static destruction.
CEnhanceInfoEntryStateaD& CEnhanceInfoEntryStateaD::GetInstance() {
  static CEnhanceInfoEntryStateaD* instance = new CEnhanceInfoEntryStateaD();
  return *instance;
}

// Converts the timeout field. Values 0–255 are multiplied by 0.8 and truncated, so 50 becomes 40
// and 3 becomes 2. Values 900–931 go through CEnhanceStateProc::iConvertTimeout. 999 becomes -1,
// which vProcessPinEntry turns into 4294967295 seconds. Any other value gives 0.
int32_t CEnhanceInfoEntryStateaD::iConvertTime(int32_t value) {
  if (value >= 0 && value <= 255) return static_cast<int32_t>(value * 0.8);
  if (value >= 900 && value <= 931) return CEnhanceStateProc::iConvertTimeout(value);
  if (value == 999) return -1;
  return 0;
}

// Indices at or beyond fieldCount, or above 127, read as kNoState, so a short record leaves its
// trailing next states unset.
int32_t CEnhanceInfoEntryStateaD::iField(int n) const {
  return n < m_tState.fieldCount && n < 128 ? m_tState.value[n] : kNoState;
}

// Field layout: 0 and 1 are screens, 2 the more-time flag, 3 the timeout, 5 the timeout next
// state, 7 the template and 9 the target buffer. 10 is the full next state, 11 and 12 the FDK
// buffer and position. 13–16 and 18–21 are the next states for FDKs A–D and F–I, 17 cancel, 22
// enter, and 23 and 24 the K next state and mode. Fields 4, 6 and 8 are not read.
void CEnhanceInfoEntryStateaD::vLoad() {
  m_iStateNum = CEnhanceStateProc::GetInstance().iGetInfoEntryStateNum();
  m_tState = CStateManager::GetInstance().GetState(m_iStateNum);
  m_iScreen1 = iField(0);
  m_iScreen2 = iField(1);
  m_bMoreTime = iField(2);
  m_iTimeout = iConvertTime(iField(3));
  m_iTimeoutNextState = iField(5);
  m_iTemplate = iField(7);
  m_iTargetBuffer = iField(9);
  m_iFullNextState = iField(10);
  m_iFdkBuffer = iField(11);
  m_iFdkPosition = iField(12);
  for (int i = 0; i < 4; ++i) {
    m_aiFdkNextState[i] = iField(13 + i);
    m_aiFdkNextState2[i] = iField(18 + i);
  }
  m_iCancelNextState = iField(17);
  m_iEnterNextState = iField(22);
  m_iKNextState = iField(23);
  m_iKMode = iField(24);
  // The clear-to-cancel count restarts on every load.
  m_iClearCount = 0;
}

// Adds each key whose next-state field is set: an FDK letter, '!' for enter (field 22) or '%' for
// cancel (field 17). '@' is added when the K mode is set. A nonzero fdkOnly stops here. Otherwise
// a template adds digits, '+', '.', '$' and, if not already present, '@'. Example: only fields 13
// and 22 set, template 1 and K mode unset give "A!0123456789+.$@".
void CEnhanceInfoEntryStateaD::vBuildKeySet(std::string* keys, const int32_t* fdkOnly) {
  keys->clear();
  static const struct {
    int field;
    char key;
  } kFdks[] = {{13, 'A'}, {14, 'B'}, {15, 'C'}, {16, 'D'}, {18, 'F'}, {19, 'G'},
               {20, 'H'}, {21, 'I'}, {22, '!'}, {17, '%'}};
  for (const auto& fdk : kFdks)
    if (iField(fdk.field) != kNoState) *keys += fdk.key;
  if (m_iKMode != kNoState) *keys += '@';
  if (fdkOnly && *fdkOnly) return;
  if (m_iTemplate != 0) {
    *keys += "0123456789+.$";
    if (m_iKMode == kNoState) *keys += '@';
  }
}

// Returns 0 only when the EPP rejects the key set. It returns 1 otherwise, including when there is
// no EPP. A null started pointer counts as 0.
int32_t CEnhanceInfoEntryStateaD::bEnterState(const int32_t* started, const int32_t* fdkOnly) {
  vLoad();
  if (m_iTemplate != 0 && m_iTargetBuffer != kBufPin) OBufferMgr::GetInstance().vClearBuffer(m_iTargetBuffer);
  vBuildKeySet(&m_strKeys, fdkOnly);
  m_bEntryStarted = started ? *started : 0;
  if (bHasEpp()) {
    g_pEPPKey->vSetMode(6);
    // The pad receives at most 256 key characters.
    const int length = static_cast<int>(m_strKeys.size() > 256 ? 256 : m_strKeys.size());
    if (g_pEPPKey->iEnableKey(m_strKeys.c_str(), length) != 0) return 0;
  }
  return 1;
}

void CEnhanceInfoEntryStateaD::vShowScreens() {
  if (m_iScreen1 > 0) OScreen::GetInstance().iShowScreen(m_iScreen1, -1, 0);
  if (m_iScreen2 > 0) OScreen::GetInstance().iShowScreen(m_iScreen2, -1, 0);
}

// Selects m_iTemplate, writes a blank with the second argument 1 (iAddKey passes 0 for real keys),
// then redraws. This runs at the start of entry and on each clear in PIN entry.
void CEnhanceInfoEntryStateaD::vResetTemplate() {
  CDDCFormatTemplate& tpl = CDDCFormatTemplate::GetInstance();
  int selector = 9999;
  tpl.vSetTemplateNumber(selector, m_iTemplate);
  tpl.iFillInputData(' ', 1);
  tpl.vShowTextAtCurrentCursor();
}

// Emptiness is judged from the template's customer input, not from the target buffer.
bool CEnhanceInfoEntryStateaD::bEntryEmpty() { return CDDCFormatTemplate::GetInstance().strCustomerInputContent().empty(); }

// Any negative timeout is passed on as -1.0.
char CEnhanceInfoEntryStateaD::cReadKey(double seconds, const std::string& keys) {
  return OKey::cUserGetKey(seconds < 0 ? -1.0 : seconds, 0, keys.c_str(), 0);
}

// With the more-time flag, CEnhanceStateProc::vTimeOutState receives this state, the timeout next
// state and the cancel next state, and it decides what follows. If the current state then equals
// the timeout next state, '*' is stored in the FDK buffer.
void CEnhanceInfoEntryStateaD::vTimeOut() {
  if (m_bMoreTime) {
    int32_t self = m_iStateNum, timeout = m_iTimeoutNextState, cancel = m_iCancelNextState;
    CEnhanceStateProc::GetInstance().vTimeOutState(&self, &timeout, &cancel);
  } else {
    vNext(m_iTimeoutNextState);
  }
  if (OInService::GetInstance().iGetCurrentState() == m_iTimeoutNextState) vFillFuncKeyInBuffer("*");
}

// When a no-card transaction is under way, the PIN buffer is not cleared first. The light is
// switched off afterwards only when a template was used, which matches vLight(5) in
// vProcessInfoState.
void CEnhanceInfoEntryStateaD::vFlowProcess() {
  vLoad();
  if (m_iTargetBuffer == kBufPin) {
    if (!OBufferMgr::GetInstance().bIsDoingNoCard()) {
      g_oTrace.vPrint("GO INTO CLEAR PIN BUFFER");
      OBufferMgr::GetInstance().vClearBuffer(kBufPin);
    }
    vShowScreens();
    vProcessPinEntry();
    return;
  }
  vProcessInfoState();
  if (m_iTemplate != 0) vLight(0);
}

void CEnhanceInfoEntryStateaD::vProcessInfoState() {
  try {
    const int32_t zero = 0;
    // A zero fdkOnly keeps the digit keys in the set whenever a template is set.
    bEnterState(&zero, &zero);
    vShowScreens();
    vResetTemplate();
    if (m_iTemplate != 0) vLight(5);
    g_oTrace.vPrint("@D. WAIT FOR KEY ENTERED BY CUSTOMER.\n");
    const bool digits = m_iTemplate != 0;
    // With USERKEY Type 1, '+' adds three zeros and '.' adds two. Otherwise '+' adds two zeros and
    // '.' adds nothing.
    const int userKeyType = GetPrivateProfileIntA("USERKEY", "Type", 0, g_oConfiguration.m_szCommonConfigPath);
    for (;;) {
      const char key = cReadKey(m_iTimeout, m_strKeys);
      // Each key is first tried through the DDC FDK and control-key maps. If that ends the state,
      // the method returns; otherwise the switch handles the raw key.
      const char mapped = OEPPKey::cMapDdcControlKey(OEPPKey::cMapDdcFdk(key));
      if (iProcFuncKey(&mapped) == 1) return;
      switch (key) {
        case '%':
          OProcFunction::GetInstance().vSetCardRetainFlag('0');
          vEndEntry(&zero);
          vNext(m_iCancelNextState);
          return;
        case '!':
          // With a template, enter is ignored while nothing is typed, and the loop waits again.
          if (bEntryEmpty() && digits) break;
          vEndEntry(&zero);
          vNext(m_iEnterNextState);
          return;
        case '?':
          vTimeOut();
          return;
        case '@':
          break;
        default:
          // For the amount buffer, leading '0', '+' and '.' are dropped while the entry is empty.
          // With Type 0, typing 0, 5, + gives "500".
          if ((key == '0' || key == '+' || key == '.') && m_iTargetBuffer == kBufAmount && bEntryEmpty()) break;
          if (key == '+') {
            // iAddKey returns 1 only when the input filled and the full next state ended the
            // state.
            if (iAddKey('0', userKeyType == 1 ? 3 : 2, 0)) return;
          } else if (key == '.') {
            if (userKeyType == 1 && iAddKey('.', 2, 0)) return;
          } else if (key >= '0' && key <= '9') {
            if (iAddKey(key, 1, 0)) return;
          } else if (iProcFuncKey(&key) == 1) {
            return;
          }
          break;
      }
      // The exit request is checked once per key read, after the key has been handled.
      if (OInService::GetInstance().bIsExitRequested()) {
        vEndEntry(&zero);
        vNext(m_iCancelNextState);
        return;
      }
    }
  } catch (...) {
    g_oTrace.vPrintError("CEnhanceInfoEntryStateaD::vProcessInfoState...\n");
  }
}

int32_t CEnhanceInfoEntryStateaD::iGetFuncKeyNextState(const char* key) {
  const char k = key ? *key : 0;
  if (k == '!' || k == 'J') return m_iEnterNextState;
  if (k >= 'A' && k <= 'D') return m_aiFdkNextState[k - 'A'];
  if (k == 'E') return m_iCancelNextState;
  if (k >= 'F' && k <= 'I') return m_aiFdkNextState2[k - 'F'];
  if (k == 'K') return m_iKNextState;
  return CStateManager::kDefaultClose;
}

// Returns 1 when the key ended the state. Letters A–M are stored in the FDK buffer even when they
// end nothing. 'L' and 'M' bypass the offered check and close through kDefaultClose. A key leading
// to the enter state, other than 'E', is refused while template input is empty. Example: 'B' with
// field 14 equal to field 22 and nothing typed returns 0.
int32_t CEnhanceInfoEntryStateaD::iProcFuncKey(const char* key) {
  const char k = key ? *key : 0;
  if (k >= 'A' && k <= 'M') vFillFuncKeyInBuffer(key);
  if (!(k >= 'A' && k <= 'M') && k != '!') return 0;
  const bool digits = m_iTemplate != 0;
  const int32_t next = iGetFuncKeyNextState(key);
  // An FDK that is not offered ends nothing.
  if (k != 'L' && k != 'M' && bIsNoState(next)) return 0;
  if ((k == '!' || k == 'J' || (k != 'E' && next == m_iEnterNextState)) && digits && bEntryEmpty()) return 0;
  const int32_t zero = 0;
  vEndEntry(&zero);
  vNext(next);
  return 1;
}

// Writes the key up to times times, redrawing after each. Once the input is full, the remaining
// repeats are skipped: if a '+' asks for two zeros and the first one fills the input, the second
// is never written. The '+' end key is stored only when iEntryFull ended the state.
int32_t CEnhanceInfoEntryStateaD::iAddKey(char key, int32_t times, int32_t pinEntry) {
  CDDCFormatTemplate& tpl = CDDCFormatTemplate::GetInstance();
  for (int i = 0; i < times; ++i) {
    tpl.iFillInputData(key, 0);
    tpl.vShowTextAtCurrentCursor();
    if (tpl.bIsInputFull()) {
      if (!iEntryFull(pinEntry)) return 0;
      vFillFuncKeyInBuffer("+");
      return 1;
    }
  }
  return 0;
}

// Without a full next state the input stays as it is and entry goes on. In PIN entry, a failed
// block still returns 1 without setting the full next state; bExitStatePINEntry has set the cancel
// next state when the pad was present.
int32_t CEnhanceInfoEntryStateaD::iEntryFull(int32_t pinEntry) {
  if (m_iFullNextState == kNoState) {
    CDDCFormatTemplate::GetInstance().vShowTextAtCurrentCursor();
    return 0;
  }
  if (pinEntry) {
    if (!bExitStatePINEntry()) return 1;
  } else {
    const int32_t zero = 0;
    vEndEntry(&zero);
  }
  vNext(m_iFullNextState);
  return 1;
}

// The typed entry is copied to the target buffer only when started is 0 and the entry is not
// empty; every call in this file passes zero.
void CEnhanceInfoEntryStateaD::vEndEntry(const int32_t* started) {
  if (g_pEPPKey) g_pEPPKey->iStopKeyInput();
  m_bEntryStarted = started ? *started : 0;
  const std::string entry = CDDCFormatTemplate::GetInstance().strCustomerInputContent();
  if (!entry.empty() && m_bEntryStarted == 0) vFillNumericKeyInBuffer(entry.c_str());
  OScreen::GetInstance().iNotifyServerScreen(78);
}

// With position kNoState the key is appended at the buffer's current length. Otherwise the
// position is 1-based, so position 3 writes index 2.
void CEnhanceInfoEntryStateaD::vFillFuncKeyInBuffer(const char* key) {
  if (!key || m_iFdkBuffer == 0 || m_iFdkPosition <= 0) return;
  // The ending key never goes into the PIN or a track buffer.
  if (m_iFdkBuffer == kBufPin || (m_iFdkBuffer >= 88 && m_iFdkBuffer <= 92)) return;
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  const int position = m_iFdkPosition == kNoState ? buffers.iGetBufferLen(m_iFdkBuffer) : m_iFdkPosition - 1;
  buffers.vSetBufferAt(m_iFdkBuffer, position, *key);
}

// Without a template nothing is written. Otherwise the target buffer is cleared and refilled with
// strFillDollarBuffer's result for the typed text.
void CEnhanceInfoEntryStateaD::vFillNumericKeyInBuffer(const char* text) {
  if (m_iTargetBuffer == kBufPin) {
    g_oGeneric.vJournalMsg(4, "Enhance information @D of PIN entry not support!");
    return;
  }
  if (m_iTemplate == 0) return;
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  buffers.vClearBuffer(m_iTargetBuffer);
  buffers.vSetBufferStr(m_iTargetBuffer,
                        CDDCFormatTemplate::GetInstance().strFillDollarBuffer(m_iTargetBuffer, text).c_str());
}

// Offers only FDKs, with a one-second timeout, and returns 0 unless entry was started. A key that
// ends the state through iProcFuncKey begins a no-card transaction and returns 1. The card
// reader's intake is stopped and its return called, mode change 6 is requested, and the no-card
// flag is set. The configured card number goes into the track 2 buffer, and the entry is then
// ended.
int32_t CEnhanceInfoEntryStateaD::bZeroStateProcess() {
  m_iTimeout = 1;
  const int32_t fdkOnly = 1;
  vBuildKeySet(&m_strKeys, &fdkOnly);
  if (m_bEntryStarted == 0) return 0;
  const char key = cReadKey(1, m_strKeys);
  const char mapped = OEPPKey::cMapDdcControlKey(OEPPKey::cMapDdcFdk(key));
  if (iProcFuncKey(&mapped) != 1) return 0;
  g_oTrace.vPrint("No card transaction(key pressed) begin.\n");
  if (g_oConfiguration.m_iCardReaderType && g_pCardReader) {
    tDevReturn ret[kDevReturnEntries] = {};
    g_pCardReader->iStopIntakeCard(ret);
    g_pCardReader->iReturn(ret, 0);
  }
  g_oGeneric.vRequestModeChange(6);
  OBufferMgr::GetInstance().vSetDoingNoCard(true);
  g_oGeneric.vJournalMsg(18, "----> TRANSACTION START NOCARD\n");
  char number[64] = {};
  GetPrivateProfileStringA("IDC", "CardNumerForNoCard", "", number, sizeof number, g_oConfiguration.m_szCommonConfigPath);
  OBufferMgr::GetInstance().vSetBufferStr(kBufTrack2, number);
  const int32_t zero = 0;
  vEndEntry(&zero);
  return 1;
}

// Uppercases at most 16 characters and moves A–F down by 7, to the characters ':' through '?' that
// follow '9'. For example, "1a2F" becomes "1:2?". A null pointer gives an empty string.
std::string CEnhanceInfoEntryStateaD::strEncodePinBlock(const char* hex) {
  std::string out;
  for (const char* c = hex; c && *c && out.size() < 16; ++c) {
    char u = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    out += (u >= 'A' && u <= 'F') ? static_cast<char>(u - 7) : u;
  }
  return out;
}

// Always returns 1. On a built block the key's next state is taken. On a failed block, an FDK call
// (fdk 1) with an offered next state still moves there, replacing the cancel state set by
// bExitStatePINEntry.
int32_t CEnhanceInfoEntryStateaD::iProcPinFuncKey(const char* key, int32_t fdk) {
  const char k = key ? *key : 0;
  if (k >= 'A' && k <= 'M') vFillFuncKeyInBuffer(key);
  const int32_t next = iGetFuncKeyNextState(key);
  if (bExitStatePINEntry()) vNext(next);
  else if (fdk == 1 && !bIsNoState(next)) vNext(next);
  return 1;
}

void CEnhanceInfoEntryStateaD::vProcessPinEntry() {
  if (g_oConfiguration.m_aiHostOption[2] != 2) OVoice::GetInstance().vPlayPrompt(1);
  if (!bHasEpp()) {
    // Without the encrypting PIN pad there is no PIN entry: the session closes.
    vLight(0);
    g_oTrace.vPrintError("@D PIN ENTRY WITHOUT ENCRYPTING PIN PAD.\n");
    vNext(CStateManager::kDefaultClose);
    return;
  }
  OEPPKey& epp = *g_pEPPKey;
  vResetTemplate();
  const char pinpd = cFitPinBlockType();
  // Without its PIN key the PIN block would be formed under a stale key.
  if ((pinpd == '3' || pinpd == 'B') && iImportFitPinKey() != 0) {
    g_oGeneric.vJournalMsg(30, "PIN BLOCK FAILED\n");
    vNext(m_iCancelNextState);
    vLight(0);
    return;
  }
  std::string fdks;
  static const struct {
    int index;
    const char* name;
  } kNames[] = {{0, ",FDK2"}, {1, ",FDK4"}, {2, ",FDK6"}, {3, ",FDK8"},
                {4, ",FDK1"}, {5, ",FDK3"}, {6, ",FDK5"}, {7, ",FDK7"}};
  // Indices 0–3 (FDKs A–D) are named FDK2, FDK4, FDK6 and FDK8, and indices 4–7 (F–I) FDK1, FDK3,
  // FDK5 and FDK7. Only FDKs with a next state are listed.
  for (const auto& n : kNames) {
    const int32_t next = n.index < 4 ? m_aiFdkNextState[n.index] : m_aiFdkNextState2[n.index - 4];
    if (!bIsNoState(next)) fdks += n.name;
  }
  // The PIN pad appends them to the configured active FDKs.
  if (!g_oConfiguration.ActiveFDKs[0])
    while (!fdks.empty() && fdks.front() == ',') fdks.erase(0, 1);
  vLight(5);
  g_bEnterComplete = 0;
  m_iClearCount = 0;
  char enterKeys[64] = {}, clearKeys[64] = {}, cancelKeys[64] = {};
  const char* pinIni = g_oConfiguration.m_szPinKeyConfigPath;
  GetPrivateProfileStringA("INPUT_PIN", "FDKtoEnter", "", enterKeys, sizeof enterKeys, pinIni);
  GetPrivateProfileStringA("INPUT_PIN", "FDKtoClear", "", clearKeys, sizeof clearKeys, pinIni);
  GetPrivateProfileStringA("INPUT_PIN", "FDKtoCancel", "", cancelKeys, sizeof cancelKeys, pinIni);
  // With a value of 2 or more, that many clear presses with no digits typed cancel the entry. A
  // clear made after digits does not count, and each digit resets the count. Example: 3 means the
  // third clear on an empty entry cancels.
  const int clearToCancel = GetPrivateProfileIntA("INPUT_PIN", "CountForFDKClearToCancel", 0, pinIni);
  // The card's PIN lengths: of the FIT check, else of the idle state's card read.
  int minLength = g_oTransaction.iGetCardValue1() > 0 ? g_oTransaction.iGetCardValue1() : g_oGeneric.m_iMinPinLen;
  int maxLength = g_oTransaction.iGetCardValue2() > 0 ? g_oTransaction.iGetCardValue2() : g_oGeneric.m_iMaxPinLen;
  // Card values 2 and 20 become 4 and 12. A minimum above 12 also raises the maximum to it.
  if (minLength < 4) minLength = 4;
  if (maxLength <= 0 || maxLength > 12) maxLength = 12;
  if (maxLength < minLength) maxLength = minLength;
  int digits = 0;
  bool started = false;
  const double seconds = m_iTimeout < 0 ? 4294967295.0 : m_iTimeout;
  for (;;) {
    // When g_bEnterComplete is set, the entry finishes as if enter had been pressed.
    if (g_bEnterComplete) {
      g_oTrace.vPrint("PIN Digits Reach Max Len..\n");
      iProcPinFuncKey("!", 0);
      g_oTrace.vPrint("GET PINBLOCK RET TRUE..\n");
      break;
    }
    // The first read, and the first after a clear, passes 2; later reads pass 5.
    char key = epp.cGetPinKey(0, minLength, maxLength, seconds, 1, started ? 5 : 2, fdks.empty() ? nullptr : fdks.c_str());
    started = true;
    // A return of 1 counts as cancel. The configured FDK lists then remap keys to enter, clear or
    // cancel ahead of their own meaning.
    if (key == 1) key = '%';
    key = OEPPKey::cMapDdcFdk(key);
    if (key && strchr(enterKeys, key)) {
      key = '!';
    } else if (key && strchr(clearKeys, key)) {
      if (clearToCancel <= 1) {
        key = '@';
      } else if (digits == 0 && ++m_iClearCount >= clearToCancel) {
        key = '%';
      } else {
        key = '@';
      }
    } else if (key && strchr(cancelKeys, key)) {
      key = '%';
    }
    // An FDK without a next state, other than E, is ignored, and the pad is read again.
    if (key >= 'A' && key <= 'I' && key != 'E' && bIsNoState(iGetFuncKeyNextState(&key))) continue;
    // Cancel, from '%' or 4, stops input, sets the card retain flag to '0' and takes the cancel
    // next state.
    if (key == '%' || key == 4) {
      epp.iStopKeyInput();
      OProcFunction::GetInstance().vSetCardRetainFlag('0');
      vNext(m_iCancelNextState);
      break;
    }
    if (key == '!') {
      // Enter is ignored until the minimum PIN length is reached.
      if (digits < minLength) continue;
      iProcPinFuncKey("!", 0);
      break;
    }
    if (key >= 'A' && key <= 'I') {
      iProcPinFuncKey(&key, 1);
      break;
    }
    if (key == '?') {
      epp.iStopKeyInput();
      vTimeOut();
      break;
    }
    if (key == '@') {
      digits = 0;
      started = false;
      vResetTemplate();
      continue;
    }
    if (OInService::GetInstance().bIsExitRequested()) {
      epp.iStopKeyInput();
      vNext(m_iCancelNextState);
      break;
    }
    // Any other key counts as a digit and shows '*'. A full template then builds the block through
    // iEntryFull with pinEntry 1.
    ++digits;
    m_iClearCount = 0;
    if (iAddKey('*', 1, 1)) break;
  }
  vLight(0);
}

// Returns 1 with the encoded block in the PIN buffer. Otherwise it returns 0, having set the
// retain flag to '0' and the cancel next state, except when there is no EPP.
int32_t CEnhanceInfoEntryStateaD::bExitStatePINEntry() {
  if (!bHasEpp()) return 0;
  OEPPKey& epp = *g_pEPPKey;
  epp.cGetPinKey(0, 0, 0, 0, 0, 6, nullptr);
  epp.iStopKeyInput();
  vLight(0);
  char account[64] = {};
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  // No-card accounts come from buffer C, left-padded with zeros to 13 characters, so "12345"
  // becomes "0000000012345".
  if (buffers.bIsDoingNoCard() && g_oConfiguration.m_iNoCard) {
    char c[64] = {};
    buffers.vGetBufferStr(kBufC, c);
    if (strlen(c) <= 12) {
      g_oTrace.vPrint("Buffer C data less than 13 digits\n");
      snprintf(account, sizeof account, "%s%s", std::string(13 - strlen(c), '0').c_str(), c);
    } else {
      snprintf(account, sizeof account, "%s", c);
    }
  } else {
    g_oTransaction.iGetPAN(account);
  }
  // The check digit goes into the PIN block only with the full-account flag.
  const size_t length = strlen(account);
  if (length && !g_oConfiguration.PANwithCHKDigit) account[length - 1] = 0;
  // Format '1' when the ZEP setting pinblock is 0, else '5'.
  const char format = GetPrivateProfileIntA("encryption", "pinblock", 0, g_oConfiguration.m_szZEPConfigPath) == 0 ? '1' : '5';
  // Types 0, 4, 8 and C use W01. Types 2 and A use MK1 only with GetPinBlockWithMasterKey,
  // otherwise W01. Types 3 and B use W02. Any other type builds no block and fails with rc 1.
  const char digit = cFitPinBlockType();
  const char* key = nullptr;
  if (digit == '0' || digit == '4' || digit == '8' || digit == 'C') key = "W01";
  else if (digit == '2' || digit == 'A') key = g_oConfiguration.GetPinBlockWithMasterKey ? "MK1" : "W01";
  else if (digit == '3' || digit == 'B') key = "W02";
  char block[64] = {};
  tDevReturn ret[kDevReturnEntries] = {};
  int rc = key ? epp.iGetPinBlock(key, format, 0x0F, account, block, ret) : 1;
  // The account is wiped as soon as the block call returns.
  memset(account, 0, sizeof account);
  bool cryptFailed = false;
  if (rc == 0 && strcmp(key, "W01") != 0) {
    // A block under MK1 or W02 travels under W01.
    unsigned char bytes[8] = {}, out[16] = {};
    // The 16 hex characters are parsed into 8 bytes, stopping early at the end of the string.
    for (int i = 0; i < 8 && block[2 * i]; ++i) {
      unsigned v = 0;
      sscanf(block + 2 * i, "%2x", &v);
      bytes[i] = static_cast<unsigned char>(v);
    }
    int outLength = 0;
    const int crypt = epp.iCryptData("W01", 1, bytes, 8, out, &outLength, ret);
    memset(bytes, 0, sizeof bytes);
    if (crypt == 0 && outLength >= 8) {
      // Size 3 leaves room for two digits and a terminator; each write overwrites the previous
      // terminator, so the block ends as 16 characters.
      for (int i = 0; i < 8; ++i) snprintf(block + 2 * i, 3, "%02X", out[i]);
    } else {
      cryptFailed = true;
      rc = crypt ? crypt : 1;
    }
    memset(out, 0, sizeof out);
  }
  // A call that succeeds but returns a block of any length other than 16 is handled as a failure.
  const bool malformed = rc == 0 && strlen(block) != 16;
  if (rc != 0 || malformed) {
    memset(block, 0, sizeof block);
    // A failed re-encryption is no count of wrong PINs.
    if (cryptFailed || malformed)
      g_oGeneric.vJournalMsg(30, "PIN BLOCK FAILED\n");
    else if (!OAdditionalDevHandle::GetInstance().iGetRearSetState())
      g_oGeneric.vJournalMsg(30, "MAX NO. OF INCORRECT PIN ENTRIES REACHED\n");
    OProcFunction::GetInstance().vSetCardRetainFlag('0');
    vNext(m_iCancelNextState);
    g_oError.vLogDevReturn(ret);
    return 0;
  }
  // EP later copies this buffer and accepts only a 16-character value.
  buffers.vClearBuffer(kBufPin);
  buffers.vSetBufferStr(kBufPin, strEncodePinBlock(block).c_str());
  memset(block, 0, sizeof block);
  vCameraEvent("PIN ENTERED", 2);
  g_oGeneric.vJournalMsg(30, "PIN ENTERED\n");
  OProcFunction::GetInstance().vSetCardRetainFlag('0');
  return 1;
}
