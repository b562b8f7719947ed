// The library's server mode: listens, accepts one peer at a time, queues its
// messages and sends the caller's.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "NetHeader.h"
#include "OSSL.h"
#include "ServerClient.h"
#include "SessionLog.h"
#include "WebSocket.h"

class CISockline;

class CServer : public CWebSocket {
  friend class CServerClient;

 public:
  CServer();
  ~CServer() override;

  void Close() override;
  void OnAccept(int error) override;
  void OnClose(int error) override;
  void TraceText(int kind, const std::string& text) override;
  virtual int CreateListenSocket();

  void SetConfigPath(const char* path);
  void ReadConfig(int session);
  int StartListen();
  void Disconnect();
  void SetSocketOptions(SOCKET s);
  int RecvData(_DATA_BLOCK* block, DWORD timeoutMs);
  int PopMessage(_DATA_BLOCK* block);
  void PushMessage(const _DATA_BLOCK* block);
  int SendData(const char* data, int length, const char* traceText, int traceLength);
  int GetStatus() const { return m_iStatus; }
  void SetListener(CISockline* listener);
  int SetRecvDataType(int type);
  void SetLogScramble(int scramble) { m_log.SetScramble(scramble); }
  void SetLogName(const char* name) { m_log.SetName(name); }
  void SetLogPath(const char* folder) { m_log.SetFolder(folder); }
  void WriteLog(int kind, const std::string& text);

  int GetPort() const { return m_iPort; }
  CServerClient& Connection() { return m_client; }
  const CSessionLog& SessionLog() const { return m_log; }

 private:
  int32_t m_iMaskLog = 1;
  CServerClient m_client;
  std::string m_strAllowedPeer;
  int32_t m_iPort = 0;
  int32_t m_iNetHeader = 0;
  int32_t m_iHeaderIncluded = 0;
  int32_t m_iTraceConsole = 0;
  volatile int32_t m_iStatus = 1;
  int32_t m_iAssemblyTimeout = 600000;
  int32_t m_iListening = 0;
  char m_szConfigPath[1024];
  CSessionLog m_log;
  std::deque<std::unique_ptr<_DATA_BLOCK>> m_queue;
  HANDLE m_hMessageEvent;
  CSafeCriticalSection m_csQueue;
  CISockline* m_pListener = nullptr;
  int32_t m_iRecvDataType = 0;
  int32_t m_iSndRcvTimeout = 50000;
  int32_t m_iEnableKeepAlive = 1;
  int32_t m_iKeepAliveInterval = 2000;
  int32_t m_iKeepAliveTimes = 20000;
  OSSL m_ssl;
};
