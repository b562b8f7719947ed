/*
 * Builds the display of an amount being keyed in from a format template, one key at a time.
 * vSetTemplateNumber resets the state and picks a template, either one of six built-in slots or a
 * Templates file; its first character selects display method B, C or D. The digits 4, 5 and 6
 * inside a template stand for reserved screen texts, which are spliced in as the cursor passes
 * them. iFillInputData moves through the template with iGetFillPosition and stores each key with
 * vSetInputData. strGetShowContent renders m_strShowData for the active method, with C templates
 * kept reversed so that input fills from the right.
 */
#include "screen/CDDCFormatTemplate.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "screen/OScreen.h"
#include "screen/ScreenFileText.h"
#include "trans/CParaDefinition.h"

namespace {

// A selector equal to this value uses the built-in slots; any other selector, such as the 9999 of
// the buffer path, reads a Templates file.
constexpr uint32_t kBuiltIn = 9998;
constexpr size_t kFileDataMax = 4095;
constexpr size_t kRegroupMax = 511;
constexpr int kAmountBuffer = 65;

// The enhanced parameter options of the reply execution.
int bIsOptionSet(int option) { return CParaDefinition::GetInstance().bIsOptionSet(option); }

// 't' counts as a digit because strGetShowContentCD writes it for unfilled '9' positions and
// strReplaceZeroNumber later turns it into '0'.
bool bIsDigitOrZero(char c) { return (c >= '0' && c <= '9') || c == 't'; }

// A negative language gives script\<sub>NNN.txt; otherwise the language becomes a three-digit
// folder. For example, sub "localdata\\", language 1 and number 5 give
// script\localdata\001\005.txt.
std::string strScriptPath(const char* sub, int language, int number) {
  char path[600];
  if (language < 0) snprintf(path, sizeof(path), "%s\\Vistel\\script\\%s%03d.txt", g_szInstallRoot, sub, number);
  else snprintf(path, sizeof(path), "%s\\Vistel\\script\\%s%03d\\%03d.txt", g_szInstallRoot, sub, language, number);
  return path;
}

bool bExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

CDDCFormatTemplate& CDDCFormatTemplate::GetInstance() {
  // The instance is never deleted, so it stays usable for the whole process.
  static CDDCFormatTemplate* instance = new CDDCFormatTemplate();
  return *instance;
}

void CDDCFormatTemplate::vResetVar() {
  m_strTemplate.clear();
  m_strShowData.clear();
  m_iTemplateLength = m_iTemplatePos = m_iShowPos = 0;
  m_iBKeyCount = m_iBCharCount = 0;
  m_bInputFull = 0;
  m_iReverse = m_iDisplayMethod = 0;
  m_uSelector = kBuiltIn;
  m_uTemplateNumber = 0;
  m_strLeadingReserved.clear();
  m_iStartPos = 0;
  m_iLeadingScreen = 0;
  m_iDecimalNum = 2;
  m_vecInputPos.clear();
  m_strAmtInput.clear();
  m_iDecimalSuffix = 0;
  const char* slots[6] = {"C04ZZZZ5ZZ9699",   "C04ZZ5ZZZ5ZZZ5ZZ9699", "C04ZZZZ5ZZZ5ZZ96999",
                          "D04AAAAAA6AA",     "D04AAAAAAAAAA6AA",     "D04AAAAAAAAA6AAA"};
  for (int i = 0; i < 6; ++i) m_astrSlots[i] = slots[i];
}

// Reads at most 4095 bytes and cuts the text at the first NUL. opened reports whether the read
// worked, and the result is empty when it did not.
std::string CDDCFormatTemplate::strGetFileData(const std::string& path, bool* opened) {
  std::string text;
  const bool ok = screenfile::bReadWhole(path, text, kFileDataMax);
  if (opened) *opened = ok;
  return ok ? std::string(text.c_str()) : std::string();
}

// Looks in localdata for the current language, falling back to 000 when that file is missing. The
// plain script folders are searched only when that result is empty and the file did not open, so
// an opened empty file ends the search.
std::string CDDCFormatTemplate::strGetReserverScr(int number, bool* opened) {
  const int language = OScreen::GetInstance().m_nLanguage;
  bool was = false;
  const std::string local = strScriptPath("localdata\\", language, number);
  std::string text = bExists(local) ? strGetFileData(local, &was) : strGetFileData(strScriptPath("localdata\\", 0, number), &was);
  if (text.empty() && !was) {
    const std::string own = strScriptPath("", language, number);
    text = bExists(own) ? strGetFileData(own, &was) : strGetFileData(strScriptPath("", 0, number), &was);
  }
  if (opened) *opened = was;
  return text;
}

int CDDCFormatTemplate::iGetDisplayMethod(char first) {
  return first == 'B' ? 1 : first == 'C' ? 2 : first == 'D' ? 3 : 0;
}

// The c != 0 check stops the terminating NUL, which strchr also finds, from counting as a data
// type.
bool CDDCFormatTemplate::bIsDataType(char c) { return strchr("9AVWXZ", c) != nullptr && c != 0; }

std::string CDDCFormatTemplate::strGetFormatTemplate() {
  // Option 4 selects 12 digits, option 3 selects three decimals and option 1 selects the D family.
  // A screen containing "****00.00" overrides all three, forcing 8 digits, two decimals and the C
  // family.
  int digits = bIsOptionSet(4) ? 12 : 8;
  m_iDecimalNum = bIsOptionSet(3) ? 3 : 2;
  bool familyD = bIsOptionSet(1) != 0;
  if (g_oConfiguration.SetDollarDisplayScreenNumberInF != 0 && m_uScreenNumber != static_cast<uint32_t>(-1)) {
    const std::string screen =
        strScriptPath("", OScreen::GetInstance().m_nLanguage, static_cast<int>(m_uScreenNumber));
    std::string text;
    if (bExists(screen) && screenfile::bReadWhole(screen, text, 1023) && text.find("****00.00") != std::string::npos) {
      digits = 8;
      m_iDecimalNum = 2;
      familyD = false;
    }
  }
  if (m_uSelector == kBuiltIn) {
    m_iDataNum = digits;
    int slot;
    // For example, with 12 digits and two decimals the D family uses slot 4 and the C family slot
    // 1. Three decimals use slots 5 and 2. Every other combination uses slot 3 or 0.
    if (familyD) slot = digits == 12 && m_iDecimalNum == 2 ? 4 : digits == 12 && m_iDecimalNum == 3 ? 5 : 3;
    else slot = digits == 12 && m_iDecimalNum == 2 ? 1 : digits == 12 && m_iDecimalNum == 3 ? 2 : 0;
    return m_astrSlots[slot];
  }
  char path[600];
  snprintf(path, sizeof(path), "%s\\Vistel\\script\\Templates\\%03u.txt", g_szInstallRoot, m_uTemplateNumber);
  const std::string text = strGetFileData(path, nullptr);
  // A missing or empty Templates file falls back to slot 4.
  return text.empty() ? m_astrSlots[4] : text;
}

void CDDCFormatTemplate::vSetInitReserverScr() {
  const std::string& t = m_strTemplate;
  if (m_iDisplayMethod == 1) {
    m_iStartPos = 1;
  } else if (m_iDisplayMethod == 0) {
    m_iStartPos = 0;
  } else {
    // A template of fewer than 3 characters counts as having no leading digits. Only D templates
    // reach this branch, since C templates take their own path in vSetTemplateNumber.
    const char c1 = t.size() >= 3 ? t[1] : '0';
    const char c2 = t.size() >= 3 ? t[2] : '0';
    m_iStartPos = 1;
    // Two digits after the method letter name a leading screen, so "D04..." prepends screen 4 and
    // input starts at template position 3.
    if (bIsDigitOrZero(c1) && bIsDigitOrZero(c2)) {
      m_iStartPos = 3;
      m_iLeadingScreen = (c1 - '0') * 10 + (c2 - '0');
      m_strLeadingReserved = strGetReserverScr(m_iLeadingScreen, nullptr);
      // A text starting with 0x0F sends the screen's picture sequence, and its first three
      // characters are dropped.
      if (!m_strLeadingReserved.empty() && m_strLeadingReserved[0] == 0x0F) {
        OScreen::GetInstance().vSendPictureSequence(m_iLeadingScreen);
        m_strLeadingReserved.erase(0, std::min<size_t>(3, m_strLeadingReserved.size()));
      }
      // Removes the two leading digits from the show data; the method letter is already gone.
      m_strShowData.erase(0, std::min<size_t>(2, m_strShowData.size()));
    }
  }
  // The show cursor moves past the prepended text so that input lands after it.
  m_iShowPos += static_cast<int32_t>(m_strLeadingReserved.size());
  m_strShowData = m_strLeadingReserved + m_strShowData;
  m_iTemplatePos = m_iStartPos;
}

void CDDCFormatTemplate::vSetTemplateNumber(int& selector, int number) {
  try {
    g_oTrace.vPrint("DDC format template: %d.\n", number);
    vResetVar();
    m_uSelector = static_cast<uint32_t>(selector);
    m_uTemplateNumber = static_cast<uint32_t>(number);
    m_strTemplate = strGetFormatTemplate();
    if (!m_strTemplate.empty()) {
      // A trailing '6' is removed from the template and remembered, so that strCustomerShow
      // appends the decimal mark after the amount.
      if (m_strTemplate.back() == '6') {
        m_strTemplate.pop_back();
        m_iDecimalSuffix = 1;
      }
      OScreen::GetInstance().iNotifyServerScreen('Y');
      m_iDisplayMethod = iGetDisplayMethod(m_strTemplate[0]);
      m_strShowData = m_strTemplate;
      if (m_iDisplayMethod != 0) {
        static const char* traces[] = {"", "Display method-B.\n", "Display method-C.\n", "Display method-D.\n"};
        g_oTrace.vPrint("%s", traces[m_iDisplayMethod]);
        m_iReverse = m_iDisplayMethod == 2 ? 1 : 0;
        m_strShowData.erase(0, 1);
      }
      // For slot 0, "C04ZZZZ5ZZ9699" gives show data "9969ZZ5ZZZZ4" (the part after the two
      // digits, reversed, with the second digit appended) and the template "9969ZZ5ZZZZ40C", so
      // filling starts from the right-hand end.
      if (m_iDisplayMethod == 2) {
        const char digit = m_strShowData.size() > 1 ? m_strShowData[1] : 0;
        m_strShowData.erase(0, std::min<size_t>(2, m_strShowData.size()));
        std::reverse(m_strShowData.begin(), m_strShowData.end());
        if (digit) m_strShowData += digit;
        m_iTemplatePos = 0;
        std::reverse(m_strTemplate.begin(), m_strTemplate.end());
      } else {
        vSetInitReserverScr();
      }
      // The data count also includes R, S, T and U, which bIsDataType does not treat as input
      // positions.
      m_iDataNum = static_cast<int32_t>(std::count_if(m_strTemplate.begin(), m_strTemplate.end(),
                                                      [](char c) { return strchr("9ARSTUVWXZ", c) && c; }));
      // A template with neither a '6' nor a '.' has no decimals.
      if (m_strTemplate.find_first_of("6.") == std::string::npos) m_iDecimalNum = 0;
    }
    m_iTemplateLength = static_cast<int32_t>(m_strTemplate.size());
  } catch (...) {
    g_oTrace.vPrintError("CDDCFormatTemplate::vSetTemplateNumber...\n");
  }
}

std::string CDDCFormatTemplate::strGetInputDataByType(char key) const {
  // A position outside the template passes the key through unchanged. '9' and 'Z' accept digits
  // only, 'A' and 'V' accept any key, 'W' always shows "X", and 'X' shows "X" only for a digit.
  if (m_iTemplatePos < 0 || m_iTemplatePos >= m_iTemplateLength) return std::string(1, key);
  const char c = m_strTemplate[static_cast<size_t>(m_iTemplatePos)];
  const bool digit = bIsDigitOrZero(key);
  switch (c) {
    case '9': case 'Z': return digit ? std::string(1, key) : std::string();
    case 'A': case 'V': return std::string(1, key);
    case 'W': return "X";
    case 'X': return digit ? "X" : "";
    default: return "";
  }
}

int CDDCFormatTemplate::iGetFillPosition() {
  try {
    while (m_iTemplatePos < m_iTemplateLength) {
      if (m_uSelector == kBuiltIn) {
        // For built-in templates, input stops once the digits shown reach m_iDataNum. That case
        // returns 0 and marks the input full.
        strGetAmtInputBuf(strGetShowContent());
        if (static_cast<int>(m_strAmtInput.size()) >= m_iDataNum) {
          m_bInputFull = 1;
          return 0;
        }
      }
      const char c = m_strTemplate[static_cast<size_t>(m_iTemplatePos)];
      ++m_iTemplatePos;
      if (bIsDataType(c)) {
        // On a data position the cursor is stepped back so it points at that position. Input is
        // marked full when this position is the template's last.
        if (m_iTemplatePos >= m_iTemplateLength) m_bInputFull = 1;
        --m_iTemplatePos;
        return 1;
      }
      std::string put;
      bool inserted = true;
      if (c == '4') {
        // Screen 4 contributes up to 20 characters, screen 5 one character, and screen 6 one
        // character or '.' when it does not open. Other characters only advance the show cursor.
        put = strGetReserverScr(4, nullptr).substr(0, 20);
      } else if (c == '5') {
        put = strGetReserverScr(5, nullptr).substr(0, 1);
      } else if (c == '6') {
        bool opened = false;
        put = strGetReserverScr(6, &opened).substr(0, 1);
        if (!opened) put = ".";
      } else {
        inserted = false;
      }
      if (inserted) {
        // The placeholder character at the show cursor is replaced by the inserted text.
        if (m_iShowPos < static_cast<int>(m_strShowData.size())) m_strShowData.erase(static_cast<size_t>(m_iShowPos), 1);
        m_strShowData.insert(std::min(static_cast<size_t>(m_iShowPos), m_strShowData.size()), put);
        m_iShowPos += static_cast<int32_t>(put.size());
      } else {
        ++m_iShowPos;
      }
    }
    m_bInputFull = 1;
    return 0;
  } catch (...) {
    g_oTrace.vPrintError("CDDCFormatTemplate::iGetFillPosition...\n");
    // An exception returns 1, so the caller still goes on to store the key.
    return 1;
  }
}

void CDDCFormatTemplate::vSetInputData(char key, int noStore) {
  const std::string text = strGetInputDataByType(key);
  if (text.empty() || noStore == 1) return;
  // A space at show position 1 is dropped.
  if (text == " " && m_iShowPos == 1) return;
  const size_t show = static_cast<size_t>(std::max(m_iShowPos, 0));
  if (m_iDisplayMethod != 2) {
    if (show < m_strShowData.size()) m_strShowData.erase(show, 1);
    // When the cursor lies past the end, up to 15 spaces are padded in before the text is
    // inserted.
    if (m_strShowData.size() < show) m_strShowData.append(std::min<size_t>(show - m_strShowData.size(), 15), ' ');
    m_strShowData.insert(std::min(show, m_strShowData.size()), text);
  } else if (show == 0) {
    if (m_strShowData.empty()) m_strShowData = text;
    else m_strShowData.replace(0, 1, text);
    m_vecInputPos.push_back(0);
  } else {
    std::vector<int32_t> moved;
    for (size_t i = 0; i < m_vecInputPos.size(); ++i) {
      const int32_t from = m_vecInputPos[i];
      const int32_t target = i == 0 ? m_iShowPos : m_vecInputPos[i - 1];
      if (from < 0 || from >= static_cast<int>(m_strShowData.size()) || target >= static_cast<int>(m_strShowData.size()))
        break;
      m_strShowData[static_cast<size_t>(target)] = m_strShowData[static_cast<size_t>(from)];
      moved.push_back(target);
    }
    m_strShowData.replace(0, 1, text);
    moved.push_back(0);
    m_vecInputPos = moved;
  }
  m_iShowPos += static_cast<int32_t>(text.size());
  ++m_iTemplatePos;
}

int CDDCFormatTemplate::iFillInputData(char key, int noStore) {
  try {
    if (m_bInputFull) return 0;
    const signed char code = static_cast<signed char>(key);
    // Only key codes 32 to 96 count, so control characters and lowercase letters return 0.
    if (code < 32 || code > 96) return 0;
    if (m_iDisplayMethod == 1) {
      // Method B only counts keys, up to one more than the template length; strGetShowContentB
      // draws them.
      if (m_iBKeyCount > m_iTemplateLength) return 0;
      ++m_iBKeyCount;
      return 1;
    }
    // C and D always store their keys, whatever noStore the caller passed.
    if (m_iDisplayMethod == 2 || m_iDisplayMethod == 3) noStore = 0;
    if (iGetFillPosition() == 0) return 0;
    if (m_iTemplatePos < m_iTemplateLength) vSetInputData(key, noStore);
    return 1;
  } catch (...) {
    g_oTrace.vPrintError("CDDCFormatTemplate::iFillInputData...\n");
    return 1;
  }
}

std::string CDDCFormatTemplate::strGetShowContentB() {
  // After the stored prefix, each non-reserved character raises the count. A '9' shows '0' once
  // the key count reaches it, and otherwise stays '9'. Letter types show only when reached; the
  // others are dropped and made up for by trailing spaces.
  m_iBCharCount = 0;
  std::string out = m_strShowData.substr(0, std::min(static_cast<size_t>(m_iShowPos), m_strShowData.size()));
  size_t removed = 0;
  for (size_t i = out.size(); i < m_strShowData.size(); ++i) {
    const char c = m_strShowData[i];
    ++m_iBCharCount;
    const bool reserved = c == '4' || c == '5' || c == '6';
    if (reserved) --m_iBCharCount;
    const bool reached = m_iBKeyCount >= m_iBCharCount;
    if (c == '9') {
      out += reached ? '0' : '9';
    } else if (strchr("AVWXZ", c) && c) {
      if (reached) out += c;
      else ++removed;
    } else {
      out += strReservedOrChar(c);
    }
  }
  return out + std::string(removed, ' ');
}

// The reserved screen text of template characters '4', '5' and '6' ('6' a
// dot until its screen is open); any other character as it stands.
std::string CDDCFormatTemplate::strReservedOrChar(char c) {
  if (c == '4' || c == '5') return strGetReserverScr(c - '0', nullptr);
  if (c == '6') {
    bool opened = false;
    const std::string six = strGetReserverScr(6, &opened);
    return opened ? six : ".";
  }
  return std::string(1, c);
}

// Unfilled '9' positions become 't' and unfilled letter types are dropped, with trailing spaces to
// keep the width; reserved digits are expanded.
std::string CDDCFormatTemplate::strGetShowContentCD() {
  if (m_strShowData.empty()) return "";
  std::string out = m_strShowData.substr(0, std::min(static_cast<size_t>(std::max(m_iShowPos, 0)), m_strShowData.size()));
  size_t removed = 0;
  for (size_t i = out.size(); i < m_strShowData.size(); ++i) {
    const char c = m_strShowData[i];
    if (c == '9') {
      out += 't';
    } else if (strchr("AVWXZ", c) && c) {
      ++removed;
    } else {
      out += strReservedOrChar(c);
    }
  }
  return out + std::string(removed, ' ');
}

// Regroups the reversed C display as prefix, spaces and then number. For example, "  $12.00"
// splits into leading spaces "  ", prefix "$" and number "12.00", and returns "$  12.00". Dots and
// commas inside the prefix become spaces.
std::string CDDCFormatTemplate::strGetLefStr(const std::string& input) {
  const std::string text = input.substr(0, kRegroupMax);
  size_t i = 0;
  auto take = [&](auto pred) {
    const size_t from = i;
    while (i < text.size() && pred(text[i])) ++i;
    return text.substr(from, i - from);
  };
  const std::string g = take([](char c) { return c == ' '; });
  std::string h = take([](char c) { return !bIsDigitOrZero(c); });
  for (char& c : h)
    if (c == '.' || c == ',') c = ' ';
  const std::string number = take([](char c) { return bIsDigitOrZero(c) || c == '.' || c == ','; });
  const std::string f = take([](char c) { return c != ' '; });
  const std::string e = take([](char c) { return c == ' '; });
  const std::string rest = text.substr(i);
  return h + e + g + number + f + rest;
}

std::string CDDCFormatTemplate::strGetRightStr(const std::string& input) const {
  std::string text = input.substr(0, kRegroupMax);
  // While fewer digits are entered than the integer part needs (data count minus decimals),
  // trailing dots and commas after the last digit are blanked.
  const bool blank = static_cast<int>(m_strAmtInput.size()) < m_iDataNum - m_iDecimalNum;
  for (size_t i = text.size(); i > 0; --i) {
    char& c = text[i - 1];
    if (bIsDigitOrZero(c)) break;
    if (blank && (c == '.' || c == ',')) c = ' ';
  }
  return text;
}

std::string CDDCFormatTemplate::strGetShowContent() {
  try {
    if (m_iDisplayMethod == 1) return strGetShowContentB();
    std::string text = strGetShowContentCD();
    if (m_iDisplayMethod == 2) {
      std::reverse(text.begin(), text.end());
      return strGetLefStr(text);
    }
    return strGetRightStr(text);
  } catch (...) {
    g_oTrace.vPrintError("CDDCFormatTemplate::strGetShowContent...\n");
    return "";
  }
}

std::string CDDCFormatTemplate::strReplaceZeroNumber(std::string text) {
  std::replace(text.begin(), text.end(), 't', '0');
  return text;
}

std::string CDDCFormatTemplate::strCustomerShow() {
  std::string text = strReplaceZeroNumber(strGetShowContent());
  if (m_iDecimalSuffix) {
    bool opened = false;
    const std::string six = strGetReserverScr(6, &opened);
    // The decimal suffix is the first character of screen 6, or '.' when that screen does not
    // open.
    text += !opened ? std::string(".") : six.substr(0, 1);
  }
  return text;
}

void CDDCFormatTemplate::vShowTextAtCurrentCursor() {
  const std::string text = strCustomerShow().substr(0, 1023);
  OScreen::GetInstance().iShowDynamicText(text.c_str(), nullptr, 0, 0, 0);
}

std::string CDDCFormatTemplate::strCustomerInputContent() {
  std::string out;
  // Keeps only digits and uppercase letters; the 't' markers are already zeros by this point.
  for (char c : strCustomerShow())
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) out += c;
  return out;
}

std::string CDDCFormatTemplate::strFillDollarBuffer(int bufferId, const char* text) {
  if (!text) return "";
  std::string value = text;
  // Only the amount buffer is padded, with zeros on the left to 12 or 8 characters; for example,
  // "1234" becomes "00001234". Longer values stay as they are.
  if (bufferId != kAmountBuffer) return value;
  const size_t width = bIsOptionSet(4) ? 12 : 8;
  if (value.size() < width) value.insert(0, width - value.size(), '0');
  return value;
}

void CDDCFormatTemplate::vResetDataInput() {
  int selector = static_cast<int>(m_uSelector);
  // Rebuilds the whole input state from the current selector and template number.
  vSetTemplateNumber(selector, static_cast<int>(m_uTemplateNumber));
}

void CDDCFormatTemplate::vAlterBtnClick() {
  // Restores the snapshot fields, which this code only reads.
  m_iTemplatePos = m_iSnapTemplatePos;
  m_iShowPos = m_iSnapShowPos;
  m_iBKeyCount = m_iSnapBKeyCount;
  m_strShowData = m_strSnapShowData;
  m_iBCharCount = m_iSnapBCharCount;
}

std::string CDDCFormatTemplate::strGetAmtInputBuf(const std::string& display) {
  m_strAmtInput.clear();
  for (char c : display)
    if (bIsDigitOrZero(c)) m_strAmtInput += c;
  std::string out = m_strAmtInput;
  if (m_bUseTemplate == 1 && m_iDisplayMethod != 2) {
    // When the template is in use and the method is not C, up to m_iDecimalNum zeros are appended,
    // limited by the positions left. With 8 data positions, two decimals and input "123", this
    // gives "12300".
    const int zeros = std::min(m_iDecimalNum, m_iDataNum - static_cast<int>(m_strAmtInput.size()));
    if (zeros > 0) out.append(static_cast<size_t>(zeros), '0');
  }
  return out;
}

int CDDCFormatTemplate::bIsUseTemplate(char key, int* showPosition) {
  // A '.' typed in an unreversed D template, before more than the integer digits are entered,
  // switches the template off. It reports the show cursor and returns 0.
  if (m_iReverse == 0 && m_iDisplayMethod == 3 && key == '.' &&
      static_cast<int>(m_strAmtInput.size()) <= m_iDataNum - m_iDecimalNum) {
    m_bUseTemplate = 0;
    if (showPosition) *showPosition = m_iShowPos;
    return 0;
  }
  m_bUseTemplate = 1;
  return 1;
}

std::string CDDCFormatTemplate::strGetInputWithSpeicifedBufferId(int bufferId, int templateNumber) {
  try {
    char content[1024] = {};
    OBufferMgr::GetInstance().vGetBufferStr(bufferId, content, sizeof(content));
    // Selector 9999 is not the built-in value, so the template is read from the Templates file.
    int selector = 9999;
    vSetTemplateNumber(selector, templateNumber);
    const bool cd = m_iDisplayMethod == 2 || m_iDisplayMethod == 3;
    bool skip = g_oConfiguration.ClearLeadingZeroOfShowBuffer == 1 && cd;
    const size_t length = strlen(content);
    for (size_t i = 0; i < length; ++i) {
      // With the option set for C or D, leading zeros are skipped, but the last character is
      // always fed in; "0050" feeds "50".
      if (skip && content[i] == '0' && i + 1 < length) continue;
      skip = false;
      iFillInputData(content[i], 0);
    }
    // Digit positions the content did not reach show as zeros.
    std::string text = strReplaceZeroNumber(strGetShowContent());
    // A '.' past the first character that is followed only by zeros is cut off, so "12.00" becomes
    // "12". Leading spaces are trimmed afterwards.
    if (g_oConfiguration.ClearPointZeroOfShowBuffer == 1 && cd) {
      const size_t point = text.find('.', 1);
      if (point != std::string::npos && point + 1 < text.size() &&
          text.find_first_not_of('0', point + 1) == std::string::npos)
        text.erase(point);
    }
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
  } catch (...) {
    g_oTrace.vPrintError("CDDCFormatTemplate::strGetInputWithSpeicifedBufferId...\n");
    return "";
  }
}
