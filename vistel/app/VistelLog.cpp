// The display program's logs and text helpers.
#include "app/VistelLog.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/CConfiguration.h"

namespace {

// One log target. The once_flag makes the open, lock and truncate step run at most once per
// process; when that step fails, file stays null and usable stays false, and every later write is
// dropped.
struct tLogFile {
  const char* path;
  std::once_flag opened;
  FILE* file = nullptr;
  bool usable = false;
};

tLogFile g_debugLog{".\\debuglog\\debug.txt", {}, nullptr, false};
tLogFile g_screenLog{".\\log\\Screenlog.txt", {}, nullptr, false};

// Each line gets the local time as HH-MM-SS:mmm, and each "\n" becomes "\r\n". For example, "ok\n"
// at 09:05:03.007 is written as "09-05-03:007 -> ok\r\n".
void vWriteLog(tLogFile& log, const char* text) {
  std::call_once(log.opened, [&log] {
    // Created anew each run; the folder is not created. The instance that
    // opens it first holds it: another one leaves it alone and stays silent.
    log.file = fopen(log.path, "a");
    if (!log.file) return;
    // LOCK_NB makes flock fail at once instead of waiting when another process holds the lock.
    // Because of the short-circuit, the file is truncated only after the lock is held, so the
    // holder's content is not wiped.
    if (flock(fileno(log.file), LOCK_EX | LOCK_NB) != 0 || ftruncate(fileno(log.file), 0) != 0) {
      fclose(log.file);
      log.file = nullptr;
      return;
    }
    // Puts the stream position at the new end after truncation.
    fseek(log.file, 0, SEEK_END);
    log.usable = true;
  });
  // A null text still triggers the one-time open on the first call but writes nothing.
  if (!log.usable || !text) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string line = platform::FormatWindows("%02d-%02d-%02d:%03d -> ", now.wHour, now.wMinute, now.wSecond,
                                             now.wMilliseconds);
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') line += '\r';
    line += *p;
  }
  // The first failed write or flush turns the log off for the rest of the run, with no retry.
  if (fwrite(line.data(), 1, line.size(), log.file) != line.size() || fflush(log.file) != 0) log.usable = false;
}

// Empty text returns at once, without calling the converter.
std::u16string sConvert(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  return platform::ToWide(text, codePage);
}

// Always returns true; when the file does not open, out keeps its earlier content. The buffer has
// one byte more than a piece, so piece[n] = 0 stays in range when n is 1000.
bool bReadPieces(const std::string& path, std::u16string& out, UINT codePage) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return true;
  out.clear();
  char piece[1001];
  size_t n = 0;
  while ((n = fread(piece, 1, 1000, f)) > 0) {
    piece[n] = 0;
    out += sConvert(std::string(piece, strnlen(piece, n)), codePage);
  }
  // The loop stops on both end of file and error, so ferror tells the two apart; a read error
  // still returns true with whatever was read.
  if (ferror(f)) vLogMessage("Failed in reading FILE(%s).", path.c_str());
  fclose(f);
  return true;
}

}  // namespace

void vWriteDebugLog(const char* text) { vWriteLog(g_debugLog, text); }
void vWriteScreenLog(const char* text) { vWriteLog(g_screenLog, text); }

// The text is formatted once, then the same message goes to the debug log and to the debugger
// output.
void vLogMessage(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const std::string text = platform::FormatWindowsV(format, ap);
  va_end(ap);
  vWriteDebugLog((text + "\n").c_str());
  OutputDebugStringA(("[KIB-Vistel] " + text + "\n").c_str());
}

std::string sWideToUtf8(const std::u16string& text) { return text.empty() ? std::string() : platform::FromWide(text, CP_UTF8); }
std::string sWideToAnsi(const std::u16string& text) { return text.empty() ? std::string() : platform::FromWide(text, CP_ACP); }
std::u16string sUtf8ToWide(const std::string& text) { return sConvert(text, CP_UTF8); }
std::u16string sAnsiToWide(const std::string& text) { return sConvert(text, CP_ACP); }

bool bReadTextFile(const std::string& path, std::u16string& out) {
  return bReadPieces(path, out, static_cast<UINT>(CConfiguration::oGetInstance()->m_nCodePage));
}

bool bReadAnsiTextFile(const std::string& path, std::u16string& out) { return bReadPieces(path, out, CP_ACP); }

// The first two bytes are read to look for the mark, then the stream is rewound so the mark is
// read again with the data. wide is cleared before use; narrow is appended to as it stands.
bool bReadTextFileAuto(const std::string& path, std::string& narrow, std::u16string& wide) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char mark[2] = {0, 0};
  const size_t got = fread(mark, 1, 2, f);
  fseek(f, 0, SEEK_SET);
  char piece[1000];
  size_t n = 0;
  if (got == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
    wide.clear();
    std::string bytes;
    while ((n = fread(piece, 1, sizeof(piece), f)) > 0) bytes.append(piece, n);
    // Pairs are joined little-endian: bytes 41 00 give u'A', and the mark becomes U+FEFF as the
    // first character. A last odd byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  } else {
    while ((n = fread(piece, 1, sizeof(piece), f)) > 0) narrow.append(piece, strnlen(piece, n));
  }
  if (ferror(f)) vLogMessage("Failed in reading FILE(%s).", path.c_str());
  fclose(f);
  return true;
}

// The exception details are ignored; returning EXCEPTION_EXECUTE_HANDLER makes the guarded handler
// run.
LONG WINAPI lCrashFilter(PEXCEPTION_POINTERS) {
  OutputDebugStringA("CVistelApp::Run unknown error");
  return EXCEPTION_EXECUTE_HANDLER;
}

bool bWriteUtf8File(const std::string& path, const std::u16string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty text gives an empty file, since the conversion is skipped for it.
  const std::string bytes = sWideToUtf8(text);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return true;
}

void bEnsureFolder(const std::string& path) {
  // The result of CreateDirectoryA is not passed on.
  if (!bPathExists(path)) CreateDirectoryA(path.c_str(), nullptr);
}

bool bPathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// ---- narrow helpers, over the shared text class --------------------------------

std::vector<std::string> vSplit(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> parts;
  for (const XStringTools& piece : XStringTools(text).Split(delimiter.c_str())) parts.push_back(piece);
  return parts;
}

std::string sTrim(const std::string& text, const char* set) { return XStringTools(text).Trim(set); }
std::string sLower(std::string text) { return XStringTools(std::move(text)).MakeLower(); }
std::string sUpper(std::string text) { return XStringTools(std::move(text)).MakeUpper(); }

std::string sReplaceAll(std::string text, const std::string& oldText, const std::string& newText) {
  XStringTools result(std::move(text));
  result.Replace(oldText.c_str(), newText.c_str());
  return result;
}

// The value is accumulated in long long. Once it passes INT_MAX it is pinned at 2^31 and cannot
// grow further; after the sign, a positive value is clamped to 2147483647 and a negative one stays
// at -2147483648. Examples: " +12x" gives 12, "3000000000" gives 2147483647, "-99999999999" gives
// -2147483648, and "" gives 0.
int iAtoi(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL + 1;
  }
  value = negative ? -value : value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int>(value);
}
