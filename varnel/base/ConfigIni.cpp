#include "ConfigIni.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace cfgini {

namespace {

// The profile functions ignore blanks around a key name ("PIN_FDK1  " is the
// key PIN_FDK1).
std::string KeyName(const char* key) { return strTrim(key ? key : ""); }

}  // namespace

int iGetInt(const char* file, const char* section, const char* key, int def) {
  if (!key) return def;
  return static_cast<int>(GetPrivateProfileIntA(section, KeyName(key).c_str(), def, file));
}

void vGetText(const char* file, const char* section, const char* key, const char* def, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  if (!key) {
    std::snprintf(out, static_cast<size_t>(size), "%s", def ? def : "");
    return;
  }
  GetPrivateProfileStringA(section, KeyName(key).c_str(), def ? def : "", out, static_cast<DWORD>(size), file);
  out[size - 1] = 0;
}

std::string strGetText(const char* file, const char* section, const char* key, const char* def, int size) {
  std::string buf(static_cast<size_t>(size > 0 ? size : 1), '\0');
  vGetText(file, section, key, def, buf.data(), static_cast<int>(buf.size()));
  return std::string(buf.c_str());
}

bool bWrite(const char* file, const char* section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section, key, value, file) != 0;
}

std::string strTrim(const std::string& text) {
  const char* ws = " \t\r\n";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

void vSplitTrim(const std::string& text, const std::string& sep, std::vector<std::string>& out) {
  if (sep.empty()) {
    out.push_back(strTrim(text));
    return;
  }
  size_t start = 0;
  for (;;) {
    size_t p = text.find(sep, start);
    out.push_back(strTrim(text.substr(start, p == std::string::npos ? std::string::npos : p - start)));
    if (p == std::string::npos) break;
    start = p + sep.size();
  }
}

}  // namespace cfgini
