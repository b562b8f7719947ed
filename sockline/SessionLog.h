// Session logs: daily log files with plain, transmit and receive lines, the
// trace masking of messages and the optional log scramble.
#pragma once

#include <cstdio>
#include <string>

#include "XThread.h"

enum { LOG_PLAIN = 0, LOG_TRANSMIT = 1, LOG_RECEIVE = 2 };

// 0 written, -1 the file could not be opened, -2 the write failed, -3 closing failed.
int AppendLogFile(const char* text, const char* path, const char* mode, int scramble);
// Keeps the first five and the last three bytes of a trace of 11 bytes or more, the rest becomes '*'.
int MaskTrace(int flag, char* buffer, int length);
// A copy of the bytes for a trace, masked as MaskTrace does when mask is 1.
std::string MaskedCopy(const char* data, size_t length, int mask);
// The text of a received message's log line: the (masked) copy up to its
// first zero byte, then "\r\n".
std::string ReceivedMessageTrace(const char* data, size_t length, int mask);
// The fixed substitution of the byte values 1 to 126; other bytes end the text
// (from: the text before it stays as it is).
void ScrambleLogText(std::string& text, size_t from = 0);
// "%04d-%02d-%02d %02d:%02d:%02d.%03d " of the local time.
std::string LogTimeStamp(const SYSTEMTIME& st);
// The line of a kind: "%s\r\nTRANSMIT:%s\r\n", "%s\r\nRECEIVE:%s\r\n" or "%s:%s\r\n".
std::string FormLogLine(int kind, const std::string& text, const SYSTEMTIME& st);
// Appends that line to out, the text ending at its first zero byte; with
// mask 1 the text is masked as MaskTrace does first.
void AppendLogLine(std::string& out, int kind, const char* text, size_t length, const SYSTEMTIME& st, int mask = 0);
// printf-style text of any length.
std::string FormatText(const char* format, va_list args);
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lines of one read, kept by its receiving thread and written to the file
// together before any message of the read is handed on.
struct SLogBatch {
  std::string text;
  SYSTEMTIME day{};  // the date of the lines held
};

// The log of one session: "<folder><name>YYMMDD.log", optionally copied to a
// console. The file of the day stays open; each line (or batch of lines)
// goes to it with one write, so that a line written is kept at a crash.
class CSessionLog {
 public:
  CSessionLog();
  ~CSessionLog();
  CSessionLog(const CSessionLog&) = delete;
  CSessionLog& operator=(const CSessionLog&) = delete;
  void SetFolder(const char* folder);
  void SetName(const char* name);
  void SetScramble(int scramble) { m_iScramble = scramble; }
  void SetConsole(int traceConsole) { m_iTraceConsole = traceConsole; }
  const std::string& Folder() const { return m_strFolder; }
  const std::string& Name() const { return m_strName; }
  // The file of the current local date.
  std::string FilePath(const SYSTEMTIME& st) const;
  // consoleTitle is used when the console is opened by this line.
  bool NeedsConsoleTitle() const;
  void Write(int kind, const std::string& text, const std::string& consoleTitle);
  // Adds the line to the batch (a batch of another day is written first);
  // false when the console is on: the caller writes the line at once.
  bool Add(SLogBatch& batch, int kind, const char* text, size_t length);
  // As Add, the line of a received message (its trace masked when mask is 1).
  bool AddReceived(SLogBatch& batch, const char* message, size_t length, int mask);
  // Writes the batch's lines in one go and empties it.
  void Flush(SLogBatch& batch);

 private:
  bool AddLine(SLogBatch& batch, int kind, const char* text, size_t length, int mask, const char* tail);
  // Appends bytes to the file of the date; the file lock is held.
  void WriteFile(const char* bytes, size_t length, const SYSTEMTIME& st);

  std::string m_strFolder;
  std::string m_strName;
  int m_iTraceConsole = 0;
  int m_iConsoleOpen = 0;
  int m_iScramble = 0;
  CSafeCriticalSection m_csFile;
  FILE* m_file = nullptr;  // the open file, of m_strOpenPath (written by write(2), never buffered)
  std::string m_strOpenPath;
  std::string m_strOpenFolder;  // folder and name the open file was chosen by
  std::string m_strOpenName;
  SYSTEMTIME m_openDay{};       // the date of the open file
};

// "[OnReceive(%d). recvLen(%d)]:[%02X%02X]%s" of the bytes of a read (the text
// from the third byte on only when more than two arrived), masked as a sent
// trace is when mask is 1.
std::string ReceivedTraceText(int error, const char* bytes, int count, int mask);
// "[SLen:%d|RLen:%d,%d][%02X%02X]%s\r\n" of a send: the trace text when one is
// given and masking is off, else the (masked) copy of the message.
std::string SendTraceText(const char* framed, int length, int result, int lastError, const char* traceText,
                          int traceLength, int maskLog, const char* copy);
