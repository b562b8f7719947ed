// The log file of the trace log: text in a chosen encoding with a byte-order
// mark, a byte count, and rotation to a time-stamped name at a size limit or
// when an existing file has the wrong mark or is 1 GiB or larger.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "XStringTools.h"

enum {
  LOG_ENCODING_UTF16 = 0,
  LOG_ENCODING_UTF8 = 1,
  LOG_ENCODING_ANSI = 2,
};

class XLogFile {
 public:
  XLogFile() = default;
  ~XLogFile();
  XLogFile(const XLogFile&) = delete;
  XLogFile& operator=(const XLogFile&) = delete;

  int Open(const char* path, int encoding, uint32_t maxFileSize);
  int OpenFile();
  bool Close();
  bool Write(const char* text, int length);
  bool WriteLine(const char* format, ...);
  bool SetEncoding(int encoding);
  bool SetFileName(const char* path);
  void SetMaxFileSize(uint32_t size);
  bool IsOpen() const { return m_pFile != nullptr; }
  const stringx& GetFileName() const { return m_strFileName; }
  uint32_t GetFileSize() const { return m_nFileSize; }
  void Rotate();
  static bool MakePath(char* out, const char* drive, const char* folder, const char* name, const char* ext);

 private:
  FILE* m_pFile = nullptr;
  int64_t m_tOpenTime = 0;
  stringx m_strFileName;
  uint32_t m_nFileSize = 0;
  uint32_t m_nMaxFileSize = 0xFFFFFFFFu;
  bool m_bRotating = false;
  int m_nEncoding = LOG_ENCODING_UTF16;
};
