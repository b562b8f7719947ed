// Assembly of received bytes into whole messages by their length header.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "NetHeader.h"
#include "XThread.h"

class CRecvAssembly {
 public:
  // kind: trace kind; text: the line.
  using LogFn = std::function<void(int kind, const std::string& text)>;
  // A complete message, header removed; the bytes are valid during the call.
  using DeliverFn = std::function<void(const char* data, uint32_t length)>;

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

  // Queues a message; the waiting caller sees it after Publish (so that the
  // messages of one read wake it once).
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
  bool m_bUnpublished = false;  // guarded by m_cs
};
