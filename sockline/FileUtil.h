// File and log-file utilities.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum { LOGFILE_UTF16LE = 0, LOGFILE_UTF8 = 1, LOGFILE_BYTES = 2 };

// A file written line by line in one encoding, started with its byte-order
// mark and moved aside under a time-stamped name when it grows past its
// maximum or holds another encoding.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool SetName(const char* path);
  bool SetEncoding(int encoding);
  void SetMaxSize(uint32_t bytes);
  const std::string& GetName() const { return m_strName; }
  bool IsOpen() const { return m_pFile != nullptr; }
  uint32_t GetMaxSize() const { return m_dwMaxSize; }
  uint32_t GetWritten() const { return m_dwWritten; }

  int Open(const char* path, const char* mode, int encoding, uint32_t maxSize);
  int Reopen(const char* mode);
  bool Close();
  bool Write(const char* text, int length);
  bool WriteWide(const WCHAR* text, int length);
  bool WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Rotate();
  int ReadText(std::string& text, const char* path, UINT codePage);
  int ReadBytes(char* buffer, uint32_t capacity, uint32_t* count, const char* path);

 private:
  bool AfterWrite(size_t bytes);
  FILE* OpenForReading(const char* path, long* size);

  FILE* m_pFile = nullptr;
  int64_t m_tOpenTime = 0;
  std::string m_strName;
  uint32_t m_dwWritten = 0;
  uint32_t m_dwMaxSize = 0xFFFFFFFFu;
  uint8_t m_bRotating = 0;
  int m_iEncoding = LOGFILE_UTF16LE;
};

// The folder of the host program's executable, without trailing separator.
void ModuleFolder(int capacity, char* folder);
std::string ModuleFileName();
// The current working folder followed by a backslash.
std::string CurrentFolder();
// Appends folder + name of every file (not folder, not dot-named) of folder; 1 when it could not be listed.
int FindFiles(std::vector<std::string>& list, const std::string& folder);
std::string ParentFolder(const std::string& path);
int IsFolder(const char* path);
int FileExists(const char* path);
bool MakePath(char* out, const char* drive, const char* folder, const char* name, const char* extension);
// A new UTF-16 copy of an ANSI text (freed with delete[]); count includes the terminator.
WCHAR* AnsiToWide(const char* text, int* count);
int WriteTextFile(const char* text, const char* path, const char* mode, int encoding);
int WriteWideTextFile(const WCHAR* text, const char* path, const char* mode, int encoding);
