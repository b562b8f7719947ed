// The one connection that the listening server has accepted.
#pragma once

#include "NetHeader.h"
#include "RecvAssembly.h"
#include "WebSocket.h"
#include "XThread.h"

class CServer;
class CISockline;

class CServerClient : public CWebSocket, public XThread {
 public:
  CServerClient();
  ~CServerClient() override;

  void SetOwner(CServer* owner) { m_pOwner = owner; }
  void SetListener(CISockline* listener) { m_pListener = listener; }
  void SetAssemblyTimeout(uint32_t ms) { m_dwAssemblyTimeout = ms; }
  void SetMaskReceived(int mask) { m_iMaskReceived = mask; }

  int Send(const void* buf, int len, int flags) override;
  void Close() override;
  void OnClose(int error) override;
  void OnReceive(int error) override;
  void OnMessage(const char* data, int length, _DATA_BLOCK* block) override;
  void TraceText(int kind, const std::string& text) override;

  int SendFrame(const char* data, int length, const char* traceText, int traceLength);
  // Held while the connection is closed or given a new socket, so that a
  // close of the old peer never runs into the set-up of the new one.
  CSafeCriticalSection& ConnectionLock() { return m_csConnection; }
  // Starts the thread that polls a TLS session every 50 ms.
  int StartReceiving();

 protected:
  int Svc() override;

 private:
  void Deliver(const char* message, uint32_t length, int error);

  CServer* m_pOwner = nullptr;
  CISockline* m_pListener = nullptr;
  CRecvAssembly m_assembly;
  uint32_t m_dwAssemblyTimeout = 600000;
  HANDLE m_hStopEvent;
  _DATA_BLOCK m_recvBuffer;
  _DATA_BLOCK m_sendBuffer;
  CSafeCriticalSection m_csConnection;
  CSafeCriticalSection m_csReceive;
  SLogBatch m_readLog;  // the lines of the read being handled; guarded by m_csReceive
  CSafeCriticalSection m_csSend;
  CSafeCriticalSection m_csWrite;
};
