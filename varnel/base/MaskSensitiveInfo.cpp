/*
 * Masks card track data and other text, and reads settings from ini files in which some keys hold
 * encrypted values. bLoadRules reads a rule file that names, in numbered sections, the ini files
 * and their encrypted keys, plus the DES key. strGetValue decrypts a value only when its file and
 * key match a loaded rule, so values read before bLoadRules come back as stored. One instance is
 * shared through GetInstance.
 */
#include "base/MaskSensitiveInfo.h"

#include <windows.h>
#include <platform/path.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "XStringTools.h"

namespace {

const char* const kDefaultDesKey = "qurtaspx";
// Track text is read up to 108 characters; anything beyond is replaced by fill characters, so the
// result keeps the input's length.
constexpr size_t kMaxTrack = 108;

bool bIsSeparator(char c) { return c == '=' || c == '^' || c == '?'; }

// Keeps the first 6 and the last 4 digits of a card number of 11 or more digits.
void vMaskPan(std::string& s, size_t from, size_t to, char fill) {
  // Example: a 16-digit run from 0 to 16 keeps digits 0-5 and 12-15 and fills 6-11; runs under 11
  // digits are not filled here.
  if (to <= from || to - from < 11) return;
  for (size_t i = from + 6; i < to - 4; ++i) s[i] = fill;
}

// Hides everything after the card number but the field separators.
void vMaskRest(std::string& s, size_t from, char fill) {
  for (size_t i = from; i < s.size(); ++i)
    if (!bIsSeparator(s[i])) s[i] = fill;
}

size_t nFirstDigit(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (isdigit(static_cast<unsigned char>(s[i]))) return i;
  return s.size();
}

bool bFileExists(const std::string& windowsPath) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::MapPath(windowsPath), ec);
}

// True when some line's first non-blank character is '['; an unreadable file reads as no lines and
// gives false.
bool bHasSection(const std::string& windowsPath) {
  std::ifstream in(platform::MapPath(windowsPath));
  std::string line;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i != std::string::npos && line[i] == '[') return true;
  }
  return false;
}

// Values are cut to 1023 characters by the buffer.
std::string strProfile(const char* section, const char* key, const char* def, const std::string& file) {
  char value[1024] = {0};
  GetPrivateProfileStringA(section, key, def, value, sizeof(value), file.c_str());
  return value;
}

// Classes 1 to 12 combine digit, letter, lower, upper and punctuation. Class 13 matches every
// character, and any other code matches none, which leaves strMaskByClass text unchanged.
// Classification follows the current C locale.
bool bInClass(int classCode, unsigned char c) {
  const bool digit = isdigit(c), alpha = isalpha(c), lower = islower(c), upper = isupper(c), punct = ispunct(c);
  switch (classCode) {
    case 1: return digit;
    case 2: return alpha;
    case 3: return lower;
    case 4: return upper;
    case 5: return punct;
    case 6: return digit || alpha;
    case 7: return digit || lower;
    case 8: return digit || upper;
    case 9: return digit || punct;
    case 10: return punct || alpha;
    case 11: return punct || upper;
    case 12: return punct || lower;
    case 13: return true;
    default: return false;
  }
}

}  // namespace

CMaskSensitiveInfo::CMaskSensitiveInfo() : m_iMaskLimit(16), m_strKey(kDefaultDesKey) {}

CMaskSensitiveInfo::~CMaskSensitiveInfo() = default;

CMaskSensitiveInfo* CMaskSensitiveInfo::GetInstance() {
  static CMaskSensitiveInfo* instance = new CMaskSensitiveInfo();
  return instance;
}

// Treats the first run of digits as the card number: its middle is filled by vMaskPan, and
// everything after it becomes fill except '=', '^' and '?'. Text before the first digit is kept,
// and text with no digit comes back unchanged. Example: 16 digits, '=', 7 digits, '?' keeps the
// first 6 and last 4 digits and both separators.
std::string CMaskSensitiveInfo::strMaskTrackData(const char* text, char fill) {
  if (!text) return "";
  std::string s(text, strnlen(text, kMaxTrack));
  const size_t first = nFirstDigit(s);
  size_t end = first;
  while (end < s.size() && isdigit(static_cast<unsigned char>(s[end]))) ++end;
  vMaskPan(s, first, end, fill);
  if (first < s.size()) vMaskRest(s, end, fill);
  if (strlen(text) > kMaxTrack) s.append(strlen(text) - kMaxTrack, fill);
  return s;
}

// For type 1, the name between the first and last '^' is handed out through name and then filled.
// The number before the first '^' is masked as in vMaskPan, and what follows the last '^' is
// masked except for separators. Without a '^' after the first digit, or for any other type, the
// generic track masking applies.
std::string CMaskSensitiveInfo::strMaskTrack(int type, const char* text, std::string* name, char fill) {
  if (!text) return "";
  if (type != 1) return strMaskTrackData(text, fill);
  std::string s(text, strnlen(text, kMaxTrack));
  const size_t first = nFirstDigit(s);
  const size_t p = s.find('^');
  if (p == std::string::npos || p < first) return strMaskTrackData(text, fill);
  const size_t q = s.rfind('^');
  vMaskPan(s, first, p, fill);
  // With a single '^', q equals p: name is left unset and masking resumes right after that '^'.
  if (q > p) {
    if (name) *name = s.substr(p + 1, q - p - 1);
    for (size_t i = p + 1; i < q; ++i) s[i] = fill;
  }
  vMaskRest(s, q + 1, fill);
  if (strlen(text) > kMaxTrack) s.append(strlen(text) - kMaxTrack, fill);
  return s;
}

// Every character of the class except keep becomes '*'; the unnamed int is not used.
std::string CMaskSensitiveInfo::strMaskByClass(const char* text, int classCode, int, char keep) {
  if (!text) return "";
  std::string s(text);
  for (char& c : s)
    if (c != keep && bInClass(classCode, static_cast<unsigned char>(c))) c = '*';
  return s;
}

std::string CMaskSensitiveInfo::strRemoveChar(const char* text, char ch) {
  if (!text) return "";
  std::string s(text);
  std::erase(s, ch);
  return s;
}

// Returns 0 when ruleFile is null or missing, leaving the loaded rules as they were. A name
// without a backslash is taken from the current folder.
int CMaskSensitiveInfo::bLoadRules(const char* ruleFile, std::string& error) {
  if (!ruleFile) return 0;
  char dir[MAX_PATH] = {0};
  GetCurrentDirectoryA(MAX_PATH, dir);
  m_strStartFolder = dir;
  std::string rulePath(ruleFile);
  if (rulePath.find('\\') == std::string::npos) rulePath = m_strStartFolder + "\\" + rulePath;
  if (!bFileExists(rulePath)) return 0;

  // The DES key is read before the rules and falls back to the built-in key when the rule file has
  // none.
  m_strKey = strProfile("Setting", "DesKey", kDefaultDesKey, rulePath);
  // Rule paths are taken from the start folder unless a rule folder was set.
  const std::string folder = m_strRuleFolder.empty() ? m_strStartFolder : m_strRuleFolder;
  std::vector<tMaskRule> rules;
  // Sections are read as 1, 2, 3 and so on until one has no path or names a missing file; a
  // missing file leaves a message in error.
  for (int n = 1;; ++n) {
    const std::string section = std::to_string(n);
    const std::string listed = strProfile(section.c_str(), "path", "Empty", rulePath);
    const std::string path = folder + "\\" + listed;
    if (listed == "Empty" || !bFileExists(path)) {
      if (listed != "Empty") error = path + " is empty, please check it first!";
      break;
    }
    // A file with no section line is skipped with a message, but the scan goes on; error keeps
    // only the last message.
    if (!bHasSection(path)) {
      error = path + " is empty, please check it first!";
      continue;
    }
    tMaskRule rule;
    rule.strPath = path;
    rule.strFileName = path.substr(path.find_last_of('\\') + 1);
    XStringTools keys(strProfile(section.c_str(), "MaskData", "Empty", rulePath));
    for (const XStringTools& key : keys.Split(",")) rule.vecMaskedKeys.push_back(key);
    rules.push_back(rule);
  }
  // The rule list is replaced as a whole, even by an empty list, and 1 is returned.
  m_vecRules = rules;
  return 1;
}

// A rule matches only when its stored path, built as folder\name in bLoadRules, equals iniFile
// character for character. An unlisted key returns the raw value, or No value when missing. A
// listed key whose stored text does not decrypt, No value included, comes back empty.
std::string CMaskSensitiveInfo::strGetValue(const std::string& iniFile, const char* section, const char* key) {
  std::string value = strProfile(section, key, "No value", iniFile);
  if (!key) return value;
  for (const tMaskRule& rule : m_vecRules) {
    if (rule.strPath != iniFile) continue;
    for (const std::string& masked : rule.vecMaskedKeys) {
      if (masked != key) continue;
      std::string plain;
      strDecryptValue(value, plain);
      return plain;
    }
  }
  return value;
}

// Writes two uppercase hex digits per byte; null bytes or a count of 0 give an empty string.
void CMaskSensitiveInfo::HexEncode(const unsigned char* bytes, std::string& out, int count) {
  out.clear();
  char pair[3];
  for (int i = 0; bytes && i < count; ++i) {
    snprintf(pair, sizeof(pair), "%02X", bytes[i]);
    out += pair;
  }
}

// Only uppercase digits are read: 0A1F gives bytes 0x0A and 0x1F, while 0a1f, an odd length or a
// length past the text fails with out empty.
bool CMaskSensitiveInfo::HexDecode(const std::string& text, std::vector<unsigned char>& out, int length) {
  out.clear();
  if (length < 0 || static_cast<size_t>(length) > text.size() || length % 2) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  for (int i = 0; i < length; i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      out.clear();
      return false;
    }
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}
