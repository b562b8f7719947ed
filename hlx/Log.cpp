// The communication, message-error and debug logs of the host link program.
#include "Log.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/path.h"

char g_szComLogPath[512] = "";
char g_szLogXDCPath[512] = "";
// When this is 1, WriteComLog drops transmitted texts; received and other texts are still logged.
int g_nNonstandardConnection = 0;

namespace {

// Size of the buffer in which WriteComLog builds each entry (1 MiB); a longer text is cut to fit
// after the header.
const size_t kEntrySize = 1048576;
// CleanLogs deletes old files only when the log folder's drive has less free space than this many
// bytes.
const unsigned long long kLowDiskSpace = 100000000ULL;

void DebugTrace(const char* text) { OutputDebugStringA(text); }

}  // namespace

// Compares the file now at the native name with the device and inode recorded at open. A removed,
// moved or replaced file therefore counts as different, and so does a failed stat.
bool CLogFile::IsSameFile(const std::string& native) const {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

// Needs an open file, the same path string as at open, and the same file still at that name. A
// different spelling of the same path reopens the file.
bool CLogFile::IsOpenAt(const char* path) const { return m_pFile && m_path == path && IsSameFile(m_native); }

bool CLogFile::Open(const char* path, const char* mode) {
  m_pFile = fopen(path, mode);
  if (!m_pFile) return false;
  struct stat st;
  // The device and inode of the opened handle identify the file. Without them IsSameFile could
  // never match, so the file is closed and the open counts as failed.
  if (::fstat(fileno(m_pFile), &st) != 0) {
    Close();
    return false;
  }
  m_device = st.st_dev;
  m_inode = st.st_ino;
  m_path = path;
  m_native = platform::MapPath(path);
  return true;
}

// Each entry is flushed at once; write errors are not reported to the caller.
void CLogFile::Write(const char* data, size_t len) {
  fwrite(data, 1, len, m_pFile);
  fflush(m_pFile);
}

bool CLogFile::AppendInCurrentFolder(const char* name, const char* mode, const char* data, size_t len) {
  std::lock_guard<std::mutex> hold(m_lock);
  // The fast path stats the saved relative native name, which resolves against the current folder,
  // so no absolute path has to be built. It is taken only when the same name was opened here last.
  if (!m_pFile || m_nativeName.empty() || m_name != name || !IsSameFile(m_nativeName)) {
    char cur[129] = "";
    GetCurrentDirectoryA(sizeof(cur), cur);
    std::string path = std::string(cur) + "\\" + name;
    std::string folder = path.substr(0, path.find_last_of('\\'));
    if (!IsOpenAt(path.c_str())) {
      Close();
      // Only an existing folder is written to; it is never created here, so a missing log\debuglog
      // folder drops debug entries.
      DWORD attr = GetFileAttributesA(folder.c_str());
      if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
      if (!Open(path.c_str(), mode)) return false;
    }
    // The open file's name from the current folder, for the next entries.
    m_name = name;
    // For example, a current folder mapping to /w/app and an open file /w/app/log/debuglog/T.log
    // give log/debuglog/T.log. A file outside the current folder leaves the name empty, so the
    // next entry takes the slow path again.
    m_nativeName.clear();
    const std::string native = platform::MapPath(cur);
    if (*cur && m_native.size() > native.size() + 1 && m_native.compare(0, native.size(), native) == 0 &&
        m_native[native.size()] == '/')
      m_nativeName = m_native.substr(native.size() + 1);
  }
  Write(data, len);
  return true;
}

// Clearing the names as well makes the next Append or AppendInCurrentFolder open the file afresh.
void CLogFile::Close() {
  if (m_pFile) fclose(m_pFile);
  m_pFile = nullptr;
  m_path.clear();
  m_native.clear();
  m_name.clear();
  m_nativeName.clear();
}

CLog& HlxLog() {
  // Built on the first call; every caller shares this object and its three open files.
  static CLog log;
  return log;
}

CLog::CLog() {
  memset(m_szLogPath, 0, sizeof(m_szLogPath));
  // A zeroed 1 MiB buffer where WriteComLog builds each entry while holding m_csLog.
  m_pEntry = new char[kEntrySize]();
  InitializeCriticalSection(&m_csLog);
}

CLog::~CLog() {
  delete[] m_pEntry;
  DeleteCriticalSection(&m_csLog);
}

// Maps bytes below 128 to bytes below 128 and keeps bytes from 128 upward unchanged. For 'A' (65),
// 65 * 45 + 17 = 2942, and 2942 & 127 = 126.
char CLog::Scramble(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 128) return c;
  return static_cast<char>((u * 45 + 17) & 0x7F);
}

// Reverses Scramble: for 126, (126 - 17 + 128) * 37 = 8769, and 8769 & 127 = 65, which gives 'A'
// back.
char CLog::Unscramble(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 128) return c;
  // 45 * 37 = 1665 = 13 * 128 + 1: 37 is the inverse of 45 modulo 128.
  return static_cast<char>(((u - 17 + 128) * 37) & 0x7F);
}

// A null path leaves the folder unchanged; the folder copied is always g_szComLogPath.
void CLog::SetLogPath(const char* path) {
  if (!path) return;
  EnterCriticalSection(&m_csLog);
  // The folder is cut to what the object holds.
  size_t n = strnlen(g_szComLogPath, sizeof(m_szLogPath) - 1);
  memcpy(m_szLogPath, g_szComLogPath, n);
  m_szLogPath[n] = 0;
  LeaveCriticalSection(&m_csLog);
}

void CLog::WriteFile(CLogFile& file, const char* path, const char* text, size_t len) {
  std::string entry(text, len);
  // A blank line separates entries. When m_nEncrypt is set, the separator is scrambled along with
  // the text, so readers unscramble whole files.
  entry += "\r\n\r\n";
  if (m_nEncrypt)
    for (char& c : entry) c = Scramble(c);
  // Binary append mode keeps the CR LF pairs as built. A failed open drops the entry and shows up
  // only in the debugger output.
  if (!file.Append(path, "abN", entry.data(), entry.size())) DebugTrace("Open Log File Failed\n");
}

void CLog::WriteComLog(const char* text, int direction) {
  if (!text || !*text) return;
  EnterCriticalSection(&m_csLog);
  SYSTEMTIME st;
  GetLocalTime(&st);
  char path[400];
  // The folder is written with or without its final backslash.
  size_t n = strlen(m_szLogPath);
  const char* sep = n > 0 && (m_szLogPath[n - 1] == '\\' || m_szLogPath[n - 1] == '/') ? "" : "\\";
  // The name is COM followed by the last two digits of the year, the month and the day. A new file
  // therefore starts each day through CLogFile's name check.
  snprintf(path, sizeof(path), "%s%sCOM%02d%02d%02d.log", m_szLogPath, sep, st.wYear - 2000, st.wMonth, st.wDay);
  int head = snprintf(m_pEntry, kEntrySize, "%04d-%02d-%02d %02d:%02d:%02d.%03d\r\n%s", st.wYear, st.wMonth, st.wDay,
                      st.wHour, st.wMinute, st.wSecond, st.wMilliseconds,
                      direction == 0 ? "TRANSMIT: " : direction == 1 ? "RECEIVE: " : "");
  if (direction == 0 && g_nNonstandardConnection == 1) {
    LeaveCriticalSection(&m_csLog);
    return;
  }
  // A text longer than the entry buffer is cut to what fits.
  size_t room = kEntrySize - 1 - static_cast<size_t>(head);
  size_t len = strnlen(text, room);
  memcpy(m_pEntry + head, text, len);
  WriteFile(m_comFile, path, m_pEntry, static_cast<size_t>(head) + len);
  LeaveCriticalSection(&m_csLog);
}

// Takes no critical section because m_pEntry is not used here; the CLogFile's own mutex orders
// concurrent appends. g_szLogXDCPath is a prefix, joined to the name with no separator.
void CLog::WriteMsgErrLog(const char* text) {
  if (!text || !*text) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  char path[700];
  snprintf(path, sizeof(path), "%smsgerr%02d%02d%02d.log", g_szLogXDCPath, st.wYear - 2000, st.wMonth, st.wDay);
  WriteFile(m_msgErrFile, path, text, strlen(text));
}

void CLog::WriteDebugLog(const char* format, ...) {
  if (!format) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  char name[64];
  // Relative to the current folder, with one file per day.
  snprintf(name, sizeof(name), "log\\debuglog\\TESTLOG%04d%02d%02d.log", st.wYear, st.wMonth, st.wDay);
  char prefix[64];
  snprintf(prefix, sizeof(prefix), "%04d/%02d/%d %02d:%02d:%02d.%03d \t", st.wYear, st.wMonth, st.wDay, st.wHour,
           st.wMinute, st.wSecond, st.wMilliseconds);
  va_list args;
  va_start(args, format);
  char body[4096];
  // Bodies longer than 4095 characters are cut.
  vsnprintf(body, sizeof(body), format, args);
  va_end(args);
  // Text mode: each LF reaches the file as CR LF.
  std::string line = prefix;
  for (const char* p = body; *p; ++p) {
    if (*p == '\n') line += '\r';
    line += *p;
  }
  // Beside the current folder, written only while its folder is there.
  m_debugFile.AppendInCurrentFolder(name, "a+N", line.data(), line.size());
}

// Once ten or more files match, deletes the oldest by creation time, one per round, for up to ten
// rounds: 12 matching files leave 2. Folders are neither counted nor deleted.
void CLog::CleanPattern(const char* pattern) {
  std::string folder = pattern;
  size_t cut = folder.find_last_of("\\/");
  // FindFirstFileA gives bare names, so the folder part of the pattern, with its separator, is
  // kept to build the path to delete.
  folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
  for (int round = 0; round < 10; ++round) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    int count = 0;
    std::string oldest;
    unsigned long long oldestTime = 0;
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      unsigned long long t =
          (static_cast<unsigned long long>(fd.ftCreationTime.dwHighDateTime) << 32) | fd.ftCreationTime.dwLowDateTime;
      if (count == 0 || t < oldestTime) {
        oldestTime = t;
        oldest = fd.cFileName;
      }
      ++count;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    // Fewer than ten matches at the start leaves the folder as it is.
    if (round == 0 && count < 10) return;
    if (count == 0) return;
    DeleteFileA((folder + oldest).c_str());
  }
}

void CLog::CleanLogs() {
  // The drive of the log folder; a folder without a drive letter is asked itself.
  std::string drive = m_szLogPath;
  // For C:\logs this gives C:\, the root whose free space is asked for.
  if (drive.size() >= 3 && drive[1] == ':') drive = drive.substr(0, 3);
  ULARGE_INTEGER freeBytes;
  if (!GetDiskFreeSpaceExA(drive.c_str(), &freeBytes, nullptr, nullptr)) return;
  if (freeBytes.QuadPart >= kLowDiskSpace) return;
  char pattern[400];
  snprintf(pattern, sizeof(pattern), "%s\\*.txt", m_szLogPath);
  CleanPattern(pattern);
  // Also cleans .txt files in the log folder beneath the current folder.
  CleanPattern(".\\log\\*.txt");
}

// Fields given as null are written empty. The record goes to the message-error log of HlxLog().
void WriteErrorRecord(const char* file, int line, const char* function, const char* message, const char* event,
                      const char* error) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::string text;
  char head[400];
  snprintf(head, sizeof(head), "%02d-%02d-%02d %02d:%02d:%02d.%03d\nFile: %s\nLine: %d\nFunction: %s\nMessage: ",
           st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, file ? file : "", line,
           function ? function : "");
  text = head;
  text += message ? message : "";
  text += "\nEvent: ";
  text += event ? event : "";
  text += "\nError: ";
  text += error ? error : "";
  text += "\n";
  HlxLog().WriteMsgErrLog(text.c_str());
}
