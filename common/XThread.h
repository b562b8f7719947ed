// The worker-thread base and its lock guard.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

// A process-local critical section with virtual lock and unlock; the owning
// thread may enter it again.
class CSafeCriticalSection {
 public:
  CSafeCriticalSection();
  ~CSafeCriticalSection();
  CSafeCriticalSection(const CSafeCriticalSection&) = delete;
  CSafeCriticalSection& operator=(const CSafeCriticalSection&) = delete;
  virtual int Lock();
  virtual int Unlock();

 private:
  CRITICAL_SECTION m_cs;
};

// Holds a CSafeCriticalSection for the life of a scope.
class CSafeLock {
 public:
  explicit CSafeLock(CSafeCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
  ~CSafeLock() { m_cs.Unlock(); }
  CSafeLock(const CSafeLock&) = delete;
  CSafeLock& operator=(const CSafeLock&) = delete;

 private:
  CSafeCriticalSection& m_cs;
};

// A derived class overrides Svc; Start runs it once on a new thread, which
// clears the running flag and signals the exit event when the body returns.
// Stop does not ask the body to end: a derived class gives its body its own
// stop request and sets it before calling Stop. A body that outlives the
// Stop time-out is abandoned: it no longer touches this object's handles,
// running flag or exit event.
class XThread {
 public:
  explicit XThread(int autoDelete = 0);
  virtual ~XThread();
  XThread(const XThread&) = delete;
  XThread& operator=(const XThread&) = delete;

  // 0 started; 1 when the thread could not be created, or when a thread of
  // an earlier start is still held (not yet ended, stopped or killed).
  virtual int Start(int creationFlags = 0, unsigned stackSize = 0, void* security = nullptr);
  // Waits up to milliseconds for the body, abandons it past that; always 0.
  int Stop(unsigned milliseconds);
  // Abandons the thread at once and releases the handles; always 0.
  int Kill();
  int Suspend();
  int Resume();
  int IsRunning();
  void SetRunning(int running);

  // The thread handle and id (null and 0 when no thread is held).
  HANDLE GetThreadHandle();
  uint32_t GetThreadId();
  // The manual-reset event set when the body returns (null after Stop or Kill).
  HANDLE GetExitEvent() const { return m_hExitEvent; }

 protected:
  // The thread body; the base returns at once.
  virtual int Svc();

 private:
  struct Run;
  static unsigned __stdcall ThreadProc(void* arg);
  // Detaches the current run from this object; returns the thread handle to
  // close (null when none is held) and whether the body had ended.
  HANDLE DetachRun(bool& ended);

  HANDLE m_hThread = nullptr;
  uint32_t m_dwThreadId = 0;
  int m_bAutoDelete = 0;
  HANDLE m_hExitEvent = nullptr;
  int m_bRunning = 0;
  CSafeCriticalSection m_csRunning;
  std::shared_ptr<Run> m_pRun;  // the run in progress, shared with its thread
};
