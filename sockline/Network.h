// The network object behind ONetworkItf: one client session or one server,
// chosen by NetWork.ini [network] tcpipmode.
#pragma once

#include "ConnectClient.h"
#include "NetHeader.h"
#include "NetworkItf.h"
#include "Server.h"

class ONetwork : public ONetworkItf {
 public:
  ONetwork();
  // With the configuration file given instead of the one beside the executable.
  explicit ONetwork(const char* configPath);
  virtual ~ONetwork();

  int32_t StartService(int32_t unused, int32_t session) override;
  int32_t StopService(int32_t unused1, int32_t unused2) override;
  int32_t SendData(int32_t unused1, int32_t unused2, int32_t unused3, const char* data, int32_t length,
                   int32_t unused4) override;
  int32_t RecvData(int32_t unused1, int32_t unused2, int32_t unused3, char* buffer, int32_t* length,
                   int32_t timeoutMs) override;
  int32_t GetNetworkStatus(int32_t unused1, int32_t unused2) override;
  int32_t ExecuteCMD(const char* text, const char* logFolder, const char* commands, int32_t unused) override;
  void vReserved1() override {}
  void vReserved2(int32_t) override {}
  void Release() override { delete this; }

  int32_t Mode() const { return m_iMode; }
  CConnector& Client() { return m_client; }
  CServer& Server() { return m_server; }

 private:
  void Init(const char* configPath);
  void ApplyCommands(const char* commands);

  int32_t m_iMode = 0;
  CConnector m_client;
  CServer m_server;
  char m_szConfigPath[1024];
  std::string m_recvMessage;
};
