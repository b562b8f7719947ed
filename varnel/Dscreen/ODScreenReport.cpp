// Report templates: a report file of the configuration folder as text,
// and the tags of a print template filled or read.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Dscreen/IDScreen.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "platform/path.h"

// Refreshed by each bReadTextFile call from [CUSTOMIZE] DeleteRTNLine of the common configuration
// file (0 when absent), before the call checks its arguments, so even a call that fails updates
// it.
int32_t g_iDeleteRTNLine = 0;

namespace {

// The one tag whose bracketed parameter, when it ends in '1', makes bFillTemplateTag split the
// report.
constexpr char kAbnormalInfo[] = "<AbnormalInfo>";

// text into out (size bytes); false, out unchanged, when it does not fit.
bool bStore(const std::string& text, char* out, size_t size) {
  // The size must also hold the terminator: a 9-character text needs at least 10 bytes.
  if (!out || text.size() >= size) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

void vReplaceAll(std::string* text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again; replacing "a" with "aa" in "a" gives "aa" and stops. An empty search
  // text would never advance, hence the early return.
  for (size_t at = text->find(what); at != std::string::npos; at = text->find(what, at + with.size()))
    text->replace(at, what.size(), with);
}

}  // namespace

// Appends the file's lines to the text out already holds, joined by CRLF, with trailing CR and LF
// cut off and empty lines and lines starting with ';' dropped.
bool ODScreen::bReadTextFile(char* out, size_t size, const char* name) {
  g_iDeleteRTNLine =
      static_cast<int32_t>(GetPrivateProfileIntA("CUSTOMIZE", "DeleteRTNLine", 0, g_oConfiguration.m_szCommonConfigPath));
  if (!out || !name || size == 0) return false;
  const std::string path = g_oConfiguration.strRunFolder() + "\\" + name;
  std::ifstream file(platform::MapPath(path), std::ios::binary);
  if (!file) return false;
  // strnlen stops at size-1 characters, so an out without a terminator is read no further than its
  // buffer.
  std::string text(out, strnlen(out, size - 1));
  for (std::string line; std::getline(file, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  // On overflow out keeps its earlier text.
  if (!bStore(text, out, size)) {
    g_oTrace.vPrintError("REPORT FILE %s DOES NOT FIT ITS BUFFER (%u BYTES).\n", name, static_cast<unsigned>(size));
    return false;
  }
  return true;
}

// Takes the first occurrence of tag, requires '[' right after it, and returns the characters up to
// the first ']' with every bracket removed: "<X>[A1]" gives "A1" and "<X>[[A]" gives "A". "<X>[]"
// gives an empty parameter and fails.
bool ODScreen::bGetTemplateTagParam(const char* tag, const char* text, char* out, size_t size) {
  if (!tag || !*tag || !text) return false;
  const char* at = strstr(text, tag);
  if (!at) return false;
  const char* open = at + strlen(tag);
  if (*open != '[') return false;
  const char* close = strchr(open, ']');
  if (!close) return false;
  std::string param;
  for (const char* c = open; c <= close; ++c)
    if (*c != '[' && *c != ']') param += *c;
  return !param.empty() && bStore(param, out, size);
}

// Without manual print count support the value is appended to the report and no tag is replaced;
// an empty value leaves the report as it is and still returns true. With it, every occurrence of
// the tag, together with its bracketed parameter when it has one, is replaced.
bool ODScreen::bFillTemplateTag(const char* tag, char* value, size_t valueSize, char* report, size_t reportSize) {
  if (!tag || !value || !report || reportSize == 0) return false;
  std::string text(report, strnlen(report, reportSize - 1));
  const std::string given(value, strnlen(value, valueSize ? valueSize - 1 : 0));
  if (!g_oConfiguration.IsSupportManualPrintCount) {
    if (given.empty()) return true;
    return bStore(text + given, report, reportSize);
  }
  // An empty value becomes one blank, so the tag is still removed.
  const std::string with = given.empty() ? " " : given;
  std::string replaced = tag;
  std::string handBack;
  bool split = false;
  char param[256] = "";
  if (bGetTemplateTagParam(tag, text.c_str(), param, sizeof param)) {
    const std::string bracketed = std::string("[") + param + "]";
    const size_t at = text.find(bracketed);
    // param is not empty here, because bGetTemplateTagParam refused empty parameters.
    if (strcmp(tag, kAbnormalInfo) == 0 && param[strlen(param) - 1] == '1' && at != std::string::npos) {
      // The text up to the parameter goes back to the caller; the report
      // keeps what follows it but for one character.
      split = true;
      handBack = text.substr(0, at);
      // For "head<AbnormalInfo>[X1]\ntail" the caller gets "head<AbnormalInfo>", and the report
      // becomes "tail" because the newline after "[X1]" is skipped.
      const size_t rest = at + bracketed.size() + 1;
      text = rest < text.size() ? text.substr(rest) : std::string();
    }
    replaced += bracketed;
  }
  vReplaceAll(&text, replaced, with);
  // Both sizes are checked before either buffer is written, so on false neither the report nor the
  // value changes.
  if (text.size() >= reportSize || (split && handBack.size() >= valueSize)) return false;
  if (split) bStore(handBack, value, valueSize);
  return bStore(text, report, reportSize);
}
