// Assembly of received bytes into whole messages by their length header.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "NetHeader.h"
#include "SessionLog.h"
#include "XThread.h"

class CRecvAssembly {
 public:
  CRecvAssembly();
  // Adds the bytes of one read and delivers every message completed by them,
  // in order; the start of a further message stays pending. log(kind, text)
  // takes the trace lines; deliver(data, length) a complete message, header
  // removed, its bytes valid during the call.
  template <class Log, class Deliver>
  void Feed(const char* data, uint32_t count, int32_t kind, int32_t included, const std::string& endMarker,
            uint32_t timeoutMs, Log&& log, Deliver&& deliver);
  void Reset();
  int IsPending() const { return m_iPending; }

 private:
  template <class Log>
  void StartPending(Log& log);

  int32_t m_iPending = 0;
  DWORD m_dwPendingSince = 0;
  std::vector<char> m_pending;  // the bytes not delivered yet, at most MAX_DATA_LEN
};

// The received messages waiting for the caller, oldest first, each held at
// its own length.
class CMessageQueue {
 public:
  CMessageQueue();
  ~CMessageQueue();
  CMessageQueue(const CMessageQueue&) = delete;
  CMessageQueue& operator=(const CMessageQueue&) = delete;

  // Queues a message; the caller sees it after Publish (so that the
  // messages of one read wake it once, after their log lines are written).
  void Push(const char* data, uint32_t length);
  void Publish();
  // Moves the oldest message into out: 1, or 0 when there is none.
  int Take(std::string* out);
  // As Take, waiting up to timeoutMs for a message unless closed (no more
  // will come). An event left set by an earlier message does not end the
  // wait early.
  int Wait(std::string* out, DWORD timeoutMs, bool closed);

 private:
  std::deque<std::string> m_queue;
  CSafeCriticalSection m_cs;
  HANDLE m_hEvent;
  size_t m_unpublished = 0;  // the newest messages, not taken before Publish; guarded by m_cs
};

template <class Log>
void CRecvAssembly::StartPending(Log& log) {
  m_iPending = 1;
  if (m_dwPendingSince == 0) {
    m_dwPendingSince = GetTickCount();
    log(LOG_PLAIN, FormatText("Network Status Is Not Good. StartTick(%d)", static_cast<int>(m_dwPendingSince)));
  }
}

template <class Log, class Deliver>
void CRecvAssembly::Feed(const char* data, uint32_t count, int32_t kind, int32_t included,
                         const std::string& endMarker, uint32_t timeoutMs, Log&& log, Deliver&& deliver) {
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
