/*
 * Runs the PIN-and-language state (type 42): it loads the state and its check state, sets length
 * limits and the PIN key, reads digits through the PIN pad, and turns the PIN block into text for
 * a remote check. m_aiState keeps the first eight fields of the state, and m_aiCheck keeps eight
 * fields of the check state named by m_aiState[3]. vprocStateType42 chains SetState,
 * bResetEntryData, SetPinCheckState, PrepareInputKey, SetValidStringByMask and key entry, and a
 * failing step stops the chain with m_iNextState already chosen. An FDK pressed instead of a PIN
 * writes an operation code and language base from the tables named by m_aiState[4] and
 * m_aiState[7]. The chosen next state is always handed to OInService at the end.
 */
#include "states/enhanced/CPinAndSetlanguage.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "DevReturn.h"
#include "app/DeviceGlobals.h"
#include "app/OError.h"
#include "aux/OPicPoints.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "screen/OVoice.h"
#include "states/OInService.h"
#include "states/OPIN.h"
#include "trans/OProcFunction.h"
#include "trans/OTransaction.h"
#include "trans/TransUtil.h"
#include "states/enhanced/EnhancedPin.h"

namespace {

constexpr int kBufOperation = 8892;
constexpr int kBufFdkKey = 8903;
constexpr int kBufPin = 64;
constexpr int kLightPinPad = 7;

bool bNoState(int32_t n) { return CStateManager::GetInstance().bIsNoState(n); }

void vLight(int state) {
  tDevReturn ret[kDevReturnEntries] = {};
  g_oGeneric.iSetLightStatus(kLightPinPad, state, ret);
}

}  // namespace

CPinAndSetlanguage& CPinAndSetlanguage::GetInstance() {
  static CPinAndSetlanguage* instance = new CPinAndSetlanguage();
  return *instance;
}

// Maps slots 0 to 7 to key letters, skipping 'E', so slot 4 gives 'F'. Masking with 7 wraps
// out-of-range slots.
char CPinAndSetlanguage::cSlotKey(int slot) { return "ABCDFGHI"[slot & 7]; }

int CPinAndSetlanguage::iSlotBit(int slot) {
  // Under DDC the upper four slots map to bits in reverse order (slot 4 to bit 7, slot 7 to bit
  // 4). Otherwise the bit equals the slot.
  static const int ddc[8] = {0, 1, 2, 3, 7, 6, 5, 4};
  return g_oConfiguration.bIsDDC() ? ddc[slot & 7] : slot & 7;
}

const char* CPinAndSetlanguage::pszSlotKeyName(int slot) {
  // The two dialects agree on slots 0 to 3 and differ on 4 to 7. For example, slot 4 is "FDK7"
  // outside DDC and "FDK1" under DDC.
  static const char* hlx[8] = {"FDK2", "FDK4", "FDK6", "FDK8", "FDK7", "FDK5", "FDK3", "FDK1"};
  static const char* ddc[8] = {"FDK2", "FDK4", "FDK6", "FDK8", "FDK1", "FDK3", "FDK5", "FDK7"};
  return (g_oConfiguration.bIsDDC() ? ddc : hlx)[slot & 7];
}

char CPinAndSetlanguage::cPinBlockType() const { return cFitPinBlockType(); }

void CPinAndSetlanguage::vShowPinScreen() { OScreen::GetInstance().iShowScreen(m_aiState[0], -1, 0); }

int CPinAndSetlanguage::SetState(int32_t stateNumber) {
  // A no-state number returns 0 and keeps the previous record and fields.
  if (bNoState(stateNumber)) return 0;
  m_tState = CStateManager::GetInstance().GetState(stateNumber);
  for (int i = 0; i < 8; ++i) m_aiState[i] = m_tState.value[i];
  return 1;
}

int CPinAndSetlanguage::bResetEntryData() {
  m_bTimeoutOn = 0;
  vWipeMemory(m_acPinBlock, sizeof m_acPinBlock);
  m_iPinBlockLen = 0;
  m_iClearCount = 0;
  memset(m_szValidFdks, 0, sizeof m_szValidFdks);
  m_strExtraFdks.clear();
  // Restores the configured FDK lists, so keys added for an earlier state do not carry over.
  snprintf(g_oConfiguration.m_szExtActiveFDKs, sizeof g_oConfiguration.m_szExtActiveFDKs, "%s",
           g_oConfiguration.ActiveFDKs);
  snprintf(g_oConfiguration.m_szExtTerminateFDKs, sizeof g_oConfiguration.m_szExtTerminateFDKs, "%s",
           g_oConfiguration.TerminateFDKs);
  g_oConfiguration.m_iExtPinKeysInUse = 0;
  // Positive card values take precedence over the generic PIN length limits.
  m_iMinPinLen = g_oTransaction.iGetCardValue1() > 0 ? g_oTransaction.iGetCardValue1() : g_oGeneric.m_iMinPinLen;
  m_iMaxPinLen = g_oTransaction.iGetCardValue2() > 0 ? g_oTransaction.iGetCardValue2() : g_oGeneric.m_iMaxPinLen;
  m_iNextState = m_aiState[2];
  // m_aiState[2] is the cancel and failure exit, and m_aiState[1] is the time-out exit. A missing
  // one copies the other, so [1]=100 with [2] unset sets both to 100. If both are missing, both
  // stay missing.
  if (bNoState(m_aiState[2])) m_iNextState = m_aiState[2] = m_aiState[1];
  if (bNoState(m_aiState[1])) m_aiState[1] = m_aiState[2];
  return 1;
}

int CPinAndSetlanguage::SetPinCheckState() {
  if (bNoState(m_aiState[3])) {
    m_iNextState = m_aiState[2];
    g_oTrace.vPrint("CPinAndSetlanguage::SetPinCheckState Error ExternNextState(%d)", m_iNextState);
    return 0;
  }
  const tStateRecord check = CStateManager::GetInstance().GetState(m_aiState[3]);
  for (int i = 0; i < 8; ++i) m_aiCheck[i] = check.value[i];
  // Only check fields 0 to 4 are exits that fall back to m_aiState[2]. Field 5 (the try count) and
  // field 7 (the default FDK mask) are kept as read.
  for (int i = 0; i < 5; ++i)
    if (bNoState(m_aiCheck[i])) m_aiCheck[i] = m_aiState[2];
  return 1;
}

int CPinAndSetlanguage::iLoadPinKey() {
  const char type = cPinBlockType();
  // Only PIN block types '3' and 'B' import a key. Any other type returns 0 and entry goes ahead.
  if (type != '3' && type != 'B') return 0;
  return iImportFitPinKey();
}

int CPinAndSetlanguage::PrepareInputKey() {
  // Without its PIN key the PIN block would be formed under a stale key.
  if (iLoadPinKey() != 0) {
    iExitOnCryptFailure(nullptr);
    return 0;
  }
  if (m_iMinPinLen > m_iMaxPinLen) {
    // m_aiCheck[2] is also the exit when all tries are used up.
    m_iNextState = m_aiCheck[2];
    g_oTrace.vPrint("CPinAndSetlanguage::PrepareInputKey(Error MinPINLen(%d)>MaxPINLen(%d)", m_iMinPinLen, m_iMaxPinLen);
    return 0;
  }
  // Time-outs are enabled only when a time-out exit exists after the fallbacks in bResetEntryData.
  m_bTimeoutOn = bNoState(m_aiState[1]) ? 0 : 1;
  vLight(5);
  vShowPinScreen();
  if (g_oConfiguration.m_aiHostOption[2] != 2) OVoice::GetInstance().vPlayPrompt(1);
  return 1;
}

void CPinAndSetlanguage::SetValidStringByMask() {
  const tStateRecord fdk = CStateManager::GetInstance().GetState(m_aiState[4]);
  memset(m_szValidFdks, 0, sizeof m_szValidFdks);
  m_strExtraFdks.clear();
  size_t n = 0;
  for (int slot = 0; slot < 8; ++slot) {
    // A slot is offered only when its mapped bit is set in m_aiState[6] and the FDK table holds a
    // state for it. For example, under DDC, mask 0x80 enables slot 4: key 'F', named "FDK1".
    if (!(m_aiState[6] & (1 << iSlotBit(slot))) || bNoState(fdk.value[slot])) continue;
    m_szValidFdks[n++] = cSlotKey(slot);
    g_oConfiguration.bAddExtendedPinKey(pszSlotKeyName(slot));
    m_strExtraFdks += std::string(",") + pszSlotKeyName(slot);
  }
  g_oTrace.vPrint("CPinAndSetlanguage::SetValidStringByMask  ValidString(%s)PinActiveFDKs(%s)TerminateFDK(%s)",
                  m_szValidFdks, g_oConfiguration.m_szExtActiveFDKs, g_oConfiguration.m_szExtTerminateFDKs);
  g_oTrace.vPrint("confing set FDKtoClear keys:(%s),FDKtoEnter keys(%s)", g_oConfiguration.FDKtoClear,
                  g_oConfiguration.FDKtoEnter);
}

int CPinAndSetlanguage::iCheckKey(int32_t count, int32_t minLen, char key) {
  // With a cancel count of 1 or less, a clear press only returns 3. Otherwise presses are counted
  // only while no digit is entered, and a press after digits resets the count. With a count of 3,
  // two empty presses return 3 and the third returns 1 (cancel).
  if (key && strchr(g_oConfiguration.FDKtoClear, key)) {
    if (g_oConfiguration.CountForFDKClearToCancel <= 1) return 3;
    m_iClearCount = count == 0 ? m_iClearCount + 1 : 0;
    return m_iClearCount >= g_oConfiguration.CountForFDKClearToCancel ? 1 : 3;
  }
  const bool enter = key == '!' || (key && strchr(g_oConfiguration.FDKtoEnter, key));
  // Enter with 1 to minLen-1 digits returns 21. Enter with no digits falls through.
  if (enter && count > 0 && count < minLen) return 21;
  return 0;
}

int CPinAndSetlanguage::iGetPINExt(char* pin, int32_t maxLen, int32_t minLen, uint8_t timeoutOn) {
  g_bEnterComplete = 0;
  OEPPKey& epp = *g_pEPPKey;
  int timer0 = g_oConfiguration.iGetTimer(0);
  // Without a time-out the wait is 4294967295 seconds.
  const double seconds = timeoutOn ? timer0 : 4294967295.0;
  const char echoChar = g_oConfiguration.InputPinShowChar[0] ? g_oConfiguration.InputPinShowChar[0] : '*';
  std::string echo;
  int count = 0;
  // The PIN pad's own key names for the active FDKs of this state.
  const std::string extra =
      g_oConfiguration.ActiveFDKs[0] ? m_strExtraFdks : (m_strExtraFdks.empty() ? "" : m_strExtraFdks.substr(1));
  for (;;) {
    // g_bEnterComplete is cleared on entry, so the loop ends only on maxLen digits, or on minLen
    // digits once that flag is set during entry.
    if (count >= maxLen || (g_bEnterComplete && count >= minLen)) break;
    const char key =
        epp.cGetPinKey(0, minLen, maxLen, seconds, 1, count == 0 ? 2 : 5, extra.empty() ? nullptr : extra.c_str());
    // Returns 1 cancel, 2 time-out, 3 clear, 21 short entry, 33 ended by enter, an FDK's letter,
    // or 0 when full. '%' and code 4 also cancel after one more pad call.
    if (key == 1) return 1;
    if (key == '%' || key == 4) {
      epp.cGetPinKey(0, minLen, maxLen, timer0, 1, 6, nullptr);
      return 1;
    }
    if (key == '?') return 2;
    if (key == '@') return 3;
    const int check = iCheckKey(count, minLen, key);
    if (check == 1 || check == 3 || check == 21) return check;
    if (key == '!' || (key && strchr(m_szValidFdks, key))) {
      pin[count] = 0;
      g_oTrace.vPrint("l_cKeyInput=%c, g_oConfiguration.m_szFDKtoEnter=%s\n", key, g_oConfiguration.FDKtoEnter);
      const bool enter = key == '!' || strchr(g_oConfiguration.FDKtoEnter, key);
      // With enough digits and an enter key the result is 33. Otherwise the key's own character
      // code is returned; for example 'A' gives 65.
      return count >= minLen && enter ? 33 : key;
    }
    // Other non-digit keys are ignored and do not count.
    if (key < '0' || key > '9') continue;
    echo += echoChar;
    OScreen::GetInstance().iShowDynamicText(echo.c_str(), nullptr, 0, 0, 0);
    // The PIN pad gives no clear digits: the entry holds the echo character.
    pin[count++] = echoChar;
    pin[count] = 0;
    g_oTrace.vPrint("EPP: i=%d, l_cKeyInput=%c, p_bTimeout=%d, p_iMinLen=%d, p_iMaxLen=%d, l_iTimeOut0=%d, p_pcPIN=%s", count,
                    echoChar, timeoutOn, minLen, maxLen, timer0, echo.c_str());
  }
  g_oTrace.vPrint("i=%d, p_iMinLen=%d, p_iMaxLen=%d, g_iPinEnterComplete=%d, l_cKeyInput=%c", count, minLen, maxLen,
                  static_cast<int>(g_bEnterComplete), echoChar);
  tDevReturn ret[kDevReturnEntries] = {};
  // Data entry is ended here only on the length path. Early returns leave it to the caller.
  epp.iEndDataEntry(ret);
  pin[count] = 0;
  return 0;
}

int CPinAndSetlanguage::GetCheckPINkeys(int32_t* tries) {
  g_oTrace.vPrint("CPinAndSetlanguage::GetCheckPINkeys(iCount(%d) ,max_%d ,min_%d,timeout%d)\n", *tries, m_iMaxPinLen,
                  m_iMinPinLen, m_bTimeoutOn);
  char pin[64] = {};
  const int result = iGetPINExt(pin, m_iMaxPinLen, m_iMinPinLen, m_bTimeoutOn);
  g_oTrace.vPrint("CPinAndSetlanguage::GetCheckPINkeys  keyReturn(%d)\n", result);
  // Returns 0 to leave with m_iNextState set, 2 to re-prompt, and 1 when a PIN was entered.
  switch (result) {
    case 1:
      g_oTrace.vPrint("CPinAndSetlanguage::GetCheckPINkeys CANCEL  keyReturn(%d)\n", result);
      OProcFunction::GetInstance().vSetCardRetainFlag('0');
      m_iNextState = m_aiState[2];
      vLight(0);
      return 0;
    case 2: {
      g_oTrace.vPrint("CPinAndSetlanguage::GetCheckPINkeys TIMEOUT_KEY\n keyReturn(%d)\n", result);
      OInService& service = OInService::GetInstance();
      // 'A' at the more-time prompt resumes entry on the same try.
      if (service.iProcTimeOutState(m_tState) == 'A') {
        vShowPinScreen();
        return 2;
      }
      vLight(0);
      m_iNextState = m_aiState[1];
      g_oTrace.vPrint("CPinAndSetlanguage::GetCheckPINkeys TIMEOUT_KEY\n keyReturn(%d),nextstate(%03d)\n", result,
                      m_iNextState);
      return 0;
    }
    case 3:
      // The caller adds one for a result of 2, so a clear uses no try.
      --*tries;
      vShowPinScreen();
      return 2;
    case 21:
      g_oTrace.vPrint("CPinAndSetlanguage::GetCheckPINkeys PINLENINCORRECT\n keyReturn(%d)\n", result);
      vShowPinScreen();
      return 2;
    default:
      break;
  }
  // Codes above 33 that are valid FDK letters ('A' through 'I' are 65 to 73) mean an FDK
  // selection. 0 and 33 mean a PIN.
  if (result > 33 && strchr(m_szValidFdks, static_cast<char>(result))) {
    g_oTrace.vPrint("CPinAndSetlanguage::GetCheckPINkeys \n l_acGetPIN(%d)(%s)\n", static_cast<int>(strlen(pin)), pin);
    // m_aiCheck[0] is the exit taken when an FDK is chosen without a PIN.
    m_iNextState = m_aiCheck[0];
    vProcFDKKey(static_cast<char>(result));
    g_oTrace.vPrint("FDK PRESSED, EXIT NO PIN ENTRY .\n");
    return 0;
  }
  g_oTrace.vPrint("CPinAndSetlanguage::GetCheckPINkeys \n l_acGetPIN(%s)\n", pin);
  // A PIN entry can still apply a default FDK choice from check field 7.
  bApplyDefaultFDK();
  OPIN::GetInstance().vSetPinText(pin);
  return 1;
}

void CPinAndSetlanguage::vProcFDKKey(char key) {
  const char* at = strchr("ABCDFGHI", key);
  // The zero key is tested because strchr would find the terminator for it.
  if (!at || !key) return;
  vApplyFDKSelection(static_cast<int32_t>(at - "ABCDFGHI"), key);
  const char text[2] = {key, 0};
  OBufferMgr::GetInstance().vSetBufferStr(kBufFdkKey, text);
}

void CPinAndSetlanguage::vApplyFDKSelection(int32_t slot, char key) {
  // Without an FDK table, the key letter itself goes to position m_aiState[5], but only when that
  // position is 0 to 255. With a table, the slot's entry is an operation code and m_aiState[5]
  // holds three positions.
  if (bNoState(m_aiState[4])) {
    if (m_aiState[5] >= 0 && m_aiState[5] <= 255) OBufferMgr::GetInstance().vSetBufferAt(kBufOperation, m_aiState[5], key);
  } else {
    const tStateRecord fdk = CStateManager::GetInstance().GetState(m_aiState[4]);
    vSetOperationCode(fdk.value[slot], m_aiState[5]);
  }
  // A language table number of 0 is treated like no state.
  if (!bNoState(m_aiState[7]) && m_aiState[7] != 0) {
    const tStateRecord language = CStateManager::GetInstance().GetState(m_aiState[7]);
    iSetLanguageBase(language.value[slot]);
  }
}

void CPinAndSetlanguage::vSetOperationCode(int32_t code, int32_t positions) {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  // The positions are three decimal digits, so 123 gives positions 1, 2 and 3. For code 205, 'B'
  // goes to position 1, the zero digit is skipped, and 'E' goes to position 3.
  const int p[3] = {(positions / 100) % 10, (positions / 10) % 10, positions % 10};
  if (code <= 10000) {
    const int d[3] = {(code / 100) % 10, (code % 100) / 10, code % 10};
    for (int i = 0; i < 3; ++i)
      if (d[i]) buffers.vSetBufferAt(kBufOperation, p[i], static_cast<char>('@' + d[i]));
    return;
  }
  // Codes above 10000 use the state name instead. Its first three characters are written, except
  // '@' and space.
  const std::string name = CStateManager::sStateNumToName(code);
  for (int i = 0; i < 3 && i < static_cast<int>(name.size()); ++i)
    if (name[i] != '@' && name[i] != ' ') buffers.vSetBufferAt(kBufOperation, p[i], name[i]);
  char op[1100] = {};
  buffers.vGetBufferStr(kBufOperation, op);
  g_oTrace.vPrint("#%s #\n", op);
}

int CPinAndSetlanguage::iSetLanguageBase(int32_t code) {
  // Under HLX, codes 1 to 9 scale by 1000, so 3 gives 3000. Any other code passes unchanged.
  const int base = g_oConfiguration.bIsHLX() && code >= 1 && code <= 9 ? code * 1000 : code;
  g_oGeneric.vSetLanguageBase(base);
  OBufferMgr::GetInstance().vSetLanguageBase(base);
  return base;
}

int CPinAndSetlanguage::bApplyDefaultFDK() {
  const int mask = m_aiCheck[7] & 0xFF;
  // The low byte must have exactly one bit set, because mask & (mask-1) clears the lowest set bit.
  // For example, 0x04 gives raw slot 2 and key 'C', with no iSlotBit mapping.
  if (!mask || (mask & (mask - 1))) return 0;
  int slot = 0;
  while (!(mask & (1 << slot))) ++slot;
  vApplyFDKSelection(slot, cSlotKey(slot));
  return 1;
}

int CPinAndSetlanguage::iGetPinBlockEPP() {
  m_iPinBlockLen = 16;
  vWipeMemory(m_acPinBlock, sizeof m_acPinBlock);
  char account[64] = {};
  g_oTransaction.iGetPAN(account);
  // Format '1' is used when the pinblock setting is 0 or absent, and '5' otherwise.
  const char format =
      GetPrivateProfileIntA("encryption", "pinblock", 0, g_oConfiguration.m_szZEPConfigPath) == 0 ? '1' : '5';
  const char type = cPinBlockType();
  const char* key = nullptr;
  if (type == '0' || type == '4' || type == '8' || type == 'C') key = "W01";
  else if (type == '2' || type == 'A') key = "MK1";
  else if (type == '3' || type == 'B') key = "W02";
  // An unlisted PIN block type has no key and fails with 1.
  if (!key) return 1;
  tDevReturn ret[kDevReturnEntries] = {};
  char block[64] = {};
  const int rc = g_pEPPKey->iGetPinBlock(key, format, 0x0F, account, block, ret);
  vWipeMemory(account, sizeof account);
  if (rc != 0) return rc;
  unsigned char bytes[8] = {};
  // Hex pairs are decoded until 8 bytes or the end of the text. A short reply leaves the remaining
  // bytes zero.
  for (int i = 0; i < 8 && block[2 * i]; ++i) {
    unsigned v = 0;
    sscanf(block + 2 * i, "%2x", &v);
    bytes[i] = static_cast<unsigned char>(v);
  }
  vWipeMemory(block, sizeof block);
  memcpy(m_acPinBlock, bytes, 8);
  m_iPinBlockLen = 8;
  // A block made under MK1 or W02 is passed once more through iCryptData with key W01 before it is
  // kept.
  if (strcmp(key, "W01") != 0) {
    unsigned char out[32] = {};
    int outLength = 0;
    // A failed re-encryption is a failed PIN block: the block is not under W01.
    const int crypt = g_pEPPKey->iCryptData("W01", 1, bytes, 8, out, &outLength, ret);
    // Returns the device code, or 1 when the call succeeded but produced fewer than 8 bytes.
    if (crypt != 0 || outLength < 8) return crypt ? crypt : 1;
    memcpy(m_acPinBlock, out, 8);
  }
  vWipeMemory(bytes, sizeof bytes);
  return 0;
}

void CPinAndSetlanguage::vPinBlockToText() {
  char text[17] = {};
  for (int i = 0; i < 8; ++i) {
    const unsigned char b = static_cast<unsigned char>(m_acPinBlock[i]);
    // Each nibble becomes 0x30 plus its value, so 10 to 15 become ':' to '?'. For example, byte
    // 0x3A gives "3:".
    text[2 * i] = static_cast<char>(0x30 + (b >> 4));
    text[2 * i + 1] = static_cast<char>(0x30 + (b & 0x0F));
  }
  vWipeMemory(m_acPinBlock, sizeof m_acPinBlock);
  memcpy(m_acPinBlock, text, 17);
  m_iPinBlockLen = 8;
}

void CPinAndSetlanguage::SetPinRemoteCheck() {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  buffers.vClearBuffer(kBufPin);
  buffers.vSetBufferStr(kBufPin, m_acPinBlock);
  OProcFunction::GetInstance().vSetCardRetainFlag('0');
  // m_aiCheck[4] is the exit that carries the PIN to the remote check.
  m_iNextState = m_aiCheck[4];
  OInService& service = OInService::GetInstance();
  snprintf(service.m_szPinBlock, sizeof service.m_szPinBlock, "%s", m_acPinBlock);
}

void CPinAndSetlanguage::vRecordPinEntered() {
  vCameraEvent("PIN ENTERED", 2);
  g_oGeneric.vJournalMsg(30, "PIN ENTERED\n");
}

int CPinAndSetlanguage::iExitOnCryptFailure(const tDevReturn* result) {
  OProcFunction::GetInstance().vSetCardRetainFlag('0');
  // A PIN pad failure, not a count of wrong PINs.
  g_oGeneric.vJournalMsg(30, "PIN BLOCK FAILED\n");
  m_iNextState = m_aiState[2];
  if (result) g_oError.vLogDevReturn(result);
  g_oTrace.vPrintError("CRYPTDATA FAILED, EXIT PIN ENTRY STATE.\n");
  return 0;
}

int CPinAndSetlanguage::EppKeyInputEntery() {
  g_oTrace.vPrint("CPinAndSetlanguage::EppKeyInputEntery LCMaxRetries(%d)\n", m_aiCheck[5]);
  int32_t tries = 0;
  // m_aiCheck[5] is the try limit. With a limit of 0 the loop never runs and the exhausted-tries
  // exit is taken below.
  while (tries < m_aiCheck[5]) {
    const int got = GetCheckPINkeys(&tries);
    if (got == 0) {
      tDevReturn ret[kDevReturnEntries] = {};
      g_pEPPKey->iEndDataEntry(ret);
      return 0;
    }
    if (got == 2) {
      // Re-prompts count as tries, except a clear, which GetCheckPINkeys has already offset.
      ++tries;
      continue;
    }
    vLight(0);
    const int rc = iGetPinBlockEPP();
    if (rc != 0) {
      tDevReturn ret[kDevReturnEntries] = {};
      // The device code is carried in the return entry so that iExitOnCryptFailure logs it.
      ret[0].iLogicCode = rc;
      iExitOnCryptFailure(ret);
      return 0;
    }
    m_iPinBlockLen = 8;
    vPinBlockToText();
    break;
  }
  vRecordPinEntered();
  // Reached only by using up the tries, since a PIN breaks out with tries below the limit.
  if (tries == m_aiCheck[5]) {
    m_iNextState = m_aiCheck[2];
    return 0;
  }
  return 1;
}

void CPinAndSetlanguage::vprocStateType42(int32_t stateNumber) {
  if (!SetState(stateNumber)) {
    m_iNextState = 0;
    g_oTrace.vPrint("CPinAndSetlanguage::SetState Error Sate(%d)", stateNumber);
  } else if (bResetEntryData() && SetPinCheckState() && PrepareInputKey()) {
    SetValidStringByMask();
    int entered = 0;
    // The PIN pad routine runs only for keyboard type 2 with a PIN pad object present; otherwise
    // CommonKeyInputEntery runs.
    const bool epp = g_oConfiguration.m_iKeyboardType == 2 && g_pEPPKey;
    try {
      // An exception is traced and leaves entered at 0, so the next state chosen so far is still
      // set below.
      entered = epp ? EppKeyInputEntery() : CommonKeyInputEntery();
    } catch (...) {
      g_oTrace.vPrint(epp ? "CPinAndSetlanguage::vprocStateType42(state%d) execute EppKeyInputEntery exception"
                          : "CPinAndSetlanguage::vprocStateType42(state%d) execute CommonKeyInputEntery exception",
                      stateNumber);
    }
    if (entered == 1) SetPinRemoteCheck();
    else g_oTrace.vPrint("CPinAndSetlanguage::vprocStateType42 state(%d) ,Error KeyInputEntery\n", stateNumber);
  }
  OInService::GetInstance().vSetNextState(m_iNextState);
  // Extended PIN keys stay active only during one run of this state.
  g_oConfiguration.m_iExtPinKeysInUse = 0;
}

void OInService::vProcStateType42() {
  g_oTrace.vPrint("STATE TYPE42 (PIN and Language select state)->m\n");
  CPinAndSetlanguage::GetInstance().vprocStateType42(iGetCurrentState());
}
