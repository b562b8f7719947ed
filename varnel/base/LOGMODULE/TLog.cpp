/*
 * Writes timestamped text lines to a daily log file whose folder, name pattern and options come
 * from the [LOG] section of commonconfig.ini in the start folder, and appends small record files
 * for abnormal transactions, timeouts, captured cards and EDC data. Every formatting method ends
 * in iWriteLine, which reopens the file when the date changes and ends the line with CR LF, then
 * optionally scrambles it and widens it to UTF-16 before writing. The log mutex from dwLockLog
 * wraps a whole entry for the public print methods, while m_csWrite guards the file stream itself
 * when the write lock is on. Record files are opened and closed for each record; an abnormal
 * transaction is also reported to the control application through g_oGeneric before its line is
 * appended.
 */
#include "base/LOGMODULE/TLog.h"

#include <platform/path.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "XStringTools.h"
#include "cheque/ChequeShared.h"
#include "deposit/CashDepositImp.h"
#include "generic/OGeneric.h"

// Each global log is built before the program's entry, reads commonconfig.ini and opens its file
// at construction. The CAM log has no folder, and so writes nothing, unless LogCAM is set nonzero.
TPrintLog g_oTrace("TRACE");
TPrintLog g_oIcc("Icc");
TPrintLog g_oCam("CAM");

namespace {

// dwLockLog waits up to 180000 ms, three minutes, for the log mutex before giving back
// WAIT_TIMEOUT.
constexpr DWORD kLogMutexWaitMs = 180000;
constexpr int kMaxWriteTries = 3;
// vPrintHex dumps at most 1600 bytes, which is 100 lines of 16.
constexpr unsigned kMaxHexBytes = 1600;

const char* const kAbnormalFile = ".\\ab_record\\Timeout\\ab_record.txt";
const char* const kCapturedFile = ".\\ab_record\\CardCaptured\\cardcaptured.txt";
const char* const kEdcFile = ".\\Log\\EDC\\EDCLOCAL.DAT";

// Copies at most size - 1 bytes and always ends dst with a zero; a null src gives an empty string
// and a size of 0 leaves dst untouched.
void vCopyText(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

// A fixed-size text field that need not be terminated.
std::string strField(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string strFormatV(const char* fmt, va_list args) {
  XStringTools text;
  text.FormatV(fmt, args, 1);
  return text;
}

std::string strFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = strFormatV(fmt, args);
  va_end(args);
  return text;
}

// Errors go to ec and are dropped, so a folder that cannot be made shows up only as a failed open
// later; an empty path is skipped.
void vCreateFolders(const std::string& windowsFolder) {
  if (windowsFolder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(platform::MapPath(windowsFolder), ec);
}

// Gives the part before the last backslash, as .\Log\EDC for .\Log\EDC\EDCLOCAL.DAT; a path
// without a backslash gives an empty string, which vCreateFolders ignores.
std::string strParentOf(const std::string& windowsPath) {
  size_t pos = windowsPath.find_last_of('\\');
  return pos == std::string::npos ? std::string() : windowsPath.substr(0, pos);
}

// True when the pattern has at most three plain integer conversions and no other.
bool bIsIntegerPattern(const char* pattern) {
  // strGetLogFileName passes exactly year, month and day to the configured pattern, so only
  // patterns that read nothing else are let through. For %04d%02d%02d.log the three conversions
  // pass; %s, a length modifier such as %ld, a fourth conversion or a trailing lone % makes it
  // false, while %% is skipped.
  int conversions = 0;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && strchr("-+ 0#", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (!*p || !strchr("diuxXo", *p)) return false;
    if (++conversions > 3) return false;
  }
  return true;
}

// The process's current folder. Read from the C++ library: the global logs are
// built before the program's entry, before the platform layer's own globals.
std::string strCurrentDirectory() {
  // On failure ec is set and an empty path comes back, so the ini path becomes \commonconfig.ini.
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// Windows text-mode files store every line feed as carriage return + line feed.
std::string strTextMode(const std::string& text) {
  // Example: a\nb becomes a\r\nb.
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// The name is copied first because it is the key for the folder and for the <name>_NameFormatDate
// pattern. The folder is settled and created before bOpenLogFile, which returns without a file
// while m_szFolder is empty.
TLog::TLog(const char* name, int writeLock)
    : m_pRecordFile(nullptr),
      m_hLogMutex(nullptr),
      m_pFile(nullptr),
      m_iOpen(0),
      m_iUnicodeLog(0),
      m_iLogFileOperation(0),
      m_iFlush(1),
      m_iWriteLock(writeLock),
      m_iLogEncrypt(0) {
  memset(&m_tJournalRecord, 0, sizeof(m_tJournalRecord));
  InitializeCriticalSection(&m_csWrite);
  InitializeCriticalSection(&m_csAbnormal);
  InitializeCriticalSection(&m_csCaptured);
  vCopyText(m_szName, sizeof(m_szName), name);
  m_szFileName[0] = m_szFullPath[0] = m_szOpenDate[0] = m_szFolder[0] = m_szNamePattern[0] = 0;

  const std::string start = strCurrentDirectory();
  const std::string ini = strFormat("%s\\commonconfig.ini", start.c_str());
  GetPrivateProfileStringA("LOG", m_szName, "", m_szFolder, sizeof(m_szFolder), ini.c_str());
  const std::string patternKey = std::string(m_szName) + "_NameFormatDate";
  GetPrivateProfileStringA("LOG", patternKey.c_str(), "", m_szNamePattern, sizeof(m_szNamePattern), ini.c_str());
  // UnicodeLog, LogFileOperation and LogEncrypt are shared [LOG] keys, so every log reads the same
  // values from the one ini file.
  m_iUnicodeLog = GetPrivateProfileIntA("LOG", "UnicodeLog", 0, ini.c_str());
  m_iLogFileOperation = GetPrivateProfileIntA("LOG", "LogFileOperation", 0, ini.c_str());
  m_iLogEncrypt = GetPrivateProfileIntA("LOG", "LogEncrypt", 0, ini.c_str());
  const int logCam = GetPrivateProfileIntA("LOG", "LogCAM", 0, ini.c_str());

  // With no folder configured, a log falls back to <start>\Log, except EJDATA and EJFILE, which
  // stay without a folder and so never open a file here.
  if (!m_szFolder[0] && strcmp(m_szName, "EJDATA") != 0 && strcmp(m_szName, "EJFILE") != 0)
    vCopyText(m_szFolder, sizeof(m_szFolder), (start + "\\Log").c_str());
  // CAM is dropped to no folder, even when one is configured, unless LogCAM is nonzero.
  if (logCam == 0 && strcmp(m_szName, "CAM") == 0) m_szFolder[0] = 0;
  vCreateFolders(m_szFolder);
  // A failed open here is retried by iWriteLine on the next line, since m_iOpen stays 0.
  bOpenLogFile(0);
}

TLog::~TLog() {
  if (m_pFile) fclose(m_pFile);
  if (m_pRecordFile) fclose(m_pRecordFile);
  m_pFile = m_pRecordFile = nullptr;
  DeleteCriticalSection(&m_csWrite);
  DeleteCriticalSection(&m_csAbnormal);
  DeleteCriticalSection(&m_csCaptured);
  if (m_hLogMutex) CloseHandle(m_hLogMutex);
}

// Passes a write lock of 1, so iWriteLine holds m_csWrite around each line for every TPrintLog.
TPrintLog::TPrintLog(const char* name) : TLog(name, 1) { memset(&m_tJournalRecord, 0, sizeof(m_tJournalRecord)); }

TPrintLog::~TPrintLog() = default;

// The mutex is made at first use: the global logs are built before the program's entry.
DWORD TLog::dwLockLog() {
  // call_once makes exactly one unnamed mutex even when two threads log first at the same time. If
  // CreateMutexA fails, dwLockLog gives WAIT_FAILED and vUnlockLog does nothing, so entries are
  // written without the lock.
  std::call_once(m_onceMutex, [this] { m_hLogMutex = CreateMutexA(nullptr, FALSE, nullptr); });
  return m_hLogMutex ? WaitForSingleObject(m_hLogMutex, kLogMutexWaitMs) : WAIT_FAILED;
}

void TLog::vUnlockLog() {
  if (m_hLogMutex) ReleaseMutex(m_hLogMutex);
}

// The year is printed in full, since %02d only sets a minimum width; the result has the shape
// YYYY-MM-DD hh:mm:ss.mmm.
std::string TLog::strStamp(const SYSTEMTIME& st) {
  return strFormat("%02d-%02d-%02d %02d:%02d:%02d.%03d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                   st.wSecond, st.wMilliseconds);
}

// Besides setting out, it caches the name and full path in m_szFileName and m_szFullPath, cut to
// 259 characters. The default name is the log name, a two-digit year from wYear - 2000, then
// month, day and .log.
void TLog::strGetLogFileName(std::string& out, const SYSTEMTIME& st) {
  std::string name;
  if (m_szNamePattern[0] && bIsIntegerPattern(m_szNamePattern))
    name = strFormat(m_szNamePattern, st.wYear, st.wMonth, st.wDay);
  else
    name = strFormat("%s%02d%02d%02d.log", m_szName, st.wYear - 2000, st.wMonth, st.wDay);
  vCopyText(m_szFileName, sizeof(m_szFileName), name.c_str());
  vCopyText(m_szFullPath, sizeof(m_szFullPath), strFormat("%s\\%s", m_szFolder, m_szFileName).c_str());
  out = m_szFullPath;
}

// Opens today's file in ab+ mode, where writes always go to the end but reads may seek, so the
// first two bytes can be checked for the FF FE mark. An empty file gets the mark when UnicodeLog
// is on. A file whose mark disagrees with the setting is renamed aside with a time suffix and a
// fresh file is opened by recursion, with at most three renames before giving up.
int TLog::bOpenLogFile(int depth) {
  if (m_pFile) fclose(m_pFile);
  m_pFile = nullptr;
  m_iOpen = 0;
  if (!m_szFolder[0]) return 0;  // EJDATA / EJFILE / CAM without a folder; other logs always have one

  SYSTEMTIME st;
  GetLocalTime(&st);
  std::string path;
  strGetLogFileName(path, st);
  vCreateFolders(strParentOf(path));
  const std::string mapped = platform::MapPath(path);
  m_pFile = fopen(mapped.c_str(), "ab+");
  if (!m_pFile) return 0;

  unsigned char head[2] = {0, 0};
  fseek(m_pFile, 0, SEEK_SET);
  size_t got = fread(head, 1, 2, m_pFile);
  const bool isUnicode = got == 2 && head[0] == 0xFF && head[1] == 0xFE;
  // got == 0 means a new or empty file; when UnicodeLog is off, an empty file counts as plain text
  // and falls through to success.
  if (m_iUnicodeLog && got == 0) {
    static const unsigned char bom[2] = {0xFF, 0xFE};
    fwrite(bom, 1, 2, m_pFile);
    fflush(m_pFile);
  } else if (m_iUnicodeLog != 0 ? !isUnicode : isUnicode) {
    fclose(m_pFile);
    m_pFile = nullptr;
    if (depth >= 3) return 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The suffix names the old content: bak_asc when a plain file is moved aside for Unicode
    // logging, bak_uni for the reverse.
    const std::string bak = strFormat(m_iUnicodeLog ? "%s.%04d%02d%02d%02d%02d%02d%03dbak_asc"
                                                    : "%s.%04d%02d%02d%02d%02d%02d%03dbak_uni",
                                      path.c_str(), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                                      now.wSecond, now.wMilliseconds);
    // If the rename fails the log stays closed, and the next iWriteLine tries again.
    if (rename(mapped.c_str(), platform::MapPath(bak).c_str()) != 0) return 0;
    return bOpenLogFile(depth + 1);
  }
  // The modulo keeps each field within its width, so the text always fits the 9-byte m_szOpenDate;
  // iWriteLine compares it with today to roll over at midnight.
  snprintf(m_szOpenDate, sizeof(m_szOpenDate), "%04d%02d%02d", st.wYear % 10000, st.wMonth % 100, st.wDay % 100);
  m_iOpen = 1;
  return 1;
}

// Always returns 1, even when nothing could be written; a null text writes nothing.
int TLog::iWriteLine(const char* text) {
  if (!text) return 1;
  if (m_iWriteLock) EnterCriticalSection(&m_csWrite);
  SYSTEMTIME st;
  GetLocalTime(&st);
  char today[9];
  snprintf(today, sizeof(today), "%04d%02d%02d", st.wYear % 10000, st.wMonth % 100, st.wDay % 100);
  // Reopens when no file is open or the date differs from m_szOpenDate, which starts the next
  // day's file.
  if (!m_iOpen || strcmp(m_szOpenDate, today) != 0) bOpenLogFile(0);

  if (m_iOpen) {
    std::string line(text);
    const size_t n = line.size();
    // Ends the line with CR LF: abc\n becomes abc\r\n, abc becomes abc\r\n, and ab\r\n or a lone
    // \r\n stay as they are. Text shorter than two characters is written unchanged.
    if (n >= 2 && line != "\r\n") {
      if (line[n - 1] == '\n' && line[n - 2] != '\r')
        line.insert(n - 1, "\r");
      else if (line[n - 1] != '\n' && line[n - 2] != '\r')
        line += "\r\n";
    }
    // Scrambling comes after the ending is added, so the CR LF bytes are scrambled too (13 becomes
    // 114, 10 becomes 117).
    if (m_iLogEncrypt) {
      vScrambleText(line);
      line.resize(strlen(line.c_str()));  // a byte scrambled to 0 ends the line
    }
    std::vector<char> bytes;
    // Converts from the ANSI code page and writes each UTF-16 unit low byte first, the order the
    // FF FE mark announces.
    if (m_iUnicodeLog) {
      int count = MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
      std::vector<WCHAR> wide(count > 0 ? count : 0);
      if (count > 0)
        MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), wide.data(), count);
      for (WCHAR w : wide) {
        bytes.push_back(static_cast<char>(w & 0xFF));
        bytes.push_back(static_cast<char>((w >> 8) & 0xFF));
      }
    } else {
      bytes.assign(line.begin(), line.end());
    }
    // Up to three tries: each seeks to the end and writes the whole buffer. A short write closes
    // the stream, sleeps 100 ms and reopens before the next try; if the reopen fails, m_pFile is
    // null and the loop ends. An empty buffer counts as written.
    for (int attempt = 0; attempt < kMaxWriteTries && m_pFile; ++attempt) {
      fseek(m_pFile, 0, SEEK_END);
      size_t written = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), m_pFile);
      if (m_iFlush) fflush(m_pFile);
      if (written == bytes.size()) break;
      fclose(m_pFile);  // a short write: start again on a fresh stream
      m_pFile = nullptr;
      m_iOpen = 0;
      Sleep(100);
      if (attempt + 1 < kMaxWriteTries) bOpenLogFile(0);
    }
    // LogFileOperation=1 closes the file after every line, so each line pays for a reopen in
    // bOpenLogFile.
    if (m_iLogFileOperation == 1 && m_pFile) {
      fclose(m_pFile);
      m_pFile = nullptr;
      m_iOpen = 0;
    }
  }
  if (m_iWriteLock) LeaveCriticalSection(&m_csWrite);
  return 1;
}

// Line shape: timestamp, lead, then the formatted text; the lead is a single space for vPrint and
// " [FF]" for code 255 in vPrintCodeV.
void TLog::vPrintStamped(const char* lead, const char* fmt, va_list args) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::string line = strStamp(st) + lead + strFormatV(fmt, args);
  iWriteLine(line.c_str());
}

// Holds the log mutex for the whole line; iWriteLine then takes m_csWrite inside it when the write
// lock is on.
void TLog::vPrint(const char* fmt, ...) {
  XASSERT(fmt != nullptr, "format != NULL");
  va_list args;
  va_start(args, fmt);
  dwLockLog();
  vPrintStamped(" ", fmt, args);
  vUnlockLog();
  va_end(args);
}

void TLog::vPrintCodeV(int code, const char* fmt, va_list args) {
  XASSERT(fmt != nullptr, "format != NULL");
  dwLockLog();
  vPrintStamped(strFormat(" [%X]", code).c_str(), fmt, args);
  vUnlockLog();
}

void TLog::vPrintCode(int code, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vPrintCodeV(code, fmt, args);
  va_end(args);
}

// The number is padded to three digits, so 7 gives " [007] "; unlike vPrint, this path takes no
// log mutex.
void TLog::vPrintNo(int no, const char* fmt, ...) {
  XASSERT(fmt != nullptr, "format != NULL");
  va_list args;
  va_start(args, fmt);
  vPrintStamped(strFormat(" [%03d] ", no).c_str(), fmt, args);
  va_end(args);
}

// With noStamp nonzero the formatted text is written bare, with no timestamp or lead.
void TLog::vPrintV(const char* fmt, va_list args, int noStamp) {
  XASSERT(fmt != nullptr, "format != NULL");
  if (noStamp)
    iWriteLine(strFormatV(fmt, args).c_str());
  else
    vPrintStamped(" ", fmt, args);
}

// vPrintRaw and vPrintText both write unstamped text through vPrintV.
void TLog::vPrintRaw(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vPrintV(fmt, args, 1);
  va_end(args);
}

void TLog::vPrintText(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vPrintV(fmt, args, 1);
  va_end(args);
}

void TLog::vWriteText(const char* text) { iWriteLine(text); }

// Each output line holds up to 16 bytes as "XX " groups, so 20 bytes give a line of 16 and a line
// of 4. The log mutex is held across all lines, so entries that take it cannot fall between them.
// A size of 0 writes nothing.
void TLog::vPrintHex(const unsigned char* data, unsigned size) {
  if (!data) return;
  dwLockLog();
  const unsigned count = size < kMaxHexBytes ? size : kMaxHexBytes;
  std::string line;
  for (unsigned i = 0; i < count; ++i) {
    line += strFormat("%02X ", data[i]);
    if ((i + 1) % 16 == 0 || i + 1 == count) {
      line += "\n";
      vWriteText(line.c_str());
      line.clear();
    }
  }
  vUnlockLog();
}

// An error or warning takes two lines: first the lead as its own stamped line, then the message.
// The message is stamped with [code] when withCode is set and bare otherwise, and args is read
// once, by the second call only.
void TLog::vPrintErrorOrWarning(const char* lead, int code, bool withCode, const char* fmt, va_list args) {
  vPrint("%s", lead);
  if (withCode)
    vPrintCodeV(code, fmt, args);
  else
    vPrintV(fmt, args, 1);
}

void TLog::vPrintError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vPrintErrorOrWarning("[ERROR] ", 0, false, fmt, args);
  va_end(args);
}

void TLog::vPrintErrorCode(int code, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vPrintErrorOrWarning("[ERROR] ", code, true, fmt, args);
  va_end(args);
}

void TLog::vPrintWarning(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vPrintErrorOrWarning("[WARNING] ", 0, false, fmt, args);
  va_end(args);
}

void TLog::vPrintWarningCode(int code, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vPrintErrorOrWarning("[WARNING] ", code, true, fmt, args);
  va_end(args);
}

// Keeps the first 6 and last 4 characters of a number 11 to 31 characters long; a 16-character
// number gets positions 6 to 11 starred, 6 stars. Shorter texts and texts of 32 or more characters
// are left as they are.
void TLog::vMaskCardNo(char* text) {
  if (!text) return;
  const size_t n = strnlen(text, 32);
  if (n < 11 || n > 31) return;
  for (size_t i = 6; i < n - 4; ++i) text[i] = '*';
}

// Pairs every byte 1..126 with 127 minus itself; applying it twice restores the byte.
char TLog::cScrambleChar(int byte) {
  const int b = byte & 0xFF;
  if (b >= 1 && b <= 126) return static_cast<char>(127 - b);
  return static_cast<char>(b);
}

void TLog::vScrambleText(std::string& text) {
  for (char& c : text) c = cScrambleChar(static_cast<unsigned char>(c));
}

// Each record opens, writes and closes the file, so nothing stays open between records;
// m_pRecordFile is a member used by every record writer of this log.
void TLog::vAppendRecord(const char* path, const std::string& text) {
  vCreateFolders(strParentOf(path));
  m_pRecordFile = fopen(platform::MapPath(path).c_str(), "ab+");
  if (!m_pRecordFile) return;  // the record is lost
  const std::string bytes = strTextMode(text);
  fwrite(bytes.data(), 1, bytes.size(), m_pRecordFile);
  fflush(m_pRecordFile);
  fclose(m_pRecordFile);
  m_pRecordFile = nullptr;
}

// The card number is masked in the caller's own buffer, so the caller sees the masked form
// afterwards. Line shape: YYMMDD hh:mm:ss, then the card or UNREAD.
void TLog::vWriteCardCapturedRecord(char* cardNo) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::string line = strFormat("%02d%02d%02d %02d:%02d:%02d ", st.wYear - 2000, st.wMonth, st.wDay, st.wHour,
                               st.wMinute, st.wSecond);
  if (cardNo && cardNo[0]) {
    vMaskCardNo(cardNo);
    line += cardNo;
  } else {
    line += "UNREAD";
  }
  line += "\n";
  EnterCriticalSection(&m_csCaptured);
  vAppendRecord(kCapturedFile, line);
  LeaveCriticalSection(&m_csCaptured);
}

// Unlike the captured-card record, the card is masked on a copy. The record spans two lines: the
// stamp with TRANSACTION TIMEOUT:, then the card, text1 and text2 separated by two spaces, with
// null texts counted as empty.
void TLog::vWriteTimeoutRecord(const char* cardNo, const char* text1, const char* text2) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::string line = strFormat("%02d%02d%02d %02d:%02d:%02d ", st.wYear - 2000, st.wMonth, st.wDay, st.wHour,
                               st.wMinute, st.wSecond);
  line += "TRANSACTION TIMEOUT:\r\n";
  if (cardNo && cardNo[0]) {
    std::string masked(cardNo);
    vMaskCardNo(masked.data());
    line += masked;
  } else {
    line += "UNREAD";
  }
  line += "  ";
  line += text1 ? text1 : "";
  line += "  ";
  line += text2 ? text2 : "";
  line += "\r\n";
  EnterCriticalSection(&m_csAbnormal);
  vAppendRecord(kAbnormalFile, line);
  LeaveCriticalSection(&m_csAbnormal);
}

// Each run of CR and LF in the text becomes one 'a', and the line always ends in 'a'. Trace:
// X\r\nY gives 20 spaces then LUNO002aXaY a, while empty text gives LUNO002a a.
void TLog::vWriteEdcRecord(const char* text) {
  std::string line(20, ' ');
  line += "LUNO002a";
  const std::string body = text ? text : "";
  if (body.empty()) line += " a";
  for (char c : body) {
    if (c == '\r' || c == '\n') {
      if (line.back() != 'a') line += 'a';
    } else {
      line += c;
    }
  }
  if (line.back() != 'a') line += " a";
  line += "\n";
  vAppendRecord(kEdcFile, line);
}

// Builds one ';'-separated line, reports the event to the control application through g_oGeneric,
// then appends the line under m_csAbnormal. Counts are padded to four columns and the unit count
// is clamped to 0..200 to stay inside aUnits. Each unit is written as number|type|value|count,
// with |currency when present, and followed by a comma.
void TLog::vWriteAbnormalRecord(const tAbnormalTransRecord& record) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  const std::string time = strFormat("%04d-%02d-%02d %02d:%02d:%02d ", st.wYear, st.wMonth, st.wDay, st.wHour,
                                     st.wMinute, st.wSecond);
  // The card number is kept only in its masked form.
  std::string card = strField(record.acCardNo, sizeof(record.acCardNo));
  vMaskCardNo(card.data());

  const int kind = record.iKind;
  // Kind 1 and any value outside 0..4 are reported as cash; kinds 3 and 4 share the CHECK text in
  // the file but get separate names for the hub.
  const char* kindText = kind == 0 ? ";DISP" : kind == 2 ? ";COIN DISP" : (kind == 3 || kind == 4) ? ";CHECK" : ";CASH";
  std::string line = time + ";" + (card.empty() ? std::string("  ") : card) + kindText;
  line += strFormat(";%4d;%4d;%4d", record.iTotal, record.iFirstCount, record.iSecondCount);
  const std::string code = strField(record.acCode, sizeof(record.acCode));
  line += ";" + (code.empty() ? std::string(" ") : code);
  std::string reason = strField(record.acReason, sizeof(record.acReason));
  for (char& c : reason)
    if (c == '\n') c = ' ';
  line += ";" + (reason.empty() ? std::string("UNKNOWN") : reason);
  int units = record.iUnitCount;
  if (units < 0) units = 0;
  if (units > 200) units = 200;
  line += strFormat(";%03d", units);
  line += ";";
  for (int i = 0; i < units; ++i) {
    const tAbnormalUnit& u = record.aUnits[i];
    const std::string type = strField(u.acType, sizeof(u.acType));
    const std::string currency = strField(u.acCurrency, sizeof(u.acCurrency));
    line += strFormat("%5d|%s|%6d|%5d", u.iUnitNo, type.empty() ? "   " : type.c_str(), u.iValue, u.iCount);
    if (!currency.empty()) line += "|" + currency;
    line += ",";
  }
  line += units > 0 ? ";" : "   ;";
  const std::string detail = strField(record.acDetail, sizeof(record.acDetail));
  line += detail.empty() ? std::string("   ") : detail;
  line += "\n";

  // Report the event to the control application through the hub.
  OGeneric& hub = g_oGeneric;
  memset(hub.m_tDepositInfo.acData, 0, sizeof(hub.m_tDepositInfo.acData));
  const char* kindName = kind == 0   ? "ABNORMAL_CASH_DISPENSE"
                         : kind == 2 ? "ABNORMAL_COIN_DISPENSE"
                         : kind == 3 ? "ABNORMAL_BUNCH_CHECK"
                         : kind == 4 ? "ABNORMAL_IPM_BUNCH_CHECK"
                                     : "ABNORMAL_CASH_DEPOSIT";
  vCopyText(hub.m_tDepositInfo.acData + tDepositInfoRecord::kFunctionOffset, 128, kindName);
  tDepositHeaderSource& header = hub.m_tDepositHeader;
  vCopyText(header.acTime, sizeof(header.acTime), time.c_str());
  // Kind 4 is MIX when g_iChequeMixMode is set; dispenses (0 and 2) send an empty medium.
  const char* medium = kind == 3 ? "CHECK" : kind == 4 ? (g_iChequeMixMode ? "MIX" : "CHECK") : (kind == 0 || kind == 2) ? "" : "CASH";
  vCopyText(header.acMedium, sizeof(header.acMedium), medium);
  for (int i = 0; i < 3; ++i) vCopyText(header.acField[i], sizeof(header.acField[i]), "0");
  vCopyText(header.acField[3], sizeof(header.acField[3]), card.c_str());
  vCopyText(header.acReason, sizeof(header.acReason), strField(record.acReason, sizeof(record.acReason)).c_str());
  vCopyText(header.acStatus, sizeof(header.acStatus), "Unknown");
  header.iStatusFlag = 1;
  header.iCounter1 = header.iCounter2 = 0;
  CashDepositImp* cashIn = CashDepositImp::GetInstance();
  header.iCashInActive = cashIn ? cashIn->GetCashInActive() : 0;
  header.iCashInValue = g_iCashInSharedValue;
  // This runs only for non-dispense kinds while g_iAbnormalRecordPending is set; clearing the flag
  // keeps the next record from repeating the retract.
  if ((kind != 0 && kind != 2) && g_iAbnormalRecordPending) {
    hub.iRecordRetractForCheckout();
    g_iAbnormalRecordPending = 0;
  }
  hub.vFillCashInfoHeader(hub.m_tDepositInfo, header);
  hub.iSendCashInfoToApp(hub.m_tDepositInfo);
  // The header is cleared after sending, so the next report starts from zeros.
  memset(&header, 0, sizeof(header));

  EnterCriticalSection(&m_csAbnormal);
  vAppendRecord(kAbnormalFile, line);
  LeaveCriticalSection(&m_csAbnormal);
}
