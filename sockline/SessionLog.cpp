// Session logs, trace masking and the log scramble.
#include "SessionLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "FileUtil.h"
#include "XStringTools.h"

std::string FormatText(const char* format, va_list args) {
  XStringTools text;
  text.FormatV(format, args, 1);
  return text;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  return text;
}

namespace {

// The folders of the path are created first, so that opening a file in a folder that does not
// exist yet can succeed.
FILE* OpenLogFile(const char* path, const char* mode) {
  MakeSureDirectoryPathExists(path);
  return fopen(path, mode);
}

// Writes all bytes to the file's descriptor, past its stream buffer.
bool WriteBytes(FILE* file, const char* bytes, size_t length) {
  // Writes go straight to the descriptor, so nothing is held in a stdio buffer. A partial write
  // continues from where it stopped, EINTR is retried, and a write of 0 bytes or any other error
  // reports failure.
  int fd = fileno(file);
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// 0 written, -2 the write failed.
int WriteLogText(const char* text, FILE* file, int scramble) {
  // A null text is written as an empty one.
  std::string line = text ? text : "";
  if (scramble != 0) ScrambleLogText(line);
  return WriteBytes(file, line.data(), line.size()) ? 0 : -2;
}

bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// Appends n decimal digits of v.
char* PutDigits(char* p, unsigned v, int n) {
  // Digits are filled from right to left with leading zeros, and digits above n are dropped. For
  // example, v=7 and n=2 give "07", and v=123 with n=2 gives "23"; AppendStamp's range check keeps
  // that from happening.
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + n;
}

// "%04d-%02d-%02d %02d:%02d:%02d.%03d " of in-range fields, without printf.
void AppendStamp(std::string& out, const SYSTEMTIME& st) {
  // Any field too wide for its digit count falls back to the snprintf form, so its number appears
  // in full and is not cut.
  if (st.wYear > 9999 || st.wMonth > 99 || st.wDay > 99 || st.wHour > 99 || st.wMinute > 99 || st.wSecond > 99 ||
      st.wMilliseconds > 999) {
    out += LogTimeStamp(st);
    return;
  }
  // 4+1+2+1+2+1+2+1+2+1+2+1+3+1 = 24 bytes, which is exactly the stamp with its trailing space.
  char stamp[24];
  char* p = PutDigits(stamp, st.wYear, 4);
  *p++ = '-';
  p = PutDigits(p, st.wMonth, 2);
  *p++ = '-';
  p = PutDigits(p, st.wDay, 2);
  *p++ = ' ';
  p = PutDigits(p, st.wHour, 2);
  *p++ = ':';
  p = PutDigits(p, st.wMinute, 2);
  *p++ = ':';
  p = PutDigits(p, st.wSecond, 2);
  *p++ = '.';
  p = PutDigits(p, st.wMilliseconds, 3);
  *p++ = ' ';
  out.append(stamp, static_cast<size_t>(p - stamp));
}

}  // namespace

int AppendLogFile(const char* text, const char* path, const char* mode, int scramble) {
  FILE* file = OpenLogFile(path, mode);
  if (file == nullptr) return -1;
  int result = WriteLogText(text, file, scramble);
  // -3 is reported only when the write itself succeeded, so a write error is not hidden by a close
  // error.
  if (fclose(file) != 0 && result == 0) result = -3;
  return result;
}

int MaskTrace(int flag, char* buffer, int length) {
  // Texts shorter than 11 bytes stay as they are. With length 11, three stars go to bytes 5 to 7
  // and bytes 0-4 and 8-10 stay; with length 20, twelve stars cover bytes 5 to 16. The return
  // value is always 0.
  if (flag != 0 && buffer != nullptr && length >= 11) memset(buffer + 5, '*', static_cast<size_t>(length - 8));
  return 0;
}

std::string MaskedCopy(const char* data, size_t length, int mask) {
  std::string copy(data, length);
  // Only the value 1 masks; any other mask value leaves the copy as it is.
  if (mask == 1) MaskTrace(1, copy.data(), static_cast<int>(copy.size()));
  return copy;
}

std::string ReceivedMessageTrace(const char* data, size_t length, int mask) {
  std::string text = MaskedCopy(data, length, mask);
  text.resize(strnlen(text.data(), text.size()));
  return text.append("\r\n");
}

void ScrambleLogText(std::string& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A zero byte or a byte of 127 or above cuts the text at that point, so the output holds only
    // bytes 1 to 126.
    if (c < 1 || c > 126) {
      text.resize(i);
      return;
    }
    // 37 and 126 have no common factor, so this maps 1..126 one to one onto itself.
    text[i] = static_cast<char>(((c - 1) * 37) % 126 + 1);
  }
}

std::string LogTimeStamp(const SYSTEMTIME& st) {
  char stamp[64];
  int n = snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d ", st.wYear, st.wMonth, st.wDay,
                   st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  // A negative snprintf result, meaning an encoding failure, gives an empty stamp instead of a bad
  // length.
  return std::string(stamp, n > 0 ? static_cast<size_t>(n) : 0);
}

void AppendLogLine(std::string& out, int kind, const char* text, size_t length, const SYSTEMTIME& st, int mask) {
  // Transmit and receive lines put their text on a line of its own below the stamp; other kinds
  // follow the stamp after a colon.
  const char* mid = kind == LOG_TRANSMIT ? "\r\nTRANSMIT:" : kind == LOG_RECEIVE ? "\r\nRECEIVE:" : ":";
  AppendStamp(out, st);
  out.append(mid);
  size_t at = out.size();
  out.append(text, length);
  // Masking covers the full given length before the cut at the first zero byte, so star positions
  // are counted from the whole text.
  if (mask == 1) MaskTrace(1, out.data() + at, static_cast<int>(length));
  // The text ends at its first zero byte, as a C string would.
  out.resize(at + strnlen(out.data() + at, length));
  out.append("\r\n");
}

std::string FormLogLine(int kind, const std::string& text, const SYSTEMTIME& st) {
  std::string line;
  // 40 bytes cover the 24-byte stamp, the longest kind marker "\r\nTRANSMIT:" (11 bytes) and the
  // closing "\r\n" (2 bytes).
  line.reserve(40 + text.size());
  AppendLogLine(line, kind, text.data(), text.size(), st);
  return line;
}

CSessionLog::CSessionLog() : m_strName("Sockline") {
  char folder[1024];
  ModuleFolder(sizeof(folder), folder);
  m_strFolder = std::string(folder) + "\\Log\\";
}

CSessionLog::~CSessionLog() {
  if (m_file != nullptr) fclose(m_file);
}

void CSessionLog::SetFolder(const char* folder) {
  if (folder != nullptr) m_strFolder = folder;
}

void CSessionLog::SetName(const char* name) {
  if (name != nullptr) m_strName = name;
}

std::string CSessionLog::FilePath(const SYSTEMTIME& st) const {
  // The date part is the year minus 2000, then month and day, each as two digits, so a log file
  // carries the date of the lines written to it.
  return FormatText("%s%s%02d%02d%02d.log", m_strFolder.c_str(), m_strName.c_str(), st.wYear - 2000, st.wMonth,
                    st.wDay);
}

bool CSessionLog::NeedsConsoleTitle() const { return m_iTraceConsole == 1 && m_iConsoleOpen == 0; }

// The console gets the line as written; only the file copy is scrambled. The file lock is held for
// the file write alone, not for the console output.
void CSessionLog::Write(int kind, const std::string& text, const std::string& consoleTitle) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::string line = FormLogLine(kind, text, st);
  if (m_iTraceConsole != 0) {
    // No console window here: the title goes to standard output once.
    if (m_iTraceConsole == 1 && m_iConsoleOpen == 0) {
      m_iConsoleOpen = 1;
      fprintf(stdout, "%s\n", consoleTitle.c_str());
    }
    fputs(line.c_str(), stdout);
    fflush(stdout);
  }
  if (m_iScramble != 0) ScrambleLogText(line);
  CSafeLock lock(m_csFile);
  WriteFile(line.data(), line.size(), st);
}

bool CSessionLog::AddLine(SLogBatch& batch, int kind, const char* text, size_t length, int mask, const char* tail) {
  // With the console on, nothing is batched. The caller must then write the line at once through
  // Write, which also copies it to the console.
  if (m_iTraceConsole != 0) return false;
  SYSTEMTIME st;
  GetLocalTime(&st);
  // A batch holds lines of one date only; a line of a new day first flushes the old lines to the
  // old day's file.
  if (!batch.text.empty() && !SameDay(batch.day, st)) Flush(batch);
  batch.day = st;
  size_t start = batch.text.size();
  AppendLogLine(batch.text, kind, text, length, st, mask);
  // The tail is appended before scrambling, so it is scrambled along with the line.
  batch.text.append(tail);
  // Scrambled line by line: a byte that ends a line's text ends only that line.
  if (m_iScramble != 0) ScrambleLogText(batch.text, start);
  return true;
}

bool CSessionLog::Add(SLogBatch& batch, int kind, const char* text, size_t length) {
  return AddLine(batch, kind, text, length, 0, "");
}

bool CSessionLog::AddReceived(SLogBatch& batch, const char* message, size_t length, int mask) {
  // The text of ReceivedMessageTrace: the masked copy up to its first zero byte, then "\r\n".
  return AddLine(batch, LOG_RECEIVE, message, length, mask, "\r\n");
}

void CSessionLog::Flush(SLogBatch& batch) {
  // An empty batch never opens or touches the file.
  if (batch.text.empty()) return;
  {
    CSafeLock lock(m_csFile);
    WriteFile(batch.text.data(), batch.text.size(), batch.day);
  }
  batch.text.clear();
}

void CSessionLog::WriteFile(const char* bytes, size_t length, const SYSTEMTIME& st) {
  // The file is chosen again only when the date, folder or name differs from those it was opened
  // by. Even then it is only reopened if the resulting path differs from the open one.
  if (m_file == nullptr || !SameDay(st, m_openDay) || m_strFolder != m_strOpenFolder || m_strName != m_strOpenName) {
    std::string path = FilePath(st);
    m_openDay = st;
    m_strOpenFolder = m_strFolder;
    m_strOpenName = m_strName;
    if (m_file == nullptr || path != m_strOpenPath) {
      // A new day (or folder or name) starts its own file.
      if (m_file != nullptr) fclose(m_file);
      m_file = OpenLogFile(path.c_str(), "a+b");
      m_strOpenPath = path;
      // If the open fails, these bytes are dropped; m_file stays null, so the next write tries to
      // open the file again.
      if (m_file == nullptr) return;
    }
  }
  if (!WriteBytes(m_file, bytes, length)) {
    // Opened again for the next line.
    fclose(m_file);
    m_file = nullptr;
  }
}

std::string ReceivedTraceText(int error, const char* data, int count, int mask) {
  // A count of zero or less gives an empty copy, and then both hex bytes print as 00. Because
  // masking keeps the first five bytes, the two hex bytes are never starred.
  std::string copy = MaskedCopy(data, count > 0 ? static_cast<size_t>(count) : 0, mask);
  const char* bytes = copy.data();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  unsigned first = count > 0 ? p[0] : 0;
  unsigned second = count > 1 ? p[1] : 0;
  // For example, the 5 bytes 0x00 0x05 'a' 'b' 'c' give "[0005]abc". The text part ends at its
  // first zero byte, because it passes through c_str.
  if (count > 2)
    return FormatText("[OnReceive(%d). recvLen(%d)]:[%02X%02X]%s", error, count, first, second,
                      std::string(bytes + 2, static_cast<size_t>(count - 2)).c_str());
  return FormatText("[OnReceive(%d). recvLen(%d)]:[%02X%02X]", error, count, first, second);
}

std::string SendTraceText(const char* framed, int length, int result, int lastError, const char* traceText,
                          int traceLength, int maskLog, const char* copy) {
  // The two hex bytes are the first two bytes of the framed buffer, whichever text follows them.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(framed);
  // The caller's trace text replaces the message only when masking is off, so a masked log never
  // shows a text that bypassed the mask.
  if (traceLength >= 1 && traceText != nullptr && maskLog != 1)
    return FormatText("[SLen:%d|RLen:%d,%d][%02X%02X]%s\r\n", traceLength, result, lastError, p[0], p[1],
                      std::string(traceText, static_cast<size_t>(traceLength)).c_str());
  return FormatText("[SLen:%d|RLen:%d,%d][%02X%02X]%s\r\n", length, result, lastError, p[0], p[1], copy);
}
