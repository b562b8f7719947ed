/*
 * Holds named receipt character sets, loaded from CharsetConverter.ini when the singleton is first
 * built, and converts receipt text with them. LoadCharsetsFromFile scans the file for sections and
 * "0xNN=0xNN" byte pairs, reads each section's code pages through the profile API, and hands
 * finished sets to bAddCharset. Convert recodes a zero-terminated buffer between a set's code
 * pages and then substitutes bytes in a range. Convert2Unicode and GetOutputCodePage look sets up
 * by name and give empty or zero results for unknown names.
 */
#include "print/ORecieptConverter.h"

#include <platform/path.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/LOGMODULE/TLog.h"

namespace {

// The first call only measures the UTF-16 length and the second fills a string of that size. A
// failed measure (n of 0) gives an empty string.
std::u16string strToWide(const std::string& text, int codePage) {
  if (text.empty()) return u"";
  const int n = MultiByteToWideChar(static_cast<UINT>(codePage), 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::u16string out(n > 0 ? n : 0, u'\0');
  if (n > 0)
    MultiByteToWideChar(static_cast<UINT>(codePage), 0, text.data(), static_cast<int>(text.size()),
                        reinterpret_cast<LPWSTR>(out.data()), n);
  return out;
}

// Works like strToWide in the other direction, and also gives an empty string when the measure
// fails.
std::string strFromWide(const std::u16string& text, int codePage) {
  if (text.empty()) return "";
  const LPCWSTR wide = reinterpret_cast<LPCWSTR>(text.data());
  const int n = WideCharToMultiByte(static_cast<UINT>(codePage), 0, wide, static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(static_cast<UINT>(codePage), 0, wide, static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

// Reads at most two hex digits after the first "0x" anywhere in the part, so " 0x41 " gives 0x41
// and "0xA" gives 0x0A. strtol stops at a non-hex digit, so "0x4G" gives 4. "0xZZ", or a part with
// no "0x", returns 0 and leaves value untouched.
int iHexByte(const std::string& part, uint8_t& value) {
  const size_t at = part.find("0x");
  if (at == std::string::npos) return 0;
  const std::string digits = part.substr(at + 2, 2);
  char* end = nullptr;
  const long v = strtol(digits.c_str(), &end, 16);
  if (digits.empty() || end == digits.c_str()) return 0;
  value = static_cast<uint8_t>(v);
  return 1;
}

}  // namespace

ORecieptConverter::ORecieptConverter() { LoadCharsetsFromFile(); }
ORecieptConverter::~ORecieptConverter() = default;

ORecieptConverter& ORecieptConverter::GetInstance() {
  static ORecieptConverter converter;
  return converter;
}

// The first set added under a name wins. A later section with the same name is dropped without a
// trace line.
bool ORecieptConverter::bAddCharset(const std::string& name, const tCharset& charset) {
  if (m_mapCharsets.count(name)) return false;
  m_mapCharsets[name] = charset;
  g_oTrace.vPrint(
      "ORecieptConverter::bAddCharset >>> Added: Charset: %s with %d elements, InputCodepage: %d, OutputCodepage: %d",
      name.c_str(), static_cast<int>(charset.mapBytes.size()), charset.iInputCodePage, charset.iOutputCodePage);
  return true;
}

// A name that is empty or holds a space starts skipping. That drops the block's lines but leaves
// the previous set pending, so it is still added at the next valid section or at the end.
void ORecieptConverter::LoadCharsetsFromFile() {
  char cwd[512] = {};
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  // If getcwd fails, the path is just "\CharsetConverter.ini". The stream opens the
  // platform-mapped path, while the code pages are read from this path as given.
  const std::string file = std::string(cwd) + "\\CharsetConverter.ini";
  std::ifstream in(platform::MapPath(file));
  bool anySection = false;
  bool open = false;     // a valid section is being read
  bool skipping = false;  // lines up to the next valid section are ignored
  std::string name;
  tCharset current;
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t lb = line.find('[');
    const size_t rb = lb == std::string::npos ? std::string::npos : line.find(']', lb);
    if (rb != std::string::npos) {
      const std::string section = line.substr(lb + 1, rb - lb - 1);
      if (section.empty()) {
        g_oTrace.vPrint("ORecieptConverter::LoadCharsetsFromFile >>> Empty charsetname. Skip this block!");
        skipping = true;
        continue;
      }
      if (section.find(' ') != std::string::npos) {
        g_oTrace.vPrint(
            "ORecieptConverter::LoadCharsetsFromFile >>> \t\t\t\t[WARNING] spaces were detected in [%s] will skip "
            "this block!",
            section.c_str());
        skipping = true;
        continue;
      }
      // At a new section, a pending set is kept only if it has at least one byte pair. The set
      // still open at the end of the file is added even with none.
      if (open && !current.mapBytes.empty()) bAddCharset(name, current);
      name = section;
      current = tCharset();
      current.iInputCodePage = static_cast<int32_t>(GetPrivateProfileIntA(name.c_str(), "InputEncoding", 0, file.c_str()));
      current.iOutputCodePage =
          static_cast<int32_t>(GetPrivateProfileIntA(name.c_str(), "OutputEncoding", 0, file.c_str()));
      open = anySection = true;
      skipping = false;
      continue;
    }
    if (!open || skipping) continue;
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t eq = line.find('='); eq != std::string::npos; eq = line.find('=', from)) {
      parts.push_back(line.substr(from, eq - from));
      from = eq + 1;
    }
    parts.push_back(line.substr(from));
    const bool encodingKey = line.find("InputEncoding") != std::string::npos ||
                             line.find("OutputEncoding") != std::string::npos;
    uint8_t source = 0, target = 0;
    // "0x80=0x24" splits into two parts and maps 0x80 to 0x24. A later pair for the same source
    // byte replaces the earlier one.
    if (parts.size() == 2 && iHexByte(parts[0], source) && iHexByte(parts[1], target)) {
      current.mapBytes[source] = target;
    } else if (parts.size() == 2 ? parts[0].find("InputEncoding") == std::string::npos &&
                                       parts[0].find("OutputEncoding") == std::string::npos
                                 : encodingKey) {
      // Warned lines are two parts that are neither a byte pair nor an encoding key, and
      // encoding-key lines with another part count, such as "InputEncoding=1=2". Blank lines and
      // lines without '=' pass silently.
      g_oTrace.vPrint("ORecieptConverter::LoadCharsetsFromFile >>> [WARNING] Got not applicable line: %s. Skipping it.",
                      line.c_str());
    }
  }
  if (open) bAddCharset(name, current);
  // A missing file, or one with no usable section, still leaves one set: an empty name, code pages
  // 0 and no pairs.
  if (!anySection) bAddCharset("", tCharset());
}

// start and end index the text after the code-page conversion, and end 0 means the end of the
// text. A null text or name, a range outside the text, or an unknown set returns false with the
// text unchanged.
bool ORecieptConverter::Convert(char* text, const char* charsetName, int& start, int& end) {
  if (!text) return false;
  const int n = static_cast<int>(strlen(text));
  if (start < 0 || n < start || (end != 0 && n < end)) return false;
  if (!charsetName) {
    g_oTrace.vPrint("ORecieptConverter::Convert >> psCharsetName is NULL");
    return false;
  }
  auto it = m_mapCharsets.find(charsetName);
  if (it == m_mapCharsets.end()) return false;
  const tCharset& charset = it->second;
  std::string converted = text;
  if (charset.iInputCodePage != charset.iOutputCodePage)
    converted = strFromWide(strToWide(converted, charset.iInputCodePage), charset.iOutputCodePage);
  // The table is keyed by the bytes as they are after the conversion.
  const int last = end == 0 ? n : end;
  for (int i = start; i < last && i < static_cast<int>(converted.size()); ++i) {
    auto sub = charset.mapBytes.find(static_cast<uint8_t>(converted[i]));
    if (sub != charset.mapBytes.end()) converted[i] = static_cast<char>(sub->second);
  }
  // Only the original length is copied back. A conversion that turns 10 bytes into 12 keeps the
  // first 10, and the terminator lands at most on the original one.
  const size_t copy = converted.size() < static_cast<size_t>(n) ? converted.size() : static_cast<size_t>(n);
  memcpy(text, converted.data(), copy);
  text[copy] = 0;
  return true;
}

// A set's non-zero output code page replaces the code page passed in, even when text is null.
std::u16string ORecieptConverter::Convert2Unicode(const char* text, int codePage, const char* charsetName) {
  if (charsetName) {
    auto it = m_mapCharsets.find(charsetName);
    if (it != m_mapCharsets.end() && it->second.iOutputCodePage != 0) {
      codePage = it->second.iOutputCodePage;
      g_oTrace.vPrint(
          "ORecieptConverter::Convert2Unicode >> [WARNING] Input CodePage used for conversation to Unicode for "
          "charset: [%s] was replaced with the one specified in CharsetConverter.ini : %d",
          charsetName, codePage);
    }
  }
  if (!text) {
    g_oTrace.vPrint("ORecieptConverter::Convert2Unicode >> psData is NULL");
    return u"";
  }
  return strToWide(text, codePage);
}

int ORecieptConverter::GetOutputCodePage(const char* charsetName) {
  if (!charsetName) {
    g_oTrace.vPrint("ORecieptConverter::GetOutputCodePage >> psCharsetName is NULL");
    return 0;
  }
  auto it = m_mapCharsets.find(charsetName);
  return it == m_mapCharsets.end() ? 0 : it->second.iOutputCodePage;
}

std::vector<std::string> ORecieptConverter::GetCharsetNames() const {
  std::vector<std::string> names;
  for (const auto& entry : m_mapCharsets) names.push_back(entry.first);
  return names;
}
