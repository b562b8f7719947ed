// Assembly of received bytes into whole messages by their length header.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "NetHeader.h"

class CRecvAssembly {
 public:
  // kind: trace kind; text: the line.
  using LogFn = std::function<void(int kind, const std::string& text)>;
  // A complete message, header removed.
  using DeliverFn = std::function<void(_DATA_BLOCK& block)>;

  CRecvAssembly();
  // Adds the bytes of one read and delivers every message completed by them,
  // in order; the start of a further message stays pending.
  void Feed(const char* data, uint32_t count, int32_t kind, int32_t included, const std::string& endMarker,
            uint32_t timeoutMs, const LogFn& log, const DeliverFn& deliver);
  void Reset();
  int IsPending() const { return m_iPending; }

 private:
  void StartPending(const LogFn& log);

  int32_t m_iPending = 0;
  DWORD m_dwPendingSince = 0;
  _DATA_BLOCK m_pending;
  _DATA_BLOCK m_rest;
  _DATA_BLOCK m_stream;  // the parsed data, for the bytes behind a message
};

// Waits on the message event until take() hands out a message or the
// time-out has passed (an event left set by an earlier message does not end
// the wait early). take() returns 1 with a message, 0 without.
template <class Take>
int WaitForMessage(HANDLE event, DWORD timeoutMs, Take take) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs && timeoutMs != INFINITE) return take();
    WaitForSingleObject(event, timeoutMs == INFINITE ? INFINITE : timeoutMs - elapsed);
    ResetEvent(event);
    if (take()) return 1;
  }
}
