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
  // The oldest received message: 1, or 0 when none came within the time-out.
  int RecvData(std::string* message, DWORD timeoutMs);
  // Queued for RecvData once PublishMessages is called (after each read).
  void PushMessage(const char* data, uint32_t length);
  void PublishMessages() { m_queue.Publish(); }
  int SendData(const char* data, int length, const char* traceText, int traceLength);
  int GetStatus() const { return m_iStatus; }
  void SetListener(CISockline* listener);
  int SetRecvDataType(int type);
  void SetLogScramble(int scramble) { m_log.SetScramble(scramble); }
  void SetLogName(const char* name) { m_log.SetName(name); }
  void SetLogPath(const char* folder) { m_log.SetFolder(folder); }
  void WriteLog(int kind, const std::string& text);
  // Lines of a read of the connection, written together by FlushLog (at
  // once when the console is on).
  void BatchLog(SLogBatch& batch, int kind, const std::string& text);
  void BatchReceived(SLogBatch& batch, const char* message, uint32_t length, int mask);
  void FlushLog(SLogBatch& batch) { m_log.Flush(batch); }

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
  CMessageQueue m_queue;
  CISockline* m_pListener = nullptr;
  int32_t m_iRecvDataType = 0;
  int32_t m_iSndRcvTimeout = 50000;
  int32_t m_iEnableKeepAlive = 1;
  int32_t m_iKeepAliveInterval = 2000;
  int32_t m_iKeepAliveTimes = 20000;
  OSSL m_ssl;
};
