// The server side of the WebSocket protocol (RFC 6455) between the socket
// and the server's connection: opening handshake, frames, control frames,
// fragmented text messages and the UTF-8 conversion of their text.
#pragma once

#include <string>

#include "AsyncSocketEx.h"
#include "NetHeader.h"

struct _WS_REQUEST {
  char szRequest[64];
  char szHost[64];
  char szConnection[64];
  char szPragma[512];
  char szCacheControl[128];
  char szUserAgent[1024];
  char szUpgrade[64];
  char szOrigin[1024];
  char szVersion[64];
  char szAcceptEncoding[64];
  char szAcceptLanguage[128];
  char szKey[512];
  char szExtensions[512];
};

enum {
  WS_OPCODE_CONTINUATION = 0,
  WS_OPCODE_TEXT = 1,
  WS_OPCODE_BINARY = 2,
  WS_OPCODE_CLOSE = 8,
  WS_OPCODE_PING = 9,
  WS_OPCODE_PONG = 10,
};
// Trace kind of the protocol's error lines.
#define WS_TRACE_ERROR 3

class CWebSocket : public CAsyncSocketEx {
 public:
  CWebSocket();
  ~CWebSocket() override;

  void Close() override;
  void OnClose(int error) override;
  // Called with each complete message (data, length, the block holding it).
  virtual void OnMessage(const char* data, int length, _DATA_BLOCK* block);
  // One trace line of a kind (0 plain, 1 transmit, 2 receive, other plain); the derived class writes it.
  virtual void TraceText(int kind, const std::string& text);
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void TraceKind(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

  void SetWebsocket(int on) { m_iWebsocket = on; }
  void SetUTF8Text(int on) { m_iUTF8Text = on; }
  void SetCodePage(UINT codePage) { m_uCodePage = codePage; }
  int IsWebsocketMode() const { return m_iWebsocket; }
  int IsHandshakeDone() const { return m_iHandshakeDone; }
  const _WS_REQUEST& Request() const { return m_request; }

  void ResetState();
  int ReceiveWS(const char* bytes, int count);
  int SendText(const char* data, int length);
  int ParseHandshake(const char* text, int length);
  int DoHandshake(const char* bytes, int count);
  static std::string MakeHandshakeReply(const char* key);
  static std::string MakeAcceptKey(const char* key);
  int ParseWSFrameInfo(const char* bytes, int count, _DATA_BLOCK* work, int* opcode, int* final);
  int PackWSFrameInfo(const char* payload, uint32_t length, char* buffer, uint32_t* size, int opcode);
  int HandleControl(int opcode, int final, int* moreFragments);

 protected:
  // Writes the received bytes as "[OnReceive(%d). recvLen(%d)]:[%02X%02X]%s".
  void TraceReceived(int error, const char* bytes, int count);

  int m_iMaskReceived = 0;  // 1: received bytes are masked in the trace
  int m_iWebsocket = 0;
  int m_iUTF8Text = 1;
  UINT m_uCodePage = 0;
  int m_iHandshakeDone = 0;
  _WS_REQUEST m_request;
  _DATA_BLOCK m_message;
  int m_iHeartbeatTraced = 0;
  _DATA_BLOCK m_control;
  _DATA_BLOCK m_work;
  _DATA_BLOCK m_frame;
  _DATA_BLOCK m_payload;
  CSafeCriticalSection m_csControl;
  CSafeCriticalSection m_csText;
};
