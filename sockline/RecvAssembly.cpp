// Receive assembly shared by the client session and the server's connection.
#include "RecvAssembly.h"

#include <windows.h>

#include <cstring>

#include "SessionLog.h"

CRecvAssembly::CRecvAssembly() {
  ClearBlock(&m_pending);
  ClearBlock(&m_rest);
  ClearBlock(&m_stream);
}

void CRecvAssembly::Reset() {
  m_iPending = 0;
  m_dwPendingSince = 0;
  ClearBlock(&m_pending);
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
    } else if (m_pending.length + count > MAX_DATA_LEN) {
      // The message cannot be held whole: it goes, as on a time-out.
      log(LOG_PLAIN, FormatText("Network Status Bad. Discard Previous Message! Message exceeds %d bytes(%d+%d).",
                                MAX_DATA_LEN, static_cast<int>(m_pending.length), static_cast<int>(count)));
      m_iPending = 0;
      m_dwPendingSince = 0;
    }
  }
  if (m_iPending == 1) {
    memcpy(m_pending.data + m_pending.length, data, count);
    m_pending.length += count;
    log(LOG_PLAIN, FormatText("OnReceive(Len=%d).", static_cast<int>(count)));
  } else {
    SetBlock(&m_pending, data, count);
  }
  memcpy(m_stream.data, m_pending.data, m_pending.length);
  m_stream.length = m_pending.length;
  int32_t msgLen = 0, headLen = 0;
  if (ParseNetHeader(kind, included, &m_pending, &m_iPending, &msgLen, &headLen, endMarker) != 0) {
    StartPending(log);
    return;
  }
  m_iPending = 0;
  m_dwPendingSince = 0;
  deliver(m_pending);
  ClearBlock(&m_pending);
  // The bytes behind the message start the next ones.
  uint32_t used = static_cast<uint32_t>(headLen) + static_cast<uint32_t>(msgLen);
  while (used < m_stream.length) {
    SetBlock(&m_rest, m_stream.data + used, m_stream.length - used);
    int32_t incomplete = 0;
    msgLen = headLen = 0;
    if (ParseNetHeader(kind, included, &m_rest, &incomplete, &msgLen, &headLen, std::string()) != 0) {
      m_pending = m_rest;
      m_dwPendingSince = 0;
      StartPending(log);
      return;
    }
    deliver(m_rest);
    uint32_t step = static_cast<uint32_t>(headLen) + static_cast<uint32_t>(msgLen);
    if (step == 0) break;
    used += step;
  }
}
