/*
 * Keeps the screen text files and nested HTML pages on disk for OScreen and OZEPScreen. Screen
 * files sit in the script folder under a three-digit language folder, which a localdata copy can
 * shadow, and are named by a three- or four-digit screen number. OZEPScreen::vProcessScreenUpdate
 * splits an update into numbered groups. It writes each group through iWriteScreenFile, then hands
 * it to iFillNestedHtml, which copies text segments into the fill regions of an HTML page. Reads
 * resolve the path with bGetScreenDirByScrName and take at most 1,024 bytes.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OCommonFunction.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/CADATextSpeech.h"
#include "screen/OScreen.h"
#include "states/CStateManager.h"
#include "screen/OZEPScreen.h"
#include "screen/ScreenFileText.h"

OZEPScreen g_oZEPScreen;

namespace {

constexpr int kScreenFileMax = 1024;
constexpr size_t kScreenUpdateMax = 8095;
constexpr size_t kHtmlPageMax = 10239;
constexpr int kMaxSegments = 16;
constexpr int kBufScreenUpdateFile = 8949;
constexpr char SO = 0x0E;
constexpr char SI = 0x0F;
constexpr char VT = 0x0B;
constexpr char ESC = 0x1B;
constexpr char FS = 0x1C;
constexpr char GS = 0x1D;
constexpr const char* kFillBegin = "<!--fill begin-->";
constexpr const char* kFillEnd = "<!--fill end-->";

bool bExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string strScriptFolder() { return std::string(g_szInstallRoot) + "\\Vistel\\script\\"; }

// A zero-padded three-digit folder name, e.g. language 1 gives "001"; values of 1000 and up keep
// all their digits.
std::string strLanguage(int language) {
  char text[16];
  snprintf(text, sizeof(text), "%03d", language);
  return text;
}

// For language 1 and screen 5 this gives ...\HTML\001\005\005.html.
std::string strHtmlPage(int language, int number) {
  char name[16];
  snprintf(name, sizeof(name), "%03d", number);
  return std::string(g_szInstallRoot) + "\\Vistel\\HTML\\" + strLanguage(language) + "\\" + name + "\\" + name +
         ".html";
}

}  // namespace

namespace screenfile {

// Reads at most limit bytes, so a longer file is cut without error. An empty file still returns
// true, with out empty. False comes only when the file cannot be opened.
bool bReadWhole(const std::string& path, std::string& out, size_t limit) {
  out.clear();
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<char> buffer(limit);
  const size_t n = fread(buffer.data(), 1, limit, file);
  fclose(file);
  out.assign(buffer.data(), n);
  return true;
}

// True only when every byte was written; an existing file is truncated first.
bool bWriteWhole(const std::string& path, const char* data, size_t length) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = fwrite(data, 1, length, file) == length;
  fclose(file);
  return ok;
}

std::string strTrimBlanks(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The search restarts after the inserted text, so a replacement that contains from cannot loop:
// replacing "a" with "aa" in "aa" gives "aaaa".
void vReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string strEscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Each begin/end pair, in page order, gets the next segment HTML-escaped between the markers,
// which stay in place. Regions past the last segment are emptied and extra segments are dropped. A
// begin marker with no end after it stops the scan.
std::string strFillRegions(const std::string& page, const std::vector<std::string>& segments) {
  std::string out = page;
  size_t from = 0;
  size_t next = 0;
  for (;;) {
    const size_t begin = out.find(kFillBegin, from);
    if (begin == std::string::npos) break;
    const size_t inner = begin + strlen(kFillBegin);
    const size_t end = out.find(kFillEnd, inner);
    if (end == std::string::npos) break;
    const std::string fill = next < segments.size() ? strEscapeHtml(segments[next]) : std::string();
    ++next;
    out.replace(inner, end - inner, fill);
    from = inner + fill.size() + strlen(kFillEnd);
  }
  return out;
}

}  // namespace screenfile

bool OScreen::bGetScreenDirByScrName(int number, std::string& path) {
  try {
    const std::string lang = strLanguage(m_nLanguage);
    char three[16], four[16];
    snprintf(three, sizeof(three), "%03d.txt", number);
    snprintf(four, sizeof(four), "%04d.txt", number);
    const std::string script = strScriptFolder();
    const std::string candidates[] = {script + "localdata\\" + lang + "\\" + three,
                                      script + "localdata\\" + lang + "\\" + four, script + lang + "\\" + three};
    for (const std::string& c : candidates) {
      if (bExists(c)) {
        path = c;
        return true;
      }
    }
    path = script + lang + "\\" + four;
    return true;
  } catch (...) {
    g_oTrace.vPrint("OScreen::bGetScreenDirByScrName Exception...\n");
    return false;
  }
}

// Returns 0 on success, 1 on a null buffer or unreadable file. Up to 1,024 bytes are copied with
// no terminating zero added, so the caller's buffer must already be zeroed.
int OScreen::iGetScreenData(int number, char* buffer) {
  std::string path;
  if (!buffer || !bGetScreenDirByScrName(number, path)) return 1;
  std::string text;
  if (!screenfile::bReadWhole(path, text, kScreenFileMax)) return 1;
  memcpy(buffer, text.data(), text.size());
  return 0;
}

bool OScreen::bGetDataFromFile(const char* path, char* buffer) {
  std::string text;
  if (!path || !buffer || !screenfile::bReadWhole(path, text, kScreenFileMax)) return false;
  memcpy(buffer, text.data(), text.size());
  return true;
}

// Null text writes an empty file. A failed write is only logged to the debugger, so any non-null
// path gives true.
bool OScreen::bSetDataFromFile(const char* path, const char* text) {
  if (!path) return false;
  if (!screenfile::bWriteWhole(path, text ? text : "", text ? strlen(text) : 0))
    OutputDebugStringA("Screen File open error!");
  return true;
}

// Numbers below 1000 get a three-digit name, and the four-digit file of the same number is deleted
// so a lookup cannot find a stale copy. Text is cut at 8,095 bytes and the path is kept in buffer
// 8949. The result is 0 in every case.
int OScreen::iWriteScreenFile(int number, const char* text) {
  const std::string folder = strScriptFolder() + strLanguage(m_nLanguage) + "\\";
  MakeSureDirectoryPathExists(folder.c_str());
  char name[16];
  snprintf(name, sizeof(name), number < 1000 ? "%03d.txt" : "%04d.txt", number);
  if (number < 1000) {
    char four[16];
    snprintf(four, sizeof(four), "%04d.txt", number);
    DeleteFileA((folder + four).c_str());
  }
  const std::string path = folder + name;
  DeleteFileA(path.c_str());
  const size_t length = text ? strnlen(text, kScreenUpdateMax) : 0;
  if (!screenfile::bWriteWhole(path, text ? text : "", length)) {
    OutputDebugStringA("Screen File open error!");
    return 0;
  }
  OBufferMgr::GetInstance().vSetBufferStr(kBufScreenUpdateFile, path.c_str());
  return 0;
}

// Runs only when Htmlnestoverlay is 1 and the screen's three-digit number appears anywhere in
// SpecialHTMLProcess. The three digits after SO name the target page. Each SI starts a segment
// after its two position bytes, running to the next SI, and the last segment runs to ESC. For
// "\x0E005\x0F@AHi\x0F@BYou\x1B", page 5 gets "Hi" and "You".
int OScreen::iFillNestedHtml(int number, const char* text) {
  if (!text) return 0;
  char special[512] = {};
  const std::string& ini = g_szScreenIni;
  if (GetPrivateProfileIntA("Application", "Htmlnestoverlay", 0, ini.c_str()) != 1) return 0;
  GetPrivateProfileStringA("Application", "SpecialHTMLProcess", "000,", special, sizeof(special), ini.c_str());
  char own[16];
  snprintf(own, sizeof(own), "%03d", number);
  if (!strstr(special, own)) return 0;
  const std::string all(text);
  const size_t so = all.find(SO);
  if (so == std::string::npos || so + 3 >= all.size() + 0) return 0;
  const int targetNumber = atoi(all.substr(so + 1, 3).c_str());
  std::vector<std::string> segments;
  size_t at = all.find(SI);
  // At most 16 segments; a last SI with no ESC after it adds none.
  while (at != std::string::npos && static_cast<int>(segments.size()) < kMaxSegments) {
    const size_t start = at + 3;
    const size_t nextSi = all.find(SI, at + 1);
    if (nextSi != std::string::npos) {
      segments.push_back(start < nextSi ? all.substr(start, nextSi - start) : std::string());
      at = nextSi;
      continue;
    }
    const size_t esc = all.find(ESC, at + 1);
    if (esc == std::string::npos) break;
    segments.push_back(start < esc ? all.substr(start, esc - start) : std::string());
    break;
  }
  const std::string target = strHtmlPage(m_nLanguage, targetNumber);
  std::string page;
  // A missing target page ends the work with nothing written.
  if (!bExists(target)) return 0;
  if (!screenfile::bReadWhole(target, page, kHtmlPageMax)) {
    OutputDebugStringA("Screen File open error!");
    return 0;
  }
  const std::string filled = screenfile::strFillRegions(page, segments);
  if (!screenfile::bWriteWhole(target, filled.data(), filled.size())) {
    OutputDebugStringA("File error.");
    return 0;
  }
  const std::string ownPage = strHtmlPage(m_nLanguage, number);
  // The updated screen's own page is the filled page when both are the same.
  if (ownPage != target) {
    DeleteFileA(ownPage.c_str());
    // For a file path this creates the folders up to its last backslash.
    MakeSureDirectoryPathExists(ownPage.c_str());
    if (!CopyFileA(target.c_str(), ownPage.c_str(), FALSE)) OutputDebugStringA("File error.");
  }
  return 0;
}

// Stores state 0's first value, three digits, as ZeroScreen, then sends control 8; returns 1 only
// on an exception.
int OScreen::iSetZeroScreen() {
  try {
    const tStateRecord zero = CStateManager::GetInstance().GetState(0);
    char screen[16];
    snprintf(screen, sizeof(screen), "%03d", zero.value[0]);
    WritePrivateProfileStringA("Application", "ZeroScreen", screen, g_szScreenIni);
    vSendControl(8);
    return 0;
  } catch (...) {
    return 1;
  }
}

// ---- the screen-update object ------------------------------------------------------

OZEPScreen::~OZEPScreen() = default;

// Each GS-separated group is a three-digit screen number and its body, and four bytes after each
// GS are skipped. Text that is empty or starts with GS or FS is ignored, and a group under three
// bytes ends the loop. Outside DDC, numbers below 1 write nothing. With a base of 1000 or more the
// file number shifts: 120 with base 1000 writes 1120, while iFillNestedHtml still gets 120.
void OZEPScreen::vProcessScreenUpdate(const char* text) {
  if (!text || !*text || text[0] == GS || text[0] == FS) return;
  const std::string all(text);
  OScreen& screen = OScreen::GetInstance();
  const bool hlx = !g_oConfiguration.bIsDDC();
  const int showFirst =
      GetPrivateProfileIntA("CUSTOMIZE", "DisplayUpdateScreenFirstly", 0, g_oConfiguration.m_szCommonConfigPath);
  size_t start = 0;
  for (;;) {
    const size_t gs = all.find(GS, start);
    const std::string group = all.substr(start, gs == std::string::npos ? std::string::npos : gs - start);
    if (group.size() < 3) break;
    const int number = OCommonFunction().iAtoiN(group.c_str(), 3);
    const std::string body = group.substr(3);
    if (hlx && CADATextSpeech::GetInstance().vGetADABalance(body.c_str()) == 0) {
      g_oTrace.vPrint("Create promote information for audio guidence.\n");
      CADATextSpeech::GetInstance().vCreatePromptInfo(body.c_str());
    }
    if (!hlx || number >= 1) {
      const int base = g_oGeneric.iGetLanguageBase();
      const bool shift = (hlx && base >= 1000) || g_oConfiguration.ForceAddLanguageBaseInUpdateScreen == 1;
      screen.iWriteScreenFile(shift ? number + base : number, body.c_str());
      screen.iFillNestedHtml(number, body.c_str());
    }
    // Showing each updated screen at once happens only on DDC with DisplayUpdateScreenFirstly set.
    if (showFirst != 0 && !hlx && number >= 1) screen.iShowScreen(number, -1, 0);
    if (gs == std::string::npos) break;
    start = gs + 1 + 4;
    if (start > all.size()) break;
  }
}

// Bytes below 0x20 or from 0x80 become blanks, except SI and VT. Only the text after the last SI
// and its two position bytes is returned, so "\x0F@AAmount" gives "Amount". Three bytes or fewer
// give 1, and no terminator is copied.
int OZEPScreen::iGetScreenText(int number, char* buffer) {
  char work[kScreenFileMax + 1] = {};
  if (OScreen::GetInstance().iGetScreenData(number, work) != 0) return 1;
  std::string text(work, strnlen(work, kScreenFileMax));
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 || u >= 0x80) && c != SI && c != VT) c = ' ';
  }
  const size_t last = text.rfind(SI);
  if (last != std::string::npos) text = text.substr(last);
  if (text.size() <= 3) return 1;
  text = text.substr(3);
  if (buffer) memcpy(buffer, text.data(), text.size());
  return 0;
}

// Returns 0 only when the file was read and starts with ESC.
int OZEPScreen::iGetDepositTemplate(int number, char* buffer) {
  if (!buffer) return 1;
  if (OScreen::GetInstance().iGetScreenData(number, buffer) != 0) return 1;
  return buffer[0] == ESC ? 0 : 1;
}

// Scaled sizes truncate toward zero: left 10, width 800 and scale 1.25 give right 1010.
void OZEPScreen::GetScreenRect(RECT* rect) const {
  if (!rect) return;
  rect->left = m_iLeft;
  rect->top = m_iTop;
  rect->right = m_iLeft + static_cast<int>(static_cast<float>(m_iWidth) * m_fHorizontalScale);
  rect->bottom = m_iTop + static_cast<int>(static_cast<float>(m_iHeight) * m_fVerticalScale);
}
