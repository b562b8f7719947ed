// The trace log of a card reader service object: one file a day in the log
// folder, written at once on the thread that traces.
#pragma once

#include <windows.h>

#include <deque>

#include "Common/XLogFile.h"
#include "XStringTools.h"
#include "XThread.h"

// The console window of a log. On this platform the process's standard
// error stands for the console: it is "opened" once and printed to.
class XConsole {
 public:
  XConsole() = default;
  ~XConsole() { Close(); }
  bool Open(const char* title, bool disableClose);
  void Close();
  void SetColor(uint16_t attribute);
  void Show(bool show);
  void SetTitle(const char* title);
  void GetTitle(char* buffer, int size);
  HWND GetWindow();
  void DisableClose() {}
  void Print(const char* format, ...);
  int Clear() { return 0; }
  bool IsOpen() const { return m_bOpen; }

 private:
  bool m_bOpen = false;
  uint16_t m_wAttribute = 7;
  stringx m_sTitle;
};

struct LOGDATAINFO {
  int iReserved = 0;
  stringx sText;
  stringx sFile;
  stringx sTime;
  int iWord = 0;
  void Clear() {
    iReserved = 0;
    iWord = 0;
    sText.clear();
    sFile.clear();
    sTime.clear();
  }
};

class XLog : public XThread {
 public:
  // The scramble constant of "LogEncryptForXFSDLL" logs.
  static constexpr int kScrambleKey = 0x7F;
  // Least time between two starts of the log compressor.
  static constexpr DWORD kCompressorRetryMs = 60000;

  XLog();
  ~XLog() override;

  virtual void WriteFmt(const char* format, ...);
  virtual void WriteLog(const stringx& text, int word);
  virtual int Reserved(int, const stringx&) { return 0; }
  virtual void WriteLine(const stringx& text, int word);
  virtual int AddLine(const LOGDATAINFO& record);
  virtual bool IsQueueEmpty();
  virtual BOOL Signal();
  virtual int Stop();

  void Open(stringx name, int console, HWND hLogWnd);
  void SetEncrypt(int flag) { m_bEncrypt = flag; }
  void SetLogPath(stringx path, int relative, int timeStamp);
  void SetLogWnd(HWND hWnd) { m_hLogWnd = hWnd; }
  HWND GetLogWnd() const { return m_hLogWnd; }
  void MakeFileName(stringx* path, stringx* stamp);
  int WriteToFile(const stringx& text, stringx path, const stringx& stamp, stringx mode, int withStamp);
  const stringx& GetFolder() const { return m_sFolder; }
  const stringx& GetLogName() const { return m_sLogName; }

 protected:
  int Svc() override;

 private:
  void KeepCompressorRunning();

  XConsole m_console;
  stringx m_sLogName;
  stringx m_sCurFile;
  stringx m_sReserved;
  std::deque<LOGDATAINFO> m_queue;
  CSafeCriticalSection m_cs;
  HANDLE m_hEvent = nullptr;
  XLogFile m_file;
  int m_bStarted = 0;
  int m_bStop = 0;
  stringx m_sFolder;
  stringx m_sSubFolder;
  int m_bShowConsole = 1;
  HWND m_hLogWnd = nullptr;
  int m_bTimeStamp = 1;
  int m_bEncrypt = 0;
  DWORD m_dwLastCompressorStart = 0;
  bool m_bCompressorTried = false;
};

// Scrambles a finished line in place ("LogEncryptForXFSDLL").
void ScrambleText(stringx& line);
char ScrambleByte(char b);
