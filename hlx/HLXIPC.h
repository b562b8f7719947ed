// The pipe server on which the control application asks the host link
// program: transaction requests, raw data for the host, the terminal state
// message, injected host messages and communication log texts.
#pragma once

#include <CIConduix.h>

#include <mutex>
#include <vector>

#include "HLXDefs.h"

#define HLX_APP_REQUEST_SIZE 8515

class CHLXIPC : public CIConduix {
 public:
  CHLXIPC();
  ~CHLXIPC() override;
  void OnReceive(const unsigned char* data, DWORD length, ULONG_PTR context) override;

  // The transaction request record of the control application's request record.
  static void ConvertAppRequest(const unsigned char* app, unsigned char* request);
  // The program whose requests are taken ([ControlApp] Program of hlx.ini).
  static bool RequesterAllowed(const char* program);

 private:
  void Answer(const std::vector<char>& frame);
  std::mutex m_lock;  // one request at a time over the buffers
  std::vector<char> m_frame;
};

#define HLX_APP_REPLY_SIZE 569999

// The one pipe server of the process.
CHLXIPC& HlxIpcServer();
