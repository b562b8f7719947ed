// Session logs, trace masking and the log scramble.
#include "SessionLog.h"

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

FILE* OpenLogFile(const char* path, const char* mode) {
  MakeSureDirectoryPathExists(path);
  return fopen(path, mode);
}

// 0 written and flushed, -2 the write failed.
int WriteLogText(const char* text, FILE* file, int scramble) {
  std::string line = text ? text : "";
  if (scramble != 0) ScrambleLogText(line);
  size_t written = fwrite(line.data(), 1, line.size(), file);
  return written == line.size() && fflush(file) == 0 ? 0 : -2;
}

}  // namespace

int AppendLogFile(const char* text, const char* path, const char* mode, int scramble) {
  FILE* file = OpenLogFile(path, mode);
  if (file == nullptr) return -1;
  int result = WriteLogText(text, file, scramble);
  if (fclose(file) != 0 && result == 0) result = -3;
  return result;
}

int MaskTrace(int flag, char* buffer, int length) {
  if (flag != 0 && buffer != nullptr && length >= 11) memset(buffer + 5, '*', static_cast<size_t>(length - 8));
  return 0;
}

std::string MaskedCopy(const char* data, size_t length, int mask) {
  std::string copy(data, length);
  if (mask == 1) MaskTrace(1, copy.data(), static_cast<int>(copy.size()));
  return copy;
}

std::string ReceivedMessageTrace(const char* data, size_t length, int mask) {
  std::string text = MaskedCopy(data, length, mask);
  text.resize(strnlen(text.data(), text.size()));
  return text.append("\r\n");
}

void ScrambleLogText(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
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
  return std::string(stamp, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string FormLogLine(int kind, const std::string& text, const SYSTEMTIME& st) {
  // The text ends at its first zero byte, as a C string would.
  size_t textLen = strnlen(text.data(), text.size());
  const char* mid = kind == LOG_TRANSMIT ? "\r\nTRANSMIT:" : kind == LOG_RECEIVE ? "\r\nRECEIVE:" : ":";
  std::string line = LogTimeStamp(st);
  line.reserve(line.size() + strlen(mid) + textLen + 2);
  line.append(mid).append(text.data(), textLen).append("\r\n");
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
  return FormatText("%s%s%02d%02d%02d.log", m_strFolder.c_str(), m_strName.c_str(), st.wYear - 2000, st.wMonth,
                    st.wDay);
}

bool CSessionLog::NeedsConsoleTitle() const { return m_iTraceConsole == 1 && m_iConsoleOpen == 0; }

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
  CSafeLock lock(m_csFile);
  std::string path = FilePath(st);
  if (m_file == nullptr || path != m_strOpenPath) {
    // A new day (or folder or name) starts its own file.
    if (m_file != nullptr) fclose(m_file);
    m_file = OpenLogFile(path.c_str(), "a+b");
    m_strOpenPath = path;
    if (m_file == nullptr) return;
  }
  if (WriteLogText(line.c_str(), m_file, m_iScramble) != 0) {
    // Opened again for the next line.
    fclose(m_file);
    m_file = nullptr;
  }
}

std::string ReceivedTraceText(int error, const char* data, int count, int mask) {
  std::string copy = MaskedCopy(data, count > 0 ? static_cast<size_t>(count) : 0, mask);
  const char* bytes = copy.data();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  unsigned first = count > 0 ? p[0] : 0;
  unsigned second = count > 1 ? p[1] : 0;
  if (count > 2)
    return FormatText("[OnReceive(%d). recvLen(%d)]:[%02X%02X]%s", error, count, first, second,
                      std::string(bytes + 2, static_cast<size_t>(count - 2)).c_str());
  return FormatText("[OnReceive(%d). recvLen(%d)]:[%02X%02X]", error, count, first, second);
}

std::string SendTraceText(const char* framed, int length, int result, int lastError, const char* traceText,
                          int traceLength, int maskLog, const char* copy) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(framed);
  if (traceLength >= 1 && traceText != nullptr && maskLog != 1)
    return FormatText("[SLen:%d|RLen:%d,%d][%02X%02X]%s\r\n", traceLength, result, lastError, p[0], p[1],
                      std::string(traceText, static_cast<size_t>(traceLength)).c_str());
  return FormatText("[SLen:%d|RLen:%d,%d][%02X%02X]%s\r\n", length, result, lastError, p[0], p[1], copy);
}
