// The terminal's TCP client session to the host, and the connection thread
// that keeps it connected and assembles the received messages.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "AsyncSocketEx.h"
#include "NetHeader.h"
#include "OSSL.h"
#include "RecvAssembly.h"
#include "SessionLog.h"
#include "XThread.h"

// The window message that tells the host program of its connection.
#define WM_SOCKLINE_STATUS 9913
#define SOCKLINE_CONNECTED 1
#define SOCKLINE_CLOSED 2

struct _HOST_INFO_ {
  char szHost[256];
  int32_t iPort;
  int32_t iClientPort;
  int32_t iNetHeader;
  int32_t iHeaderIncluded;
  int32_t iConnectContinues;
  int32_t iSndRcvTimeout;
  int32_t iEnableKeepAlive;
  int32_t iKeepAliveInterval;
  int32_t iKeepAliveTimes;
  int32_t iReconnInterval;
  int32_t iRecvDataDelayTimeOut;
};

class CISockline;

class CConnectClient : public CAsyncSocketEx {
 public:
  CConnectClient();
  ~CConnectClient() override;

  void Close() override { CloseSocket(); }
  virtual void CloseSocket();
  virtual BOOL CreateSocket();
  virtual BOOL ConnectServer(int* reported);
  virtual void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void LogEx(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

  int ReadConfig(int session);
  void SetSocketOptions();
  int SendMsg(const char* data, int length, const char* traceText, int traceLength);
  // The oldest received message: 1, or 0 when none came within the time-out.
  int RecvMsg(std::string* message, DWORD timeoutMs);
  // Queued for RecvMsg once the messages of the read are all in.
  void PushMsg(const char* data, uint32_t length);
  void SetExitFlag(int value);
  int IsExit();
  int GetStatus() const { return m_iClosed; }
  void SetConfigPath(const char* path);
  void SetLogPath(const char* folder) { m_log.SetFolder(folder); }
  void SetLogName(const char* name) { m_log.SetName(name); }
  void SetLogScramble(int scramble) { m_log.SetScramble(scramble); }
  void SetNoQueue(int noQueue) { m_iNoQueue = noQueue; }
  void WriteLog(int kind, const std::string& text);

  const char* GetHost() const { return m_szHost; }
  int GetPort() const { return m_iPort; }
  const std::vector<_HOST_INFO_>& HostList() const { return m_hosts; }
  const CSessionLog& SessionLog() const { return m_log; }

 protected:
  void SwitchServer();
  // Creates the session socket bound to port, under the socket lock.
  BOOL CreateBound(UINT port);
  // Ends a connect or handshake that blocks on the connection thread (while
  // not connected), so that stopping does not wait for its time-out.
  void AbortConnect();
  // Waits up to ms, ended early when the session is stopping.
  void WaitUnlessExit(DWORD ms);

  OSSL m_ssl;
  char m_szHost[256];
  int32_t m_iPort = 0;
  int32_t m_iClientPort = 0;
  int32_t m_iNetHeader = 0;
  int32_t m_iHeaderIncluded = 0;
  int32_t m_iTraceConsole = 0;
  volatile int32_t m_iClosed = 1;
  int32_t m_iMaskLog = 1;
  int32_t m_iConnectContinues = 1000;
  int32_t m_iSndRcvTimeout = 50000;
  int32_t m_iEnableKeepAlive = 1;
  int32_t m_iKeepAliveInterval = 2000;
  int32_t m_iKeepAliveTimes = 20000;
  int32_t m_iReconnInterval = 5000;
  int32_t m_iRecvDataDelayTimeOut = 600000;
  std::string m_strEndMarker;
  int32_t m_iAutoConnectOtherServer = 0;
  std::vector<_HOST_INFO_> m_hosts;
  int32_t m_iHostIndex = 0;
  CSafeCriticalSection m_csExit;
  HANDLE m_hConnectEvent;
  int32_t m_iExit = 0;
  HANDLE m_hExitEvent;  // manual reset, set while the exit flag is set
  CMessageQueue m_queue;
  char m_szConfigPath[1024];
  CSessionLog m_log;
  CSafeCriticalSection m_csSend;
  CSafeCriticalSection m_csSocket;  // the socket is created, closed or aborted one at a time
  _DATA_BLOCK m_sendBlock;
  int32_t m_iNoQueue = 0;
};

class CConnector : public CConnectClient, public XThread {
 public:
  CConnector();
  ~CConnector() override;

  int Start(int creationFlags = 0, unsigned stackSize = 0, void* security = nullptr) override;
  void Stop();
  void OnAccept(int error) override;
  void OnClose(int error) override;
  void OnConnect(int error) override;
  void OnReceive(int error) override;
  void SetSink(CISockline* sink) { m_pSink = sink; }
  void SetNoPolling(int noPolling) { m_iNoPolling = noPolling; }

 protected:
  int Svc() override;
  void WaitDataOrConnectEvent();
  void Notify(int status);
  // A line of the read being handled, written with the read's other lines.
  void BatchLog(int kind, const std::string& text);

  CRecvAssembly m_assembly;
  CISockline* m_pSink = nullptr;
  int32_t m_iLastRead = 0;
  _DATA_BLOCK m_readBlock;
  int32_t m_iNoPolling = 0;
  CSafeCriticalSection m_csReceive;
  SLogBatch m_readLog;  // guarded by m_csReceive
};
