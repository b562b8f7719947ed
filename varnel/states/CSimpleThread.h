// A small thread wrapper: a derived class supplies iRun; bStart runs it on a
// new thread; vStop ends it (the body is asked through bStopRequested and
// the thread is abandoned when it does not end within 500 ms).
#pragma once

#include <windows.h>

#include <atomic>

class CSimpleThread {
 public:
  CSimpleThread() = default;
  virtual ~CSimpleThread();
  CSimpleThread(const CSimpleThread&) = delete;
  CSimpleThread& operator=(const CSimpleThread&) = delete;
  virtual bool bStart();
  virtual void vStop();
  virtual int iGetThreadId() { return static_cast<int>(m_dwThreadId); }
  virtual bool bIsRunning();
  virtual int iRun() = 0;

 protected:
  bool bStopRequested() const { return m_bStop.load(); }

 private:
  static DWORD WINAPI ISafeThreadProc(LPVOID self);
  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
  std::atomic<bool> m_bStop{false};
};
