// The communication, message-error and debug logs of the host link program.
#pragma once

#include <windows.h>

#include <mutex>

// Set by the dialog's initialisation from CommonConfig.ini.
extern char g_szComLogPath[512];     // [LOG] COM: the communication log folder
extern char g_szLogXDCPath[512];     // [LOG] LogXDCPath: the message-error log prefix
extern int g_nNonstandardConnection;  // [CUSTOMIZE] IsNonstandardConnection

class CLog {
 public:
  CLog();
  virtual ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  void SetLogPath(const char* path);
  // direction 0 "TRANSMIT: ", 1 "RECEIVE: ", any other nothing.
  void WriteComLog(const char* text, int direction);
  void WriteMsgErrLog(const char* text);
  void WriteDebugLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void CleanLogs();

  void SetEncrypt(int on) { m_nEncrypt = on; }
  int GetEncrypt() const { return m_nEncrypt; }
  const char* LogFolder() const { return m_szLogPath; }

  // The scrambling of encrypted entries, and its inverse for readers.
  static char Scramble(char c);
  static char Unscramble(char c);

 private:
  void WriteFile(const char* path, const char* text, size_t len);
  void CleanPattern(const char* pattern);

  FILE* m_pDebugFile = nullptr;
  int m_nEncrypt = 0;
  char m_szLogPath[260];
  char* m_pEntry;
  CRITICAL_SECTION m_csLog;
  std::mutex m_debugLock;
};

// The one log object of the process.
CLog& HlxLog();

// A message-error log entry in the common seven-line form.
void WriteErrorRecord(const char* file, int line, const char* function, const char* message, const char* event,
                      const char* error);
#define HLX_ERROR_RECORD(function, message, event, error) \
  WriteErrorRecord(__FILE__, __LINE__, function, message, event, error)
