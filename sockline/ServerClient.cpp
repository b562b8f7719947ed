// Server-side connection: receive assembly, framed sends, TLS polling.
#include "ServerClient.h"

#include <cstring>

#include "ISockline.h"
#include "Server.h"
#include "SessionLog.h"

CServerClient::CServerClient() : XThread(0) {
  m_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ClearBlock(&m_recvBuffer);
  ClearBlock(&m_sendBuffer);
}

CServerClient::~CServerClient() {
  DestroyHelper();
  Close();
  XThread::Stop(5000);
  CloseHandle(m_hStopEvent);
}

void CServerClient::TraceText(int kind, const std::string& text) {
  if (m_pOwner != nullptr) m_pOwner->WriteLog(kind, text);
}

// Every socket write of this connection goes through here under m_csWrite, so handshake replies,
// control frames and framed sends never interleave. With TLS on, the owner's SSL session sends the
// bytes and flags is not passed on.
int CServerClient::Send(const void* buf, int len, int flags) {
  CSafeLock lock(m_csWrite);
  if (m_pOwner != nullptr && m_pOwner->m_ssl.IsUseSSL())
    return m_pOwner->m_ssl.iSSLSend(static_cast<const char*>(buf), len);
  return CWebSocket::Send(buf, len, flags);
}

// Close leaves the stop event signalled; without the reset the new Svc loop would see it at once
// and end before polling anything.
int CServerClient::StartReceiving() {
  ResetEvent(m_hStopEvent);
  return Start(0, 0, nullptr);
}

// Only connect and close are selected asynchronously; reads come from the loop, which calls
// OnReceive every 50 ms until the stop event is set.
int CServerClient::Svc() {
  BOOL selected = AsyncSelect(FD_CONNECT | FD_CLOSE);
  Trace("CServerClient Svc  AsyncSelect(%03d)", selected ? 0 : WSAGetLastError());
  while (WaitForSingleObject(m_hStopEvent, 50) != WAIT_OBJECT_0) OnReceive(0);
  return 0;
}

void CServerClient::Close() {
  CSafeLock connection(m_csConnection);
  // The receiving thread ends also when the socket has gone already.
  SetEvent(m_hStopEvent);
  // A Close that runs on the receiving thread itself, such as one reached from OnReceive, must not
  // wait for that thread to stop, since it would wait on itself.
  if (GetThreadHandle() != nullptr && GetCurrentThreadId() != GetThreadId()) XThread::Stop(5000);
  if (m_hSocket == INVALID_SOCKET) return;
  // Taking the receive lock waits for a running OnReceive to return, so the assembly is never
  // reset or the socket closed under a read.
  CSafeLock lock(m_csReceive);  // a running OnReceive has returned
  m_assembly.Reset();
  shutdown(m_hSocket, SD_SEND);
  CWebSocket::Close();
}

void CServerClient::OnClose(int error) {
  CSafeLock connection(m_csConnection);
  // A close of a peer that a newer one has replaced meanwhile.
  if (m_hSocket == INVALID_SOCKET || m_hSocket != m_hNotified) return;
  Trace("OnClose(%03d):(%03d):", error, WSAGetLastError());
  SetEvent(m_hStopEvent);
  {
    CSafeLock lock(m_csReceive);
    m_assembly.Reset();
  }
  if (m_pOwner != nullptr) m_pOwner->m_iStatus = 1;
  Close();
}

// The line of the message goes into the read's batch first. With a listener, the batch is flushed
// before the listener is called. A zero-length message still reaches the listener but is not
// pushed to the owner's queue.
void CServerClient::Deliver(const char* message, uint32_t length, int error) {
  m_pOwner->BatchReceived(m_readLog, message, length, m_iMaskReceived);
  if (m_pListener != nullptr) {
    m_pOwner->FlushLog(m_readLog);  // the listener sees a message after its line
    m_pListener->OnReceive(message, static_cast<int>(length), error);
  }
  if (length == 0) return;
  m_pOwner->PushMessage(message, length);
}

void CServerClient::OnReceive(int error) {
  CSafeLock lock(m_csReceive);
  if (m_hSocket == INVALID_SOCKET) return;
  // The length is cleared first, so a failed read leaves no stale length from the previous one.
  m_recvBuffer.length = 0;
  bool tls = m_pOwner != nullptr && m_pOwner->m_ssl.IsUseSSL();
  int n = tls ? m_pOwner->m_ssl.iSSLReceive(m_recvBuffer.data, MAX_RECV_LEN)
              : Receive(m_recvBuffer.data, MAX_RECV_LEN, 0);
  if (n <= 0) {
    Trace("OnReceive(%d). recvLen(%d), lastError(%d).", error, n, WSAGetLastError());
    return;
  }
  // In WebSocket mode the raw bytes are not traced here; ReceiveWS traces them itself when a read
  // is a handshake or a frame it cannot parse.
  if (!IsWebsocketMode()) TraceReceived(error, m_recvBuffer.data, n);
  m_recvBuffer.length = static_cast<uint32_t>(n);
  // ReceiveWS returns nonzero when it has consumed the read as a handshake or a frame; otherwise
  // the bytes go through the header-based assembly.
  if (ReceiveWS(m_recvBuffer.data, n)) return;
  if (m_pOwner == nullptr) return;
  // Every message of the read is delivered, also those behind the first;
  // their lines go to the file together, before RecvData can take them.
  m_assembly.Feed(
      m_recvBuffer.data, m_recvBuffer.length, m_pOwner->m_iNetHeader, m_pOwner->m_iHeaderIncluded, std::string(),
      m_dwAssemblyTimeout, [this](int kind, const std::string& text) { m_pOwner->BatchLog(m_readLog, kind, text); },
      [this, error](const char* message, uint32_t length) { Deliver(message, length, error); });
  // The batch is flushed before PublishMessages, so each message's line is in the file before the
  // message is handed on.
  m_pOwner->FlushLog(m_readLog);
  m_pOwner->PublishMessages();
}

// Called by ReceiveWS with a complete text message, already converted from UTF-8 when that option
// is on.
void CServerClient::OnMessage(const char* data, int length, _DATA_BLOCK* block) {
  if (m_pListener != nullptr) m_pListener->OnReceive(data, length, 0);
  if (block->length != 0 && m_pOwner != nullptr) {
    m_pOwner->PushMessage(block->data, block->length);
    m_pOwner->PublishMessages();
  }
}

int CServerClient::SendFrame(const char* data, int length, const char* traceText, int traceLength) {
  if (data == nullptr || m_pOwner == nullptr) return -1;
  CSafeLock lock(m_csSend);
  int32_t kind = m_pOwner->m_iNetHeader, included = m_pOwner->m_iHeaderIncluded;
  // A length that the owner's header kind cannot describe is refused before anything is framed or
  // sent.
  if (length < 0 || static_cast<uint32_t>(length) > MaxFramedMessage(kind, included)) {
    Trace("SendFrame refused: %d bytes do not fit header kind %d (at most %u).", length, kind,
          MaxFramedMessage(kind, included));
    return -1;
  }
  FrameInto(&m_sendBuffer, kind, included, data, static_cast<uint32_t>(length));
  // In WebSocket mode the unframed data goes out as a text frame. m_sendBuffer is still filled,
  // because its first two bytes appear in the trace line.
  int result = IsWebsocketMode() ? SendText(data, length)
                                 : Send(m_sendBuffer.data, static_cast<int>(m_sendBuffer.length), 0);
  // The error code is read straight after the send, before the masking and tracing calls below can
  // change it.
  int lastError = WSAGetLastError();
  int mask = m_pOwner->m_iMaskLog;
  TraceKind(LOG_TRANSMIT, "%s",
            SendTraceText(m_sendBuffer.data, length, result, lastError, traceText, traceLength, mask,
                          MaskedCopy(data, static_cast<size_t>(length), mask).c_str())
                .c_str());
  return result;
}
