/*
 * Runs a derived class's iRun on a Win32 thread. The static entry returns 1 for a null object and
 * 2 when iRun throws. vStop, also run by the destructor, raises the stop flag, waits 500 ms and
 * then terminates the thread.
 */
#include "states/CSimpleThread.h"

CSimpleThread::~CSimpleThread() { CSimpleThread::vStop(); }

DWORD WINAPI CSimpleThread::ISafeThreadProc(LPVOID self) {
  if (!self) return 1;
  try {
    return static_cast<DWORD>(static_cast<CSimpleThread*>(self)->iRun());
  } catch (...) {
    OutputDebugStringA("CSimpleThread::ISafeThreadProc unknown error");
    return 2;
  }
}

bool CSimpleThread::bStart() {
  m_bStop = false;
  m_hThread = CreateThread(nullptr, 0, &ISafeThreadProc, this, 0, &m_dwThreadId);
  if (!m_hThread) {
    m_dwThreadId = 0;
    return false;
  }
  return true;
}

void CSimpleThread::vStop() {
  if (!m_hThread) return;
  m_bStop = true;
  if (WaitForSingleObject(m_hThread, 500) != WAIT_OBJECT_0) TerminateThread(m_hThread, 0);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  m_dwThreadId = 0;
}

bool CSimpleThread::bIsRunning() { return m_hThread && WaitForSingleObject(m_hThread, 0) != WAIT_OBJECT_0; }
