// The MFC synchronisation classes the programs use.
#pragma once

#include <windows.h>

// Common base so CSingleLock can hold either a critical section or a mutex through Lock and
// Unlock.
class CSyncObject {
 public:
  virtual ~CSyncObject() = default;
  virtual BOOL Lock(DWORD timeoutMs = INFINITE) = 0;
  virtual BOOL Unlock() = 0;
};

// A process-local critical section; the owning thread may enter it again.
class CCriticalSection : public CSyncObject {
 public:
  CCriticalSection() { InitializeCriticalSection(&m_sect); }
  ~CCriticalSection() override { DeleteCriticalSection(&m_sect); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  // The timeout is ignored: the call waits until it enters and returns TRUE.
  BOOL Lock(DWORD = INFINITE) override {
    EnterCriticalSection(&m_sect);
    return TRUE;
  }
  BOOL Unlock() override {
    LeaveCriticalSection(&m_sect);
    return TRUE;
  }

 private:
  CRITICAL_SECTION m_sect;
};

// A mutex object, unnamed (process-local) or named (shared between programs).
class CMutex : public CSyncObject {
 public:
  explicit CMutex(BOOL initiallyOwn = FALSE, LPCSTR name = nullptr) {
    // With a name, CreateMutexA opens an existing mutex of that name if another program made it,
    // and then initiallyOwn is not granted.
    m_hObject = CreateMutexA(nullptr, initiallyOwn, name);
  }
  ~CMutex() override {
    if (m_hObject) CloseHandle(m_hObject);
  }
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;
  BOOL Lock(DWORD timeoutMs = INFINITE) override {
    DWORD r = WaitForSingleObject(m_hObject, timeoutMs);
    // WAIT_ABANDONED means the previous owner ended without releasing; the caller now owns the
    // mutex anyway, so it counts as taken.
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
  BOOL Unlock() override { return ReleaseMutex(m_hObject); }
  HANDLE m_hObject = nullptr;
};

// Takes a synchronisation object for its lifetime (when asked to at construction).
class CSingleLock {
 public:
  explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE) : m_pObject(object) {
    if (initialLock) Lock();
  }
  ~CSingleLock() { Unlock(); }
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  BOOL Lock(DWORD timeoutMs = INFINITE) {
    // A null object gives FALSE. An already held lock returns TRUE without locking again, so Lock
    // on the same CSingleLock does not nest.
    if (!m_pObject || m_bAcquired) return m_bAcquired;
    m_bAcquired = m_pObject->Lock(timeoutMs);
    return m_bAcquired;
  }
  BOOL Unlock() {
    // Only what this object took is released, so the destructor after an explicit Unlock does
    // nothing.
    if (m_pObject && m_bAcquired) {
      m_pObject->Unlock();
      m_bAcquired = FALSE;
    }
    return TRUE;
  }
  BOOL IsLocked() const { return m_bAcquired; }

 private:
  CSyncObject* m_pObject;
  BOOL m_bAcquired = FALSE;
};
