/*
 * Wraps the Windows profile functions for configuration reads and writes, and adds Section, which
 * lists one section once and answers integer reads from memory. Section's constructor reads the
 * section twice, as key=value lines and as key names, and keeps the copy in memory only when both
 * listings match key for key; otherwise each iGetInt reads the file. Keys are trimmed and lowered
 * for lookup, since profile key names ignore case, and values go through the profile integer rule
 * in platform::ProfileIntOfText.
 */
#include "ConfigIni.h"

#include <platform/profile_value.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace cfgini {

namespace {

// The profile functions ignore blanks around a key name ("PIN_FDK1  " is the
// key PIN_FDK1).
std::string KeyName(const char* key) { return strTrim(key ? key : ""); }

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7F valid arguments for tolower.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A list of NUL-ended texts (a profile listing), read into a buffer that
// grows until the whole list fits.
template <class Read>
std::vector<std::string> ReadList(Read read) {
  // Starts at 8 KiB and doubles: a 20 KiB listing is read at 8, 16, then 32 KiB. A return of size
  // - 2 means a truncated listing, so the loop stops only below that or at 64 MiB.
  size_t size = 8 * 1024;
  std::unique_ptr<char[]> buffer;
  DWORD n = 0;
  for (;; size *= 2) {
    // The buffer is left uninitialised; only the n bytes the read reports are used.
    buffer = std::make_unique_for_overwrite<char[]>(size);
    n = read(buffer.get(), static_cast<DWORD>(size));
    if (n + 2 < size || size >= (64u << 20)) break;
  }
  std::vector<std::string> items;
  // Each item ends at its NUL, so the next one starts one past its end.
  for (size_t at = 0; at < n;) {
    items.emplace_back(buffer.get() + at);
    at += items.back().size() + 1;
  }
  return items;
}

// The profile integer of a value as the profile functions give it: quotes
// around it dropped, 63 characters at most, sign and leading digits ("0x"
// hexadecimal), the default when empty.
int iProfileInt(std::string value, int def) {
  // A value quoted at both ends with the same quote drops the quotes: "\"12\"" gives 12, while
  // "\"12" is left as it is.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  if (value.size() > 63) value.resize(63);
  if (value.empty()) return def;
  return static_cast<int>(platform::ProfileIntOfText(value.c_str()));
}

}  // namespace

int iGetInt(const char* file, const char* section, const char* key, int def) {
  // A null key returns the default without a read, since a null key makes the profile function
  // list the key names instead.
  if (!key) return def;
  return static_cast<int>(GetPrivateProfileIntA(section, KeyName(key).c_str(), def, file));
}

void vGetText(const char* file, const char* section, const char* key, const char* def, char* out, int size) {
  if (!out || size <= 0) return;
  // The output is emptied first, so even a failed read leaves a terminated text.
  out[0] = 0;
  if (!key) {
    std::snprintf(out, static_cast<size_t>(size), "%s", def ? def : "");
    return;
  }
  GetPrivateProfileStringA(section, KeyName(key).c_str(), def ? def : "", out, static_cast<DWORD>(size), file);
  out[size - 1] = 0;
}

std::string strGetText(const char* file, const char* section, const char* key, const char* def, int size) {
  // A size of zero or less becomes 1, which gives an empty text; c_str cuts the result at the
  // first NUL, so the returned string is the read text, not the whole buffer.
  std::string buf(static_cast<size_t>(size > 0 ? size : 1), '\0');
  vGetText(file, section, key, def, buf.data(), static_cast<int>(buf.size()));
  return std::string(buf.c_str());
}

Section::Section(const char* file, const char* section) : m_file(file ? file : ""), m_section(section ? section : "") {
  // Without a file or section name, m_bWhole stays false and every read goes key by key.
  if (!file || !section) return;
  const std::vector<std::string> lines = ReadList(
      [&](char* out, DWORD size) { return GetPrivateProfileSectionA(section, out, size, file); });
  const std::vector<std::string> names = ReadList(
      [&](char* out, DWORD size) { return GetPrivateProfileStringA(section, nullptr, "", out, size, file); });
  // A NUL in a line splits it in the listing: the key names then differ.
  if (lines.size() != names.size()) return;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t eq = lines[i].find('=');
    // Each line has to start with its own key name followed directly by '='; a line without '=' or
    // any mismatch leaves m_bWhole false.
    if (eq == std::string::npos || lines[i].compare(0, eq, names[i]) != 0 || eq != names[i].size()) return;
  }
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    m_values.emplace(Lower(line.substr(0, eq)), line.substr(eq + 1));
  }
  // Set only after every line passed, so iGetInt never uses a partly filled map.
  m_bWhole = true;
}

int Section::iGetInt(const char* key, int def) const {
  if (!m_bWhole) return cfgini::iGetInt(m_file.c_str(), m_section.c_str(), key, def);
  if (!key) return def;
  // The key is trimmed and lowered like the stored ones: "PIN_FDK1  " looks up "pin_fdk1".
  const auto it = m_values.find(Lower(KeyName(key)));
  // An absent key returns the default, and so does an empty value.
  return it == m_values.end() ? def : iProfileInt(it->second, def);
}

bool bWrite(const char* file, const char* section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section, key, value, file) != 0;
}

std::string strTrim(const std::string& text) {
  const char* ws = " \t\r\n";
  size_t b = text.find_first_not_of(ws);
  // A text of blanks only gives an empty string.
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

void vSplitTrim(const std::string& text, const std::string& sep, std::vector<std::string>& out) {
  // An empty separator yields the whole text trimmed as the only item.
  if (sep.empty()) {
    out.push_back(strTrim(text));
    return;
  }
  size_t start = 0;
  for (;;) {
    // Appends to out without clearing it: "a, b,,c" split at "," adds "a", "b", "" and "c", and a
    // trailing separator adds an empty last item.
    size_t p = text.find(sep, start);
    out.push_back(strTrim(text.substr(start, p == std::string::npos ? std::string::npos : p - start)));
    if (p == std::string::npos) break;
    start = p + sep.size();
  }
}

}  // namespace cfgini
