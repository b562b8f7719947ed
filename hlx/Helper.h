// File, process, INI, field and conversion helpers of the host link program.
#pragma once

#include <string>

class CHelper {
 public:
  virtual ~CHelper() = default;

  // Files. 0 done, -1 open or write failed, -61 disk full.
  static int AppendFile(const char* path, const void* data, int len);
  static int SaveFile(const char* path, const void* data, int len, int useReservedName);
  static void GetReservedNamePath(const char* path, char* out, int outSize);
  static void DeleteFileIfExists(const char* path);
  static int IsDirectory(const std::string& path);
  static int CreateDirectoryTree(const std::string& path);
  static std::string GetFolder(const std::string& path);
  static int ReadEJBlock(const char* path, int startPos, int count, char* out, int* eof);

  // INI writes that create the file's folder first.
  static int WriteIniString(const char* section, const char* key, const char* value, const char* file);
  static int WriteIniInt(const char* section, const char* key, int value, const char* file);

  // 1 started, 0 not started.
  static int ExecuteAndWait(char* commandLine, unsigned timeoutMs);

  // Host message fields (FS separates fields, GS groups).
  static char* FindFS(const char* s, int n);
  static char* FindGS(const char* begin, const char* end, int n);
  static char* AfterGS(const char* s, int n);
  static int GetFSField(const char* src, char* dst, int dstSize);
  static int GetFSFieldTrunc(const char* src, char* dst, int dstSize);
  static int GetFSGSField(const char* src, char* dst, int dstSize);
  static int GetFDKLetter(const char* code, char* dst);
  static int IsDigitOrUpper(const char* s, int n);

  // Conversions.
  static int DecToInt(const char* s, int n);
  static int HexToInt(const char* s, int n);
  static int Base36ToInt(const char* s, int n);
  static int BinToHex(const unsigned char* src, char* dst, int len);
  static void HexToBin(const char* hex, int len, unsigned char* out, int* outLen);
  static int WideToMultiByte(const char16_t* w, int* needed, char* dst, int dstSize);
  static int GetNextDate(const char* yymmdd, char* out);
};

// Holds the named mutex "Update Status Mutex" that Varnel and HLX share over device.ini.
class CDeviceIniLock {
 public:
  CDeviceIniLock();
  ~CDeviceIniLock();
  CDeviceIniLock(const CDeviceIniLock&) = delete;
  CDeviceIniLock& operator=(const CDeviceIniLock&) = delete;

 private:
  void* m_h;
};

// Text helpers beside CHelper.
int FindFormFeed(const char* s);
int CutAfterFormFeed(char* s);
char* RemoveFormFeeds(char* s);
int ScreenNumberToInt(const char* s);
void MaskEMVTagData(char* hex, int len);
