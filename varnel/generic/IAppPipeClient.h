// The hub's client side of the control application's pipes: one request out,
// the whole answer back. The named-pipe library stands behind it.
#pragma once

#include <windows.h>

#include <string>

class IAppPipeClient {
 public:
  virtual ~IAppPipeClient() = default;
  // Sends the bytes on the pipe and waits up to timeoutMs for the answer.
  // 0 when an answer arrived (in answer), nonzero when none came.
  virtual int iSendAndReceive(const char* pipeName, const std::string& request, std::string& answer,
                              DWORD timeoutMs) = 0;
  // Sends the bytes without waiting for an answer; 0 when sent.
  virtual int iSend(const char* pipeName, const std::string& request) = 0;
};
