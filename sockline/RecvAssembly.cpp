// Receive assembly shared by the client session and the server's connection.
#include "RecvAssembly.h"

#include <windows.h>

#include <cstring>

#include "SessionLog.h"

CRecvAssembly::CRecvAssembly() { m_pending.reserve(MAX_DATA_LEN); }

void CRecvAssembly::Reset() {
  m_iPending = 0;
  m_dwPendingSince = 0;
  m_pending.clear();
}

void CRecvAssembly::StartPending(const LogFn& log) {
  m_iPending = 1;
  if (m_dwPendingSince == 0) {
    m_dwPendingSince = GetTickCount();
    log(LOG_PLAIN, FormatText("Network Status Is Not Good. StartTick(%d)", static_cast<int>(m_dwPendingSince)));
  }
}

void CRecvAssembly::Feed(const char* data, uint32_t count, int32_t kind, int32_t included,
                         const std::string& endMarker, uint32_t timeoutMs, const LogFn& log,
                         const DeliverFn& deliver) {
  if (count > MAX_DATA_LEN) count = MAX_DATA_LEN;
  if (m_iPending == 1) {
    DWORD now = GetTickCount();
    DWORD elapsed = now - m_dwPendingSince;
    if (elapsed > timeoutMs) {
      log(LOG_PLAIN, FormatText("Network Status Bad. Discard Previous Message! OnReceiveDataTimeOut(%d)(dwElapse=%d). "
                                "dwEndTime=%d, dwStartTime=%d",
                                static_cast<int>(timeoutMs), static_cast<int>(elapsed), static_cast<int>(now),
                                static_cast<int>(m_dwPendingSince)));
      m_iPending = 0;
      m_dwPendingSince = 0;
    } else if (m_pending.size() + count > MAX_DATA_LEN) {
      // The message cannot be held whole: it goes, as on a time-out.
      log(LOG_PLAIN, FormatText("Network Status Bad. Discard Previous Message! Message exceeds %d bytes(%d+%d).",
                                MAX_DATA_LEN, static_cast<int>(m_pending.size()), static_cast<int>(count)));
      m_iPending = 0;
      m_dwPendingSince = 0;
    }
  }
  if (m_iPending == 1) {
    log(LOG_PLAIN, FormatText("OnReceive(Len=%d).", static_cast<int>(count)));
  } else {
    m_pending.clear();
  }
  m_pending.insert(m_pending.end(), data, data + count);
  // The messages are taken where they lie; only an unfinished one at the end
  // moves to the front.
  const char* bytes = m_pending.data();
  const uint32_t total = static_cast<uint32_t>(m_pending.size());
  int32_t msgLen = 0, headLen = 0;
  if (LocateNetMessage(kind, included, bytes, total, &m_iPending, &msgLen, &headLen, endMarker) != 0) {
    StartPending(log);
    return;
  }
  m_iPending = 0;
  m_dwPendingSince = 0;
  deliver(bytes + headLen, static_cast<uint32_t>(msgLen));
  // The bytes behind the message start the next ones.
  uint32_t used = static_cast<uint32_t>(headLen) + static_cast<uint32_t>(msgLen);
  while (used < total) {
    if (m_pending.size() != total) return;  // reset while a message was handled
    int32_t incomplete = 0;
    msgLen = headLen = 0;
    if (LocateNetMessage(kind, included, bytes + used, total - used, &incomplete, &msgLen, &headLen, std::string()) !=
        0) {
      m_pending.erase(m_pending.begin(), m_pending.begin() + used);
      m_dwPendingSince = 0;
      StartPending(log);
      return;
    }
    deliver(bytes + used + headLen, static_cast<uint32_t>(msgLen));
    uint32_t step = static_cast<uint32_t>(headLen) + static_cast<uint32_t>(msgLen);
    if (step == 0) break;
    used += step;
  }
  m_pending.clear();
}

CMessageQueue::CMessageQueue() : m_hEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CMessageQueue::~CMessageQueue() { CloseHandle(m_hEvent); }

void CMessageQueue::Push(const char* data, uint32_t length) {
  CSafeLock lock(m_cs);
  m_queue.emplace_back(data, length);
  m_bUnpublished = true;
}

void CMessageQueue::Publish() {
  {
    CSafeLock lock(m_cs);
    if (!m_bUnpublished) return;
    m_bUnpublished = false;
  }
  SetEvent(m_hEvent);
}

int CMessageQueue::Take(std::string* out) {
  CSafeLock lock(m_cs);
  if (m_queue.empty()) return 0;
  out->swap(m_queue.front());
  m_queue.pop_front();
  return 1;
}

int CMessageQueue::Wait(std::string* out, DWORD timeoutMs, bool closed) {
  if (Take(out)) return 1;
  if (closed) return 0;
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs && timeoutMs != INFINITE) return Take(out);
    WaitForSingleObject(m_hEvent, timeoutMs == INFINITE ? INFINITE : timeoutMs - elapsed);
    ResetEvent(m_hEvent);
    if (Take(out)) return 1;
  }
}
