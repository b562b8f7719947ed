// Customisation data downloads: screens and keyboard layouts, parameters, keys,
// the MAC field selection, interactive transaction responses, the cassette map,
// the configuration ID, the date and time, and the XML store.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "CntrToTerm.h"
#include "Global.h"
#include "HLXDlg.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"

namespace {

// Function names passed as the first argument of the error records below.
const char kScreen[] = "CCntrToTerm::CCustomisation::UnpackScreenLoad";
const char kParam[] = "CCntrToTerm::CCustomisation::UnpackParamLoad";
const char kEnParam[] = "CCntrToTerm::CCustomisation::UnpackEnParamLoad";
const char kKey[] = "CCntrToTerm::CCustomisation::UnpackKeyLoad";
const char kExKey[] = "CCntrToTerm::CCustomisation::UnpackExKeyLoad";
const char kMacField[] = "CCntrToTerm::CCustomisation::UnpackMACFieldLoad";
const char kInter[] = "CCntrToTerm::CCustomisation::UnpackInterTransResp";
const char kCassette[] = "CCntrToTerm::CCustomisation::UnpackCassetteMapLoad";
const char kConfigId[] = "CCntrToTerm::CCustomisation::UnpackConfigIDLoad";
const char kDateTime[] = "CCntrToTerm::CCustomisation::UnpackDateTimeLoad";

// The field after the n-th FS (up to the next FS), and whether that FS exists.
std::string FieldAfter(const char* msg, int n, bool* exists = nullptr) {
  const char* fs = CHelper::FindFS(msg, n);
  if (exists) *exists = fs != nullptr;
  if (!fs) return std::string();
  const char* f = fs + 1;
  // The field runs to the next FS or to the end of the message. It is empty when the FS is the
  // last character.
  return std::string(f, strcspn(f, "\x1C"));
}

// A string too short for the range counts as not all digits.
bool AllDigits(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int Dec(const std::string& s, size_t from, size_t n) {
  // Returns -1 when the string is too short for the range, which callers treat as a format error
  // together with any other negative result.
  return s.size() < from + n ? -1 : CHelper::DecToInt(s.c_str() + from, static_cast<int>(n));
}

// A file name from host data: letters and digits only.
bool SafeName(const std::string& s) {
  // An empty name is refused.
  if (s.empty()) return false;
  for (char c : s)
    if (!isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string ZepPath() {
  char zep[400];
  snprintf(zep, sizeof(zep), "%s\\HLXConfig\\ZEPConfig.ini", CGlobal::AppPath());
  return zep;
}

// Logs the masked message with the error text for code and returns code, so callers can write
// return Fail(...).
int Fail(const char* function, const std::string& shown, const char* event, int code) {
  HLX_ERROR_RECORD(function, shown.c_str(), event, CGlobal::GetErrorText(code));
  return code;
}

std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Set while a stateless parameter list is being collected across screen fields, possibly over
// several messages. It is cleared by the closing tag or by ResetParamList.
bool g_bParamListOpen = false;

}  // namespace

void CCntrToTerm::CCustomisation::ResetParamList() { g_bParamListOpen = false; }

// Expects a 3-character keyboard number followed by 4-character groups. It maps the screen to the
// number in Screen_KeyBoardNumber, then writes one key per group into the number's own section. A
// trailing partial group is ignored: 13 characters give (13-3)/4 = 2 groups, leaving 2 unused. It
// returns 0 in every case.
int CCntrToTerm::CCustomisation::SaveKeyboardData(const char* keyboardData, const char* screenName) {
  if (!keyboardData || !screenName) return 0;
  std::string k = keyboardData;
  if (k.size() < 7) return 0;
  char ini[600];
  snprintf(ini, sizeof(ini), "%s\\000\\KeyboardDataMap.ini", g_TermConfig.szScriptFolder);
  std::string number = k.substr(0, 3);
  if (!SafeName(number)) return 0;
  CHelper::WriteIniString("Screen_KeyBoardNumber", screenName, number.c_str(), ini);
  size_t groups = (k.size() - 3) / 4;
  for (size_t i = 0; i < groups; ++i) {
    char first[2] = "", second[2] = "";
    const char* g = k.c_str() + 3 + 4 * i;
    if (CHelper::GetFDKLetter(g, first) && CHelper::GetFDKLetter(g + 2, second))
      CHelper::WriteIniString(number.c_str(), second, first, ini);
  }
  return 0;
}

// Stores each field from the fourth FS onward as one screen. Text before any GS is the screen
// itself, and the rest is keyboard data. Empty fields and fields with an unknown first character
// are skipped. It returns 0 on success and a negative code on the first failure.
int CCntrToTerm::CCustomisation::UnpackScreenLoad(char* msg) {
  if (!msg) return -1;
  const std::string shown = MaskHostMessage(msg);
  try {
    const char* fs = CHelper::FindFS(msg, 4);
    if (!fs) return Fail(kScreen, shown, "", -14);
    char common[400];
    CGlobal::CommonConfigPath(common, sizeof(common));
    const bool alpha = GetPrivateProfileIntA("CUSTOMIZE", "AcceptAlphaScreenname", 0, common) != 0;
    const std::string folder = std::string(g_TermConfig.szScriptFolder) + "\\000\\";
    char xmlPath[400];
    snprintf(xmlPath, sizeof(xmlPath), "%s\\Stateless\\download\\StatelessParamLoad.xml", CGlobal::AppPath());
    while (fs) {
      const char* f = fs + 1;
      size_t fieldLen = strcspn(f, "\x1C");
      // next is the FS that ends this field, or null after the last field, which ends the loop.
      const char* next = f[fieldLen] == HLX_FS ? f + fieldLen : nullptr;
      std::string field(f, fieldLen);
      std::string part = field.substr(0, field.find(HLX_GS));
      if (part.size() >= 6000) return Fail(kScreen, shown, "", -13);
      if (part.empty()) {
        fs = next;
        continue;
      }
      char c = static_cast<char>(toupper(static_cast<unsigned char>(part[0])));
      // Layouts by first character. A digit means three digits form both the name and the number.
      // 'C', 'D' and 'R' take two digits, with the letter kept in the name. 'E', 'X', 'Y' and 'Z'
      // take four digits, with the letter kept. 'L' and 'U' take four digits, with the letter
      // dropped. A quote takes four digits and skips one character before the data. Example:
      // "C05abc" gives name "C05" and data "abc".
      size_t minLen = 0, digitsFrom = 0, digitsN = 0, nameFrom = 0, nameN = 0, dataFrom = 0;
      const char* event = "Getting reserved screen number";
      if (c >= '0' && c <= '9') {
        minLen = 3, digitsFrom = 0, digitsN = 3, nameFrom = 0, nameN = 3, dataFrom = 3;
        event = "Getting normal screen number";
      } else if (c == 'C' || c == 'D' || c == 'R') {
        minLen = 3, digitsFrom = 1, digitsN = 2, nameFrom = 0, nameN = 3, dataFrom = 3;
      } else if (c == 'E' || c == 'X' || c == 'Y' || c == 'Z') {
        minLen = 5, digitsFrom = 1, digitsN = 4, nameFrom = 0, nameN = 5, dataFrom = 5;
      } else if (c == 'L' || c == 'U') {
        minLen = 5, digitsFrom = 1, digitsN = 4, nameFrom = 1, nameN = 4, dataFrom = 5;
      } else if (c == '"') {
        minLen = 6, digitsFrom = 1, digitsN = 4, nameFrom = 1, nameN = 4, dataFrom = 6;
        event = "Getting quote screen number";
      } else {
        fs = next;
        continue;
      }
      if (part.size() < minLen) return Fail(kScreen, shown, event, -13);
      const bool digits = AllDigits(part, digitsFrom, digitsN);
      // AcceptAlphaScreenname lets non-digit numbers through, but the name must still pass
      // SafeName.
      if (!digits && !alpha) return Fail(kScreen, shown, event, -23);
      std::string name = part.substr(nameFrom, nameN);
      // A quote screen numbered below 1000 is named by its last three digits, so "\"0123..." is
      // saved as "123".
      if (c == '"' && g_ConnConfig.nIs4DigitScrnTo3DigitScrn == 1 && digits && Dec(part, 1, 4) < 1000)
        name = part.substr(2, 3);
      // Screen names become file names: letters and digits only.
      if (!SafeName(name)) return Fail(kScreen, shown, event, -23);
      const std::string data = part.substr(dataFrom);
      // In stateless mode, data over 90 characters with "<paramlist" in its first 80 starts a new
      // XML file with a declaration. The fields after it are appended until the closing tag. The
      // check below runs on the same field, so a list that closes inside its opening field is
      // processed at once.
      if (g_nStatelessMode == 1 && !g_bParamListOpen && data.size() > 90 &&
          ToLower(data.substr(0, 80)).find("<paramlist") != std::string::npos) {
        g_bParamListOpen = true;
        CHelper::DeleteFileIfExists(xmlPath);
        std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + data;
        int w = CHelper::SaveFile(xmlPath, head.data(), static_cast<int>(head.size()), 0);
        if (w != 0) return Fail(kScreen, shown, "Saving screen data to file", w);
      } else if (g_nStatelessMode == 1 && g_bParamListOpen) {
        int w = CHelper::AppendFile(xmlPath, data.data(), static_cast<int>(data.size()));
        if (w != 0) return Fail(kScreen, shown, "Saving screen data to file", w);
      } else {
        std::string path = folder + name + ".txt";
        // Only one spelling of a number is kept: saving "123" deletes "0123.txt", and saving
        // "0123" deletes "123.txt".
        if (name.size() == 3) CHelper::DeleteFileIfExists((folder + "0" + name + ".txt").c_str());
        if (name.size() == 4 && name[0] == '0') CHelper::DeleteFileIfExists((folder + name.substr(1) + ".txt").c_str());
        CHelper::DeleteFileIfExists(path.c_str());
        int w = CHelper::SaveFile(path.c_str(), data.data(), static_cast<int>(data.size()), 0);
        if (w != 0) return Fail(kScreen, shown, "Saving screen data to file", w);
        // Keyboard data is saved only for ordinary screens and only when the field is at most 4095
        // characters.
        size_t gs = field.find(HLX_GS);
        if (gs != std::string::npos && gs + 1 < field.size() && field.size() <= 4095)
          SaveKeyboardData(field.c_str() + gs + 1, name.c_str());
      }
      if (g_nStatelessMode == 1 && g_bParamListOpen && ToLower(data).find("</paramlist>") != std::string::npos) {
        g_bParamListOpen = false;
        ProcStatelessParam();
      }
      fs = next;
    }
    return 0;
  } catch (...) {
    HLX_ERROR_RECORD(kScreen, shown.c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

namespace {

// The LUNO field of both parameter loads: 0 or a negative result.
int LunoField(const std::string& luno, const char* function, const std::string& shown) {
  // An empty LUNO is accepted without being saved. Otherwise it must be exactly three letters or
  // digits, and it is written to the ZEP file before being copied with its terminator into szLuno.
  if (luno.empty()) return 0;
  if (luno.size() != 3) return Fail(function, shown, "Getting LUNO", -13);
  if (!SafeName(luno)) return Fail(function, shown, "Getting LUNO", -13);
  if (!CHelper::WriteIniString("HLXENPARAM", "luno", luno.c_str(), ZepPath().c_str()))
    return Fail(function, shown, "Saving LUNO to file", -1);
  memcpy(g_TermConfig.szLuno, luno.c_str(), 4);
  return 0;
}

void LengthNotice(const char* function, const std::string& shown, size_t len) {
  // Only logged. The loops that follow use the whole 5-character groups and ignore any remainder.
  if (len % 5 != 0) HLX_ERROR_RECORD(function, shown.c_str(), "The length should be multiple of 5", "E_UNKNOWN");
}

}  // namespace

// Field 4 sets option 0 from its first digit and, when it has at least 16 characters, option 1
// from characters 13 to 15. A field that is empty or 500 characters or longer is skipped without
// error. Field 5 is the LUNO, and field 6 holds timers as 2-digit number and 3-digit value groups,
// so "01030" sets timer 1 to 30. A missing later field ends the load with success.
int CCntrToTerm::CCustomisation::UnpackParamLoad(char* msg) {
  if (!msg) return -1;
  const std::string shown = MaskHostMessage(msg);
  try {
    bool has = false;
    std::string f = FieldAfter(msg, 4, &has);
    if (!has) return Fail(kParam, shown, "", -14);
    const std::string zep = ZepPath();
    if (f.size() < 500 && !f.empty()) {
      if (!AllDigits(f, 0, 1)) return Fail(kParam, shown, "Getting option value", -23);
      CCntrToTerm::SetOption(0, f[0] - '0', zep.c_str());
      if (f.size() >= 16) {
        if (!AllDigits(f, 13, 3)) return Fail(kParam, shown, "Getting option value", -23);
        int v = Dec(f, 13, 3);
        // Option 1 accepts only 0-3, 8-11, 16-19 and 24-27. Other values return -24.
        if (v > 27 || (v >= 4 && v <= 7) || (v >= 12 && v <= 15) || (v >= 20 && v <= 23))
          return Fail(kParam, shown, "Getting option value", -24);
        CCntrToTerm::SetOption(1, v, zep.c_str());
        g_TermConfig.nO01Bit0 = v & 1;
      }
    }
    std::string luno = FieldAfter(msg, 5, &has);
    if (!has) return 0;
    if (g_TermConfig.nEnableLuno) {
      int r = LunoField(luno, kParam, shown);
      if (r < 0) return r;
    }
    std::string timers = FieldAfter(msg, 6, &has);
    if (!has) return 0;
    if (timers.size() >= 500) return Fail(kParam, shown, "Getting timers", -13);
    if (timers.empty()) return 0;
    LengthNotice(kParam, shown, timers.size());
    for (size_t at = 0; at + 5 <= timers.size(); at += 5) {
      int n = Dec(timers, at, 2);
      if (n < 0) return Fail(kParam, shown, "Getting timer number", -23);
      int v = Dec(timers, at + 2, 3);
      if (v < 0) return Fail(kParam, shown, "Getting timer value", -23);
      CCntrToTerm::SetTimer(n, v, zep.c_str(), 0);
    }
    return 0;
  } catch (...) {
    HLX_ERROR_RECORD(kParam, shown.c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

// Field 4 is the LUNO, field 5 holds option groups and field 6 holds timer groups, all in the same
// 5-character form. A missing field ends the load with success, and an empty one is skipped.
int CCntrToTerm::CCustomisation::UnpackEnParamLoad(char* msg) {
  if (!msg) return -1;
  const std::string shown = MaskHostMessage(msg);
  try {
    bool has = false;
    std::string luno = FieldAfter(msg, 4, &has);
    if (!has) return Fail(kEnParam, shown, "", -14);
    if (g_TermConfig.nEnableLuno) {
      int r = LunoField(luno, kEnParam, shown);
      if (r < 0) return r;
    }
    const std::string zep = ZepPath();
    for (int n = 5; n <= 6; ++n) {
      std::string f = FieldAfter(msg, n, &has);
      if (!has) return 0;
      if (f.size() >= 500) return Fail(kEnParam, shown, "Getting options and timers", -13);
      if (f.empty()) continue;
      LengthNotice(kEnParam, shown, f.size());
      for (size_t at = 0; at + 5 <= f.size(); at += 5) {
        int number = Dec(f, at, 2);
        if (number < 0) return Fail(kEnParam, shown, "Getting option/timer number", -23);
        int v = Dec(f, at + 2, 3);
        if (v < 0) return Fail(kEnParam, shown, "Getting option/timer value", -23);
        if (n == 5) {
          CCntrToTerm::SetOption(number, v, zep.c_str());
          // Options 69 and 70 make the option levels be read again. Options 1 and 12 also update
          // the cached config values.
          if (number == 69 || number == 70) CGlobal::ReadOptionLevels();
          if (number == 1) g_TermConfig.nO01Bit0 = v & 1;
          if (number == 12) g_TermConfig.nO12 = v != 0 ? 1 : 0;
        } else {
          CCntrToTerm::SetTimer(number, v, zep.c_str(), 1);
        }
      }
    }
    return 0;
  } catch (...) {
    HLX_ERROR_RECORD(kEnParam, shown.c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

namespace {

// Key loads log the message only up to its key data.
std::string KeyShown(const char* msg) {
  const char* fs4 = CHelper::FindFS(msg, 4);
  // Logs the text before the fourth FS, or the whole message if there are fewer FS, so key data
  // stays out of the log.
  return fs4 ? std::string(msg, static_cast<size_t>(fs4 - msg)) : std::string(msg);
}

// Sends the key record to g_hVarnelWnd over IPC and always returns 0, so a key load that reaches
// it reports success.
int SendKey(int code, tCntrKeyMsg& key) {
  CHLXDlg::IPCSendMsg(g_hVarnelWnd, code, &key, sizeof(key));
  return 0;
}

}  // namespace

// The second character of field 3 is the modifier, 1-9 or A-Z, otherwise -19. Letter modifiers
// send field 4 raw, split at its first GS into data1 and data2; without a GS only data1 is filled
// and length1 stays 0. Letter modifiers are sent even when field 4 is missing. Digit modifiers
// take 0, 24, 48 or 288 digits as 3-digit bytes 0-255, so 0, 8, 16 or 96 bytes.
int CCntrToTerm::CCustomisation::UnpackKeyLoad(char* msg) {
  if (!msg) return -1;
  const std::string shown = KeyShown(msg);
  try {
    memset(&m_keyMsg, 0, sizeof(m_keyMsg));
    bool has = false;
    std::string mod = FieldAfter(msg, 3, &has);
    if (!has) return Fail(kKey, shown, "Getting key modifier", -14);
    if (mod.size() != 2) return Fail(kKey, shown, "Getting key modifier", -13);
    char m = mod[1];
    if (!((m >= '1' && m <= '9') || (m >= 'A' && m <= 'Z'))) return Fail(kKey, shown, "", -19);
    m_keyMsg.modifier = m;
    std::string data = FieldAfter(msg, 4, &has);
    if (m >= 'A' && m <= 'Z') {
      if (has) {
        if (data.empty() || data.size() >= 1024) return Fail(kKey, shown, "Getting key data", -13);
        size_t gs = data.find(HLX_GS);
        if (gs != std::string::npos) {
          memcpy(m_keyMsg.data1, data.data(), gs);
          m_keyMsg.length1 = static_cast<int32_t>(gs);
          std::string second = data.substr(gs + 1);
          memcpy(m_keyMsg.data2, second.data(), second.size());
          m_keyMsg.length2 = static_cast<int32_t>(second.size());
        } else {
          memcpy(m_keyMsg.data1, data.data(), data.size());
          m_keyMsg.length1 = 0;
        }
      }
      return SendKey(CNTR_RKL_KEYEX_WN, m_keyMsg);
    }
    if (has) {
      if (data.size() != 0 && data.size() != 24 && data.size() != 48 && data.size() != 288)
        return Fail(kKey, shown, "Getting key data", -13);
      for (size_t i = 0; i < data.size() / 3; ++i) {
        int v = Dec(data, 3 * i, 3);
        if (v < 0 || v > 255) return Fail(kKey, shown, "Getting key data", -23);
        m_keyMsg.data1[i] = static_cast<char>(v);
      }
      m_keyMsg.length1 = static_cast<int32_t>(data.size() / 3);
    }
    return SendKey(CNTR_LOADKEY, m_keyMsg);
  } catch (...) {
    HLX_ERROR_RECORD(kKey, shown.c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

// Set by UnpackExKeyLoad from atm/sendrdytoeekc for decimal modifiers '2', '3' and '5', and reset
// to 0 for the other decimal modifiers.
int g_nSendReadyAfterExKey = 0;

// Text-form modifiers are B, C, X, Y, Z, a, b and c. Decimal-form modifiers are 1-9, the other
// letters A-T, and d-k. F, G and H are sent with no data. Field 4 starts with a 3-hex-digit length
// n. A missing field 4 sends the record without data, and an empty one returns 0 without sending.
int CCntrToTerm::CCustomisation::UnpackExKeyLoad(char* msg) {
  if (!msg) return -1;
  const std::string shown = KeyShown(msg);
  try {
    bool has = false;
    std::string mod = FieldAfter(msg, 3, &has);
    if (!has) return Fail(kExKey, shown, "Getting key modifier", -14);
    if (mod.size() != 2) return Fail(kExKey, shown, "Getting key modifier", -13);
    const char m = mod[1];
    HlxLog().WriteDebugLog("m_stKEY.cModifier=%c\n", m);
    memset(&m_keyMsg, 0, sizeof(m_keyMsg));
    m_keyMsg.last = 1;
    m_keyMsg.modifier = m;
    const bool textForm = strchr("BCXYZabc", m) != nullptr;
    const bool decimalForm = !textForm && ((m >= '1' && m <= '9') || (m >= 'A' && m <= 'T') || (m >= 'd' && m <= 'k'));
    if (!textForm && !decimalForm) return Fail(kExKey, shown, "", -19);
    if (decimalForm) {
      g_nSendReadyAfterExKey =
          (m == '2' || m == '3' || m == '5') ? static_cast<int>(GetPrivateProfileIntA("atm", "sendrdytoeekc", 0,
                                                                                     ZepPath().c_str()))
                                             : 0;
      if (m == 'F' || m == 'G' || m == 'H') return SendKey(CNTR_LOADKEY, m_keyMsg);
    }
    std::string data = FieldAfter(msg, 4, &has);
    if (!has) return SendKey(CNTR_LOADKEY, m_keyMsg);
    if (data.size() > 2047) data.resize(2047);
    if (data.empty()) return 0;
    if (data.size() < 3 || data.size() >= 2048) return Fail(kExKey, shown, "Getting key data", -13);
    const int n = CHelper::HexToInt(data.c_str(), 3);
    const std::string after = data.substr(3);
    if (textForm) {
      // B and C need a length of exactly 0x280. The text form then copies the raw text after the
      // length.
      if (m == 'B' || m == 'C') {
        if (n != 0x280) return Fail(kExKey, shown, "Getting key data", -13);
      } else if (n < 0) {
        return Fail(kExKey, shown, "Getting key data", -23);
      }
      if (after.size() < static_cast<size_t>(n)) return Fail(kExKey, shown, "Getting key data", -13);
      m_keyMsg.length1 = n;
      memcpy(m_keyMsg.data1, after.data(), std::min<size_t>(after.size(), sizeof(m_keyMsg.data1)));
      return SendKey(CNTR_LOADKEY, m_keyMsg);
    }
    // A zero length returns success without sending. Except for 'M', the length must be a multiple
    // of 3.
    if (n == 0) return 0;
    if (n < 0) return Fail(kExKey, shown, "Getting key data", -23);
    if ((m != 'M' && n % 3 != 0) || after.size() < static_cast<size_t>(n))
      return Fail(kExKey, shown, "Getting key data", -13);
    if (m == 'M') {
      m_keyMsg.length1 = n;
      memcpy(m_keyMsg.data1, after.data(), static_cast<size_t>(n));
      return SendKey(CNTR_LOADKEY, m_keyMsg);
    }
    // Converts every whole 3-digit group of the text after the length, capped at data1's size,
    // rather than only n characters.
    size_t groups = after.size() / 3;
    if (groups > sizeof(m_keyMsg.data1)) groups = sizeof(m_keyMsg.data1);
    for (size_t i = 0; i < groups; ++i) {
      int v = Dec(after, 3 * i, 3);
      if (v < 0 || v > 255) return Fail(kExKey, shown, "Getting key data", -23);
      m_keyMsg.data1[i] = static_cast<char>(v);
    }
    m_keyMsg.length1 = static_cast<int32_t>(groups);
    return SendKey(CNTR_LOADKEY, m_keyMsg);
  } catch (...) {
    HLX_ERROR_RECORD(kExKey, shown.c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

namespace {
// Slot sizes add up to 52+37+11+4+6+6+11+5 = 132, the size of g_MacSelection.
const size_t kSlotSize[8] = {52, 37, 11, 4, 6, 6, 11, 5};
}

char g_MacSelection[132];

// slot counts from 1, and its offset is the sum of the sizes before it: slot 3 starts at 52+37 =
// 89.
const char* CCntrToTerm::CCustomisation::MacSelectionSlot(int slot) {
  size_t at = 0;
  for (int i = 0; i < slot - 1; ++i) at += kSlotSize[i];
  return g_MacSelection + at;
}

int CCntrToTerm::CCustomisation::UnpackMACFieldLoad(char* msg) {
  // The selection is cleared first, so a failed load leaves it empty or holding only the slots
  // stored before the failure.
  memset(g_MacSelection, 0, sizeof(g_MacSelection));
  if (!msg) return 0;
  const std::string shown = MaskHostMessage(msg);
  try {
    size_t len = strlen(msg);
    // When enabled, the last 9 characters are an FS and 8 hex MAC characters over the bytes before
    // them. After they are checked, they are zeroed so the field loop stops before them.
    if (CMac::Macing() && len > 9 &&
        GetPrivateProfileIntA("LocalConf", "MACFieldSelectionMessage", 0, ZepPath().c_str()) == 1) {
      size_t at = len - 9;
      unsigned char mac[20] = {0};
      if (CMac::GetMac(mac, sizeof(mac), msg, static_cast<int>(at)) <= 0) {
        HLX_ERROR_RECORD(kMacField, "Can't get MAC value", "UnpackMACFieldLoad", CGlobal::GetErrorText(-10));
        return -10;
      }
      char hex[9];
      MacToHex(mac, hex);
      if (strncmp(hex, msg + at + 1, 8) != 0) return Fail(kMacField, shown, "MAC Value mismatch", -10);
      memset(msg + at, 0, 9);
    }
    // Fields 4 to 11 fill slots 1 to 8, and empty fields leave their slot clear. A final
    // 8-character field with no FS after it ends the load with success. A field of 48 or more
    // characters, or any data past field 11, fails with -13.
    for (int n = 4;; ++n) {
      const char* fs = CHelper::FindFS(msg, n);
      if (!fs) return 0;
      std::string f = FieldAfter(msg, n);
      if (f.size() >= 48) return Fail(kMacField, shown, "", -13);
      if (f.empty()) continue;
      if (f.size() == 8 && !CHelper::FindFS(fs + 1, 1)) return 0;
      if (n > 11) return Fail(kMacField, shown, "", -13);
      // A field longer than its slot is refused rather than cut.
      const int slot = n - 3;
      if (f.size() > kSlotSize[slot - 1]) return Fail(kMacField, shown, "", -13);
      memcpy(const_cast<char*>(MacSelectionSlot(slot)), f.data(), f.size());
    }
  } catch (...) {
    HLX_ERROR_RECORD(kMacField, shown.c_str(), "Exception: UnpackMACFieldLoad()", CGlobal::GetErrorText(-1));
    return -1;
  }
}

int CCntrToTerm::CCustomisation::UnpackInterTransResp(char* msg) {
  if (!msg) return -1;
  const std::string shown = MaskHostMessage(msg);
  try {
    // The message must start with '3'. Field 3 is '2', a display flag, then up to 31 active keys.
    // Field 4 holds a 3-digit timer and field 5 the screen, up to 8103 characters.
    if (msg[0] != '3') return Fail(kInter, shown, "", -17);
    const char* kKeys = "Getting diaplay flag and active keys";
    bool has = false;
    std::string keys = FieldAfter(msg, 3, &has);
    if (!has) return Fail(kInter, shown, kKeys, -14);
    if (keys.size() < 3) return Fail(kInter, shown, kKeys, -13);
    if (keys[0] != '2') return Fail(kInter, shown, kKeys, -18);
    std::string timer = FieldAfter(msg, 4, &has);
    if (!has) return Fail(kInter, shown, "Getting timer", -14);
    if (timer.size() < 3) return Fail(kInter, shown, "Getting timer", -13);
    int t = Dec(timer, 0, 3);
    if (t < 0) return Fail(kInter, shown, "Getting timer", -23);
    std::string screen = FieldAfter(msg, 5, &has);
    if (!has) return Fail(kInter, shown, "Getting screen data", -14);
    if (screen.empty()) return Fail(kInter, shown, "Getting screen data", -13);
    // Texts that do not fit their record fields are refused, not cut.
    if (keys.size() - 2 > 31 || screen.size() > 8103) return Fail(kInter, shown, "Getting screen data", -13);
    tInteractiveTransMsg rec;
    memset(&rec, 0, sizeof(rec));
    // The host timer is scaled to 80 percent, so 100 becomes 80.
    rec.timer = static_cast<int32_t>(t * 0.8);
    rec.display = keys[1];
    memcpy(rec.keys, keys.data() + 2, keys.size() - 2);
    memcpy(rec.screen, screen.data(), screen.size());
    CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_INTERTRANS, &rec, sizeof(rec));
    return 0;
  } catch (...) {
    HLX_ERROR_RECORD(kInter, shown.c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

int CCntrToTerm::CCustomisation::UnpackCassetteMapLoad(char* msg) {
  if (!msg) return -1;
  const std::string shown = MaskHostMessage(msg);
  try {
    bool has = false;
    std::string f = FieldAfter(msg, 4, &has);
    if (!has) return Fail(kCassette, shown, "", -14);
    if (f.empty() || f.size() >= 2000) return Fail(kCassette, shown, "Getting map table entry", -13);
    // Two hex digits give the entry count, and (size-2)/8 must equal it. "02" followed by 16
    // characters writes 000.txt and 001.txt. Up to 7 trailing characters beyond the whole entries
    // pass the check.
    int n = f.size() >= 2 ? CHelper::HexToInt(f.c_str(), 2) : -1;
    if (n < 0) return Fail(kCassette, shown, "Getting map table entry number", -23);
    if ((f.size() - 2) / 8 != static_cast<size_t>(n)) return Fail(kCassette, shown, "Getting map table entry", -13);
    char folder[400];
    snprintf(folder, sizeof(folder), "%s\\hlxconfig\\cassettemap", CGlobal::AppPath());
    MakeSureDirectoryPathExists((std::string(folder) + "\\").c_str());
    for (int i = 0; i < n; ++i) {
      char path[500];
      snprintf(path, sizeof(path), "%s\\%03d.txt", folder, i);
      int w = CHelper::SaveFile(path, f.data() + 2 + 8 * i, 8, 0);
      if (w != 0) return Fail(kCassette, shown, "Saving map table to file", w);
    }
    return 0;
  } catch (...) {
    HLX_ERROR_RECORD(kCassette, shown.c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

int CCntrToTerm::CCustomisation::UnpackConfigIDLoad(char* msg) {
  if (!msg) return -1;
  const std::string shown = MaskHostMessage(msg);
  bool has = false;
  std::string f = FieldAfter(msg, 4, &has);
  if (!has) return Fail(kConfigId, shown, "", -14);
  // The ID must be exactly four digits and not 0000. It is saved to the ZEP file and copied with
  // its terminator into szConfigId.
  if (f.size() != 4) return Fail(kConfigId, shown, "Getting config ID", -13);
  int v = Dec(f, 0, 4);
  if (v < 0) return Fail(kConfigId, shown, "Getting config ID", -23);
  if (v == 0) return Fail(kConfigId, shown, "Getting config ID", -24);
  CHelper::WriteIniString("CONFIGID", "configid", f.c_str(), ZepPath().c_str());
  memcpy(g_TermConfig.szConfigId, f.c_str(), 5);
  return 0;
}

int CCntrToTerm::CCustomisation::UnpackDateTimeLoad(char* msg) {
  if (!msg) return -1;
  const std::string shown = MaskHostMessage(msg);
  bool has = false;
  std::string f = FieldAfter(msg, 4, &has);
  if (!has) return Fail(kDateTime, shown, "", -14);
  // The field is YYMMDDhhmm, and each 2-digit part is range checked. The day is not checked
  // against the month.
  if (f.size() != 10) return Fail(kDateTime, shown, "", -13);
  const struct {
    const char* event;
    int low, high;
  } parts[5] = {{"Getting year", 0, 99},
                {"Getting month", 1, 12},
                {"Getting day", 1, 31},
                {"Getting hour", 0, 23},
                {"Getting minute", 0, 59}};
  int v[5];
  for (int i = 0; i < 5; ++i) {
    v[i] = Dec(f, 2 * static_cast<size_t>(i), 2);
    if (v[i] < 0) return Fail(kDateTime, shown, parts[i].event, -23);
    if (v[i] < parts[i].low || v[i] > parts[i].high) return Fail(kDateTime, shown, parts[i].event, -24);
  }
  SYSTEMTIME st;
  GetLocalTime(&st);
  // Years below 90 fall in the 2000s, so "25" gives 2025 and "95" gives 1995. Seconds and
  // milliseconds keep the current clock values.
  st.wYear = static_cast<WORD>(v[0] < 90 ? 2000 + v[0] : 1900 + v[0]);
  st.wMonth = static_cast<WORD>(v[1]);
  st.wDay = static_cast<WORD>(v[2]);
  st.wHour = static_cast<WORD>(v[3]);
  st.wMinute = static_cast<WORD>(v[4]);
  // The terminal's own clock; a refusal is reported to the host.
  if (!SetLocalTime(&st)) return Fail(kDateTime, shown, "Setting local time", -1);
  return 0;
}

// Stores field 4, up to the next FS or GS and cut to 4095 characters, in numbered files HLXXML0 to
// HLXXML100. It returns -14 only when field 4 is missing, and 0 otherwise.
int CCntrToTerm::CCustomisation::UnpackXMLLoad(char* msg) {
  if (!msg) return -14;
  const char* fs = CHelper::FindFS(msg, 4);
  if (!fs) return -14;
  std::string text(fs + 1, strcspn(fs + 1, "\x1C\x1D"));
  if (text.size() > 4095) text.resize(4095);
  const std::string folder = CHelper::GetFolder(g_TermConfig.szScriptFolder) + "\\reserved\\HLX\\";
  MakeSureDirectoryPathExists(folder.c_str());
  auto name = [&](int i) { return folder + "HLXXML" + std::to_string(i) + ".xml"; };
  auto exists = [&](int i) { return GetFileAttributesA(name(i).c_str()) != INVALID_FILE_ATTRIBUTES; };
  const bool starts = text.find("<?xml version=\"1.0\"") != std::string::npos;
  // Text containing an XML declaration creates the lowest missing file from 0 to 100, empty at
  // first.
  if (starts) {
    for (int i = 0; i <= 100; ++i) {
      if (!exists(i)) {
        if (FILE* f = fopen(name(i).c_str(), "wb")) fclose(f);
        Sleep(10);
        break;
      }
    }
  }
  // The current file is the lowest existing index whose next index is missing. If files 0 and 1
  // exist, 1 is current. Without such a pair, 100 is used when 99 exists and 99 otherwise.
  int current = -1;
  for (int i = 0; i <= 99; ++i)
    if (exists(i) && !exists(i + 1)) {
      current = i;
      break;
    }
  if (current < 0) current = exists(99) ? 100 : 99;
  if (!exists(current)) return 0;
  // A declaration overwrites the current file; any other text is appended to it.
  FILE* f = fopen(name(current).c_str(), starts ? "wb" : "ab");
  if (!f) return 0;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return 0;
}
