// The communication, message-error and debug logs of the host link program.
#pragma once

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

// Set by the dialog's initialisation from CommonConfig.ini.
extern char g_szComLogPath[512];     // [LOG] COM: the communication log folder
extern char g_szLogXDCPath[512];     // [LOG] LogXDCPath: the message-error log prefix
extern int g_nNonstandardConnection;  // [CUSTOMIZE] IsNonstandardConnection

// A log file kept open between entries. Each entry is flushed at once, so that
// readers see every line; a new name (a new day, another folder) or a file at
// the name that is not the open one (removed, moved, another made there) opens
// the file again. The file is not inherited by the programs this one starts.
class CLogFile {
 public:
  CLogFile() = default;
  ~CLogFile() { Close(); }
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Appends the bytes to the file at path. When that is not the open file,
  // canOpen() decides whether it is opened (in mode); false when nothing was
  // written.
  template <class CanOpen>
  bool Append(const char* path, const char* mode, const char* data, size_t len, CanOpen canOpen) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!IsOpenAt(path)) {
      Close();
      if (!canOpen() || !Open(path, mode)) return false;
    }
    Write(data, len);
    return true;
  }
  bool Append(const char* path, const char* mode, const char* data, size_t len) {
    return Append(path, mode, data, len, [] { return true; });
  }
  // Appends the bytes to the file of that name in the current folder, written
  // only while its folder is there. The folder's absolute name is asked for
  // only when the open file is not the one at the name.
  bool AppendInCurrentFolder(const char* name, const char* mode, const char* data, size_t len);
  void Close();

 private:
  bool IsOpenAt(const char* path) const;
  bool IsSameFile(const std::string& native) const;
  bool Open(const char* path, const char* mode);
  void Write(const char* data, size_t len);

  FILE* m_pFile = nullptr;
  std::string m_path;    // the name it was opened by
  std::string m_native;  // that name on this system
  // Opened by AppendInCurrentFolder: the name given and the native name
  // relative to the current folder (empty when not known).
  std::string m_name;
  std::string m_nativeName;
  unsigned long long m_device = 0, m_inode = 0;
  std::mutex m_lock;
};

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
  void WriteFile(CLogFile& file, const char* path, const char* text, size_t len);
  void CleanPattern(const char* pattern);

  CLogFile m_comFile, m_msgErrFile, m_debugFile;
  int m_nEncrypt = 0;
  char m_szLogPath[260];
  char* m_pEntry;
  CRITICAL_SECTION m_csLog;
};

// The one log object of the process.
CLog& HlxLog();

// A message-error log entry in the common seven-line form.
void WriteErrorRecord(const char* file, int line, const char* function, const char* message, const char* event,
                      const char* error);
#define HLX_ERROR_RECORD(function, message, event, error) \
  WriteErrorRecord(__FILE__, __LINE__, function, message, event, error)
