// Kernel function flags, denominations, the function-to-screen map, FIT
// decoding and the small questions the state machine and key loader ask.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Markup.h"
#include "base/ConfigIni.h"
#include "base/ConfigTrace.h"
#include "base/OConfiguration.h"
#include "app/DeviceGlobals.h"
#include "cash/OCashBox.h"
#include "screen/CConvertXMLVoice.h"

namespace {

// Three characters of a host FIT entry as a number ('@'..'I' count as 0-9).
int iFitField(const char* text) {
  // Letters '@' to 'I' become digits 0 to 9, so "A@B" reads as "102". A short field stops at the
  // terminator, and atoi stops at the first non-digit.
  char copy[4] = {};
  for (int i = 0; i < 3 && text[i]; ++i) {
    copy[i] = (text[i] >= '@' && text[i] <= 'I') ? static_cast<char>('0' + (text[i] - '@')) : text[i];
  }
  return std::atoi(copy);
}

bool AllDigits(const std::string& s) {
  // An empty string is not all digits.
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!std::isdigit(c)) return false;
  }
  return true;
}

}  // namespace

int OConfiguration::iLoadKernelFuncFlags() {
  // The section is chosen by bIsDDC(). Returns 1 when the section is missing, leaving every row
  // unchanged.
  if (iGotoXmlSection(bIsDDC() ? "DDCtoKernelFuncFlag" : "HLXtoKernelFuncFlag") != 1) return 1;
  // At most 64 rows are filled; rows past the last element keep their old contents.
  for (int i = 0; i < 64 && m_pConfigXml->FindElem(); ++i) {
    tKernelFuncFlag& row = m_aKernelFuncFlag[i];
    std::string id = m_pConfigXml->GetAttrib("hlxfuncflag");
    row.cIdentifier = id.empty() ? 0 : id[0];
    std::snprintf(row.szKernelFunc, sizeof row.szKernelFunc, "%s", m_pConfigXml->GetAttrib("kernelfuncflag").c_str());
    // Only the text "0" gives 0; any other value, or a missing attribute, gives 1.
    row.cExistNextState = m_pConfigXml->GetAttrib("existnextstate") == "0" ? 0 : 1;
  }
  return 0;
}

int OConfiguration::iLoadDenominations() {
  // 1-2. Clear the table; copy the money-box list.
  std::memset(m_aDenomination, 0, sizeof m_aDenomination);
  // The money-box list is rebuilt even if the Denomination section is missing and 1 is returned.
  m_vecMoneyBox.clear();
  const OCashBox& cash = OCashBox::GetInstance();
  for (int i = 0; i < cash.iGetMoneyBoxCount(); ++i) {
    const tMoneyBoxInfo* box = cash.pGetMoneyBox(i);
    tMoneyBoxEntry entry {};
    std::snprintf(entry.szCurrency, sizeof entry.szCurrency, "%s", box->szCurrency);
    entry.iIdentifier = box->iNoteType;
    entry.iValue = box->iValue;
    m_vecMoneyBox.push_back(entry);
  }
  // 3-4. One row per note type.
  if (iGotoXmlSection("Denomination") != 1) return 1;
  // The count is clamped to 0 to 8, so 10 note types read only 8 elements.
  int types = m_iNoteTypeCount < 0 ? 0 : (m_iNoteTypeCount > 8 ? 8 : m_iNoteTypeCount);
  for (int j = 0; j < types && m_pConfigXml->FindElem(); ++j) {
    tDenomination& row = m_aDenomination[j];
    std::snprintf(row.szCurrency, sizeof row.szCurrency, "%s", m_pConfigXml->GetAttrib("icurrency").c_str());
    row.iDenomination = std::atoi(m_pConfigXml->GetAttrib("denomination").c_str());
    row.cUsed = std::atoi(m_pConfigXml->GetAttrib("used").c_str()) != 0 ? 1 : 0;
    int id = std::atoi(m_pConfigXml->GetAttrib("id").c_str());
    // Every money-box entry whose note type equals the row's id takes the row's used flag.
    for (tMoneyBoxEntry& entry : m_vecMoneyBox) {
      if (entry.iIdentifier == id) entry.cUsed = row.cUsed;
    }
  }
  return 0;
}

int OConfiguration::iLoadFunctionScreenMap() {
  CMarkup xml;
  const std::string path = m_strInstallRoot + "\\VARNEL\\Stateless\\FunctionID_Map_Screen.xml";
  // A missing file or element returns 0 before the old map is cleared, so the previous mapping
  // stays in effect.
  if (!xml.Load(path.c_str())) return 0;
  if (!xml.FindElem("Config") || !xml.IntoElem() || !xml.FindElem("FunctionID_Map_Screen")) return 0;
  m_mapFunctionScreen.clear();
  m_iTransReplyNextScreen = std::atoi(xml.GetAttrib("TransReplyNextScreenNumber").c_str());
  xml.IntoElem();
  while (xml.FindElem("Param")) {
    std::string id = cfgini::strTrim(xml.GetAttrib("FunctionID"));
    std::string screen = cfgini::strTrim(xml.GetAttrib("ScreenNumber"));
    if (id.empty() || screen.empty()) continue;
    // Only the first character of FunctionID is the key, so "A1" and "A2" share key 'A' and the
    // earlier entry wins.
    m_mapFunctionScreen.emplace(id[0], screen);  // the first screen of an identifier stays
  }
  return 1;
}

bool OConfiguration::bGetFunctionScreen(std::string& screen, char identifier) const {
  auto it = m_mapFunctionScreen.find(identifier);
  if (it == m_mapFunctionScreen.end()) return false;
  // screen is assigned even when it is not all digits; the caller then gets false along with the
  // text.
  screen = it->second;
  return AllDigits(screen);
}

void OConfiguration::vDecodeFitEntry(const char* entry, int record) {
  if (!entry || record < 0 || record >= 1024) return;
  // The decoder reads fixed positions; past the end of a short entry it
  // reads empty fields (zero).
  char padded[160] = {};
  // An entry longer than 159 characters is cut off.
  std::snprintf(padded, sizeof padded, "%s", entry);
  int p = 0;
  auto next = [&]() {
    int v = iFitField(padded + p);
    p += 3;
    return v;
  };
  auto hexFields = [&](char* out, size_t size, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      char h[8];
      // Each field keeps its low byte as two hex digits, so 31 gives "1F" and 256 gives "00".
      std::snprintf(h, sizeof h, "%02X", next() & 0xFF);
      s += h;
    }
    std::snprintf(out, size, "%s", s.c_str());
  };
  tFitRecord& fit = m_aFit[record];
  std::memset(&fit, 0, sizeof fit);
  fit.iFirst = next();
  hexFields(fit.szInstitutionId, sizeof fit.szInstitutionId, 5);
  for (char* c = fit.szInstitutionId; *c; ++c) {
    // Every 'F' in the institution id becomes '?', so 31 becomes "1?".
    if (*c == 'F') *c = '?';
  }
  for (int& f : fit.aiByteFields) f = next();
  hexFields(fit.sz8ByteField, sizeof fit.sz8ByteField, 8);
  hexFields(fit.szPEKEY, sizeof fit.szPEKEY, 8);
  hexFields(fit.sz3ByteField, sizeof fit.sz3ByteField, 3);
  fit.aiTwoFields[0] = next();
  fit.aiTwoFields[1] = next();
  // Three fields (nine characters) are skipped before the last one.
  p += 9;
  fit.iLast = next();
}

bool OConfiguration::bSupportNoCard() const {
  // All three conditions must hold: no-card enabled, a card number longer than one character, and
  // either host option 77 or IsMapState set.
  return m_iNoCard != 0 && std::strlen(CardNumerForNoCard) > 1 && (m_aiHostOption[77] > 0 || IsMapState != 0);
}

bool OConfiguration::bGetStateForKey(char key, char* stateNumber) const {
  int index = -1;
  // Keys map to slots: '0'-'9' to 0-9, 'A'-'D' to 10-13, 'F'-'I' to 14-17 ('E' has none), and '!',
  // '%', '@', '+', '.' to 18-22. So 'G' reads slot 15.
  if (key >= '0' && key <= '9') {
    index = key - '0';
  } else if (key >= 'A' && key <= 'D') {
    index = 10 + (key - 'A');
  } else if (key >= 'F' && key <= 'I') {
    index = 14 + (key - 'F');
  } else if (key == '!') {
    index = 18;
  } else if (key == '%') {
    index = 19;
  } else if (key == '@') {
    index = 20;
  } else if (key == '+') {
    index = 21;
  } else if (key == '.') {
    index = 22;
  }
  if (index < 0 || !m_aszStateKey[index][0] || !stateNumber) return false;
  // The whole fixed-size entry is copied, so stateNumber must hold at least that many bytes.
  std::memcpy(stateNumber, m_aszStateKey[index], sizeof m_aszStateKey[index]);
  return true;
}

int OConfiguration::iGetEMVMode() {
  const std::string path = m_strRunFolder + (bIsDDC() ? "\\DDCConfig\\ZEPConfig.ini" : "\\HLXConfig\\ZEPConfig.ini");
  // A forced mode other than -1 (the default when absent) overrides EMVMODE, whose default is 0.
  int forced = cfgini::iGetInt(path.c_str(), "Transaction", "FORCEDEMVMODE", -1);
  if (forced == -1) return cfgini::iGetInt(path.c_str(), "Transaction", "EMVMODE", 0);
  return forced;
}

void OConfiguration::vGetKVVFromEPP(char key, char* kvv) {
  // The encryption-mode flag is the third encryption value (0 after every
  // load), not the PIN block format.
  if (!kvv || m_iEncryptionValue3 != 0) return;
  try {
    // kvv must hold 7 bytes. Keys other than '1', '2' and '4' answer "000000".
    std::snprintf(kvv, 7, "000000");
    if (key != '1' && key != '2' && key != '4') return;
    const char zeros[8] = {};
    char out[64] = {};
    unsigned outLength = sizeof out;
    tDevReturn result[kDevReturnEntries] = {};
    // The check value is the first three bytes of eight zero bytes encrypted under key number key
    // - '0', printed as six hex digits. Any failure leaves "000000".
    if (g_pUserKey && g_pUserKey->iCryptData(static_cast<char>(key - '0'), 0, zeros, sizeof zeros, out, outLength, result) == 0 &&
        outLength >= 3) {
      std::snprintf(kvv, 7, "%02X%02X%02X", static_cast<unsigned char>(out[0]), static_cast<unsigned char>(out[1]),
                    static_cast<unsigned char>(out[2]));
    }
  } catch (...) {
    CFG_TRACE("OConfiguration::vGetKVVFromEPP() exception.");
  }
}

int OConfiguration::LoadAdaXML(void*) {
  CFG_TRACE("LoadAdaXML Start!");
  {
    // The converter is scoped so its destructor runs before the finish trace. The argument is
    // ignored and 0 is always returned.
    CConvertXMLVoice converter;
    converter.ConvertConfigXmlFile(g_oConfiguration.strInstallRoot().c_str());
  }
  CFG_TRACE("LoadAdaXML Finish!");
  return 0;
}

bool OConfiguration::bReadLines(const char* path, std::list<std::string>& lines) {
  if (!path) return false;
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // A trailing CR from CRLF files is removed, and empty lines are skipped. Lines are appended to
    // the caller's list, which is not cleared; false is returned only for a null path or a file
    // that will not open.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return true;
}

int OConfiguration::iNormaliseKVV(const char* text, char* out, int count) {
  if (!out || count < 0) return 0;
  if (!text || !*text) {
    std::strcpy(out, "000000");
    return 6;
  }
  int n = 0;
  // At most 2 * count non-space characters are copied, so count 3 keeps six. out needs 2 * count +
  // 1 bytes. A null or empty text gives "000000" and 6.
  for (const char* p = text; *p && n < 2 * count; ++p) {
    if (*p != ' ') out[n++] = *p;
  }
  out[n] = 0;
  return n;
}

bool OConfiguration::bAddExtendedPinKey(const char* keyName) {
  if (!keyName || !*keyName) return false;
  for (char* list : {m_szExtActiveFDKs, m_szExtTerminateFDKs}) {
    // A name already present in a list is not added again. A comma is added only when the list
    // does not already end with one.
    if (std::strstr(list, keyName)) continue;
    std::string s(list);
    if (!s.empty() && s.back() != ',') s += ',';
    s += keyName;
    // When the longer text would not fit, that list is left as it was; the in-use flag is still
    // set and true returned.
    if (s.size() >= sizeof m_szExtActiveFDKs) continue;  // the list is full
    std::memcpy(list, s.c_str(), s.size() + 1);
  }
  m_iExtPinKeysInUse = 1;
  return true;
}

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  const char* p = std::strchr(kBase64, c);
  // strchr also finds the terminator when c is 0, so c is checked to give -1 for it.
  return (p && c) ? static_cast<int>(p - kBase64) : -1;
}
}  // namespace

int OConfiguration::iBase64Encode(const unsigned char* data, int count, char* out) {
  if (!data || !out) return 0;
  // A count of 0 means the data is a NUL-terminated string. out needs 4 * ceil(count / 3) + 1
  // bytes; for example, "Ma" becomes "TWE=".
  if (count == 0) count = static_cast<int>(std::strlen(reinterpret_cast<const char*>(data)));
  int n = 0;
  for (int i = 0; i < count; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < count) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < count) v |= data[i + 2];
    out[n++] = kBase64[(v >> 18) & 63];
    out[n++] = kBase64[(v >> 12) & 63];
    out[n++] = i + 1 < count ? kBase64[(v >> 6) & 63] : '=';
    out[n++] = i + 2 < count ? kBase64[v & 63] : '=';
  }
  out[n] = 0;
  return n;
}

int OConfiguration::iBase64Decode(const char* text, int length, unsigned char* out) {
  if (!text || !out) return 0;
  // A length of 0 means a NUL-terminated string. Characters outside the alphabet are skipped, and
  // the first '=' ends decoding.
  if (length == 0) length = static_cast<int>(std::strlen(text));
  int n = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] == '=') break;
    int v = Base64Value(text[i]);
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // Each six-bit value is added to the accumulator, and a byte is taken once eight bits are
    // pending. For "TWE=": 19 and 22 give 12 bits and the byte 77 ('M'), 4 gives the byte 97
    // ('a'), and '=' stops, so the result is "Ma" with count 2.
    if (bits >= 8) {
      bits -= 8;
      out[n++] = static_cast<unsigned char>((acc >> bits) & 0xFF);
    }
  }
  return n;
}

void OConfiguration::vBytesToSpacedHex(const unsigned char* data, int count, std::string& out) {
  char h[4];
  // Appends to out without clearing it; {0x1F, 0x02} adds " 1F 02".
  for (int i = 0; data && i < count; ++i) {
    std::snprintf(h, sizeof h, " %02X", data[i]);
    out += h;
  }
}

int OConfiguration::iBytesToSwappedHex(const unsigned char* data, int count, char* out, int outSize) {
  static const char* digits = "0123456789ABCDEF";
  if (!data || !out || outSize <= 0) return 0;
  int n = 0;
  // The low nibble comes first, so 0xA5 gives "5A". A byte is written only while three characters
  // still fit, leaving room for the terminator; with outSize 5, two bytes are converted.
  for (int i = 0; i < count && n + 2 < outSize; ++i) {
    out[n++] = digits[data[i] & 0x0F];
    out[n++] = digits[(data[i] >> 4) & 0x0F];
  }
  out[n] = 0;
  return n;
}
