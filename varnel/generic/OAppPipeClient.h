// The hub's client pipes to the maker's control application: the common
// data, journal data, device event and status senders.
#pragma once

#include "CIConduix.h"
#include "generic/IAppPipeClient.h"

class OAppPipeClient : public IAppPipeClient {
 public:
  int iSendAndReceive(const char* pipeName, const std::string& request, std::string& answer, DWORD timeoutMs) override;
  int iSend(const char* pipeName, const std::string& request) override;

  CIConduix m_oCommonData;
  CIConduix m_oLogEJ;
  CIConduix m_oDeviceEvent;
  CIConduix m_oSendStatus;
  CIConduix m_oEppEvent;

 private:
  CIConduix& oFor(const char* pipeName);
};

extern OAppPipeClient g_oAppPipeClient;
