// Receive assembly shared by the client session and the server's connection.
#include "RecvAssembly.h"

#include <windows.h>

#include <cstring>

#include "SessionLog.h"

// Reserving the whole cap up front means Feed's appends, which never take the buffer past
// MAX_DATA_LEN, do not reallocate while a read is being taken apart.
CRecvAssembly::CRecvAssembly() { m_pending.reserve(MAX_DATA_LEN); }

void CRecvAssembly::Reset() {
  m_iPending = 0;
  m_dwPendingSince = 0;
  m_pending.clear();
}

// An auto-reset event, created unset, so one SetEvent releases one wait.
CMessageQueue::CMessageQueue() : m_hEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CMessageQueue::~CMessageQueue() { CloseHandle(m_hEvent); }

void CMessageQueue::Push(const char* data, uint32_t length) {
  CSafeLock lock(m_cs);
  m_queue.emplace_back(data, length);
  ++m_unpublished;
}

void CMessageQueue::Publish() {
  {
    CSafeLock lock(m_cs);
    // A Publish with nothing new sets no event, so no waiter wakes for nothing.
    if (m_unpublished == 0) return;
    m_unpublished = 0;
  }
  SetEvent(m_hEvent);
}

int CMessageQueue::Take(std::string* out) {
  CSafeLock lock(m_cs);
  // The newest m_unpublished messages stay hidden at the back: with 3 queued and 2 unpublished,
  // only the front one can be taken.
  if (m_queue.size() <= m_unpublished) return 0;
  out->swap(m_queue.front());
  m_queue.pop_front();
  return 1;
}

int CMessageQueue::Wait(std::string* out, DWORD timeoutMs, bool closed) {
  if (Take(out)) return 1;
  if (closed) return 0;
  DWORD start = GetTickCount();
  for (;;) {
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs && timeoutMs != INFINITE) return Take(out);
    WaitForSingleObject(m_hEvent, timeoutMs == INFINITE ? INFINITE : timeoutMs - elapsed);
    // Clearing the event after each wake keeps a set left by an already taken message from cutting
    // the next wait short.
    ResetEvent(m_hEvent);
    if (Take(out)) return 1;
  }
}
