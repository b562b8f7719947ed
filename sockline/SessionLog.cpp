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

int AppendLogFile(const char* text, const char* path, const char* mode, int scramble) {
  MakeSureDirectoryPathExists(path);
  FILE* file = fopen(path, mode);
  if (file == nullptr) return -1;
  std::string line = text ? text : "";
  if (scramble != 0) ScrambleLogText(line);
  size_t written = fwrite(line.data(), 1, line.size(), file);
  int result = written == line.size() ? 0 : -2;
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
  return FormatText("%04d-%02d-%02d %02d:%02d:%02d.%03d ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                    st.wSecond, st.wMilliseconds);
}

std::string FormLogLine(int kind, const std::string& text, const SYSTEMTIME& st) {
  std::string stamp = LogTimeStamp(st);
  if (kind == LOG_TRANSMIT) return FormatText("%s\r\nTRANSMIT:%s\r\n", stamp.c_str(), text.c_str());
  if (kind == LOG_RECEIVE) return FormatText("%s\r\nRECEIVE:%s\r\n", stamp.c_str(), text.c_str());
  return FormatText("%s:%s\r\n", stamp.c_str(), text.c_str());
}

CSessionLog::CSessionLog() : m_strName("Sockline") {
  char folder[1024];
  ModuleFolder(sizeof(folder), folder);
  m_strFolder = std::string(folder) + "\\Log\\";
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
  AppendLogFile(line.c_str(), FilePath(st).c_str(), "a+b", m_iScramble);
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
