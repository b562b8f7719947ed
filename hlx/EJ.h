// The electronic journal upload: one process-wide uploader, its
// acknowledgement-wait thread and the upload settings.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The journal folder ([LOG] EJ, with its final backslash).
extern char g_szEJPath[512];
// Block size, retry threshold (0 unlimited) and acknowledgement time (s).
extern int g_nEJBlockSize;
extern int g_nEJRetryThreshold;
extern int g_nEJAckTime;

constexpr int kEJMaxBlock = 350;

class CEJUpload {
 public:
  CEJUpload();
  CEJUpload(const CEJUpload&) = delete;
  CEJUpload& operator=(const CEJUpload&) = delete;

  // 1 when the block holds data, else 0 (the buffer holds the header).
  int BuildBlock(char* buf, int bufSize, int useGiven, int givenSize);
  int GetLastPosition();
  void Advance();
  int CheckAllSent();
  int FindUploadFile();
  int SaveOrLoad(int load);
  int SaveAcknowledged();
  void RestoreNameIfEmpty();
  static int NextFileName(const char* name, char* out);

  // 1 a wait thread was started, 0 one still runs (or none could be started).
  int EnsureWaitThread();
  bool ThreadRuns();
  // Signals the thread's stop and waits for its end.
  void StopWaitThread();
  void WaitThreadEnd();
  std::string FileDate() const;

  HANDLE ackEvent;
  HANDLE stopEvent;
  char fileName[260] = "";
  uint32_t position = 0;
  uint32_t ackedLength = 0;
  uint32_t blockLength = 200;
  uint32_t endOfFile = 0;
  uint32_t dayChanged = 0;
  char positionText[7];
  uint32_t loaded = 0;
  char padChar = 0;

 private:
  static DWORD WINAPI WaitThread(LPVOID);
  std::string FullPath(const char* name) const;
  int Read(const char* name, int start, int count, char* out, int* eof) const;
  int StepDays(bool resetAll);
};

CEJUpload& EJUpload();
