// WebSocket server side: handshake, frames and text messages.
#include "WebSocket.h"

#include <openssl/evp.h>

#include <cstdarg>
#include <cstring>

#include "SHA1.h"
#include "SessionLog.h"
#include "StringConvert.h"
#include "XStringTools.h"

namespace {

const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Copies at most size-1 bytes and always terminates, so a long header value is cut to fit its
// field; size must be at least 1.
void CopyField(char* field, size_t size, const std::string& value) {
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  memcpy(field, value.data(), n);
  field[n] = 0;
}

}  // namespace

CWebSocket::CWebSocket() {
  memset(&m_request, 0, sizeof(m_request));
  ClearBlock(&m_message);
  ClearBlock(&m_control);
  ClearBlock(&m_work);
  ClearBlock(&m_frame);
  ClearBlock(&m_payload);
}

CWebSocket::~CWebSocket() = default;

// Resetting the state after closing makes a later connection on this object start again with a
// handshake.
void CWebSocket::Close() {
  CAsyncSocketEx::Close();
  ResetState();
}

void CWebSocket::OnClose(int error) {
  CAsyncSocketEx::OnClose(error);
  ResetState();
}

void CWebSocket::OnMessage(const char*, int, _DATA_BLOCK*) {}

void CWebSocket::TraceText(int, const std::string&) {}

// The text is formatted and then passed to the virtual TraceText. Here that does nothing; a
// derived class decides where the trace goes.
void CWebSocket::Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  TraceText(LOG_PLAIN, text);
}

void CWebSocket::TraceKind(int kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  TraceText(kind, text);
}

void CWebSocket::TraceReceived(int error, const char* bytes, int count) {
  TraceText(LOG_PLAIN, ReceivedTraceText(error, bytes, count, m_iMaskReceived));
}

// The handshake flag, the parsed request, any partly built message and the once-only heartbeat
// trace all start over for the next peer.
void CWebSocket::ResetState() {
  m_iHandshakeDone = 0;
  memset(&m_request, 0, sizeof(m_request));
  ClearBlock(&m_message);
  m_iHeartbeatTraced = 0;
}

int CWebSocket::ReceiveWS(const char* bytes, int count) {
  // 0 tells the caller the bytes were not taken, so a socket that is not in WebSocket mode handles
  // them itself.
  if (!m_iWebsocket) return 0;
  if (!m_iHandshakeDone) {
    TraceReceived(0, bytes, count);
    // The first read after connecting is the HTTP upgrade request. A failed parse returns 0, so
    // the caller goes on with those bytes.
    return DoHandshake(bytes, count);
  }
  ClearBlock(&m_work);
  int opcode = 0, final = 0;
  if (!ParseWSFrameInfo(bytes, count, &m_work, &opcode, &final)) {
    TraceReceived(0, bytes, count);
    return 1;
  }
  int more = 0;
  // Answers close, ping and unknown opcodes at once. For text and continuation frames it only sets
  // more from the FIN bit.
  HandleControl(opcode, final, &more);
  if (opcode == WS_OPCODE_TEXT || opcode == WS_OPCODE_CONTINUATION) {
    // The fragments of one message are limited together to MAX_DATA_LEN. A message that would pass
    // that limit is dropped whole, including the fragments already gathered.
    if (m_message.length + m_work.length > MAX_DATA_LEN) {
      TraceKind(WS_TRACE_ERROR, "OnReceive(Len=%d). Message exceeds %d bytes, dropped.\r\n",
                static_cast<int>(m_message.length + m_work.length), MAX_DATA_LEN);
      ClearBlock(&m_message);
      ClearBlock(&m_work);
      return 1;
    }
    memcpy(m_message.data + m_message.length, m_work.data, m_work.length);
    m_message.length += m_work.length;
    if (more) {
      int len = static_cast<int>(m_work.length);
      ClearBlock(&m_work);
      Trace("OnReceive(Len=%d). bCombineData", len);
      return 1;
    }
  } else if (m_message.length > 0) {
    ClearBlock(&m_work);
    return 1;
  }
  // The message is complete.
  m_work = m_message;
  ClearBlock(&m_message);
  if (m_iUTF8Text && m_work.length > 0) {
    // The text stops at its first zero byte, and the converted result is cut to MAX_DATA_LEN.
    std::string text = Utf8ToCodePage(std::string(m_work.data, strnlen(m_work.data, m_work.length)), m_uCodePage);
    SetBlock(&m_work, text.data(), static_cast<uint32_t>(text.size() < MAX_DATA_LEN ? text.size() : MAX_DATA_LEN));
  }
  if (m_work.length > 0) {
    TraceText(LOG_RECEIVE, ReceivedMessageTrace(m_work.data, m_work.length, m_iMaskReceived));
    OnMessage(m_work.data, static_cast<int>(m_work.length), &m_work);
  } else if (!m_iHeartbeatTraced) {
    m_iHeartbeatTraced = 1;
    Trace("StartHeartbeat(PING_FRAME(9),PONG_FRAME(10)) iOpcode(%d)...", opcode);
    TraceReceived(0, bytes, count);
  }
  ClearBlock(&m_work);
  return 1;
}

int CWebSocket::DoHandshake(const char* bytes, int count) {
  if (!m_iWebsocket || !ParseHandshake(bytes, count)) return 0;
  std::string reply = MakeHandshakeReply(m_request.szKey);
  int sent = Send(reply.data(), static_cast<int>(reply.size()), 0);
  TraceKind(LOG_TRANSMIT, "[SLen:%d|RLen:%d]%s\r\n", static_cast<int>(reply.size()), sent, reply.c_str());
  ClearBlock(&m_message);
  // The result is 1 only when ParseHandshake found a Sec-WebSocket-Key; the reply is sent before
  // this returns.
  return m_iHandshakeDone;
}

int CWebSocket::ParseHandshake(const char* text, int length) {
  memset(&m_request, 0, sizeof(m_request));
  m_iHandshakeDone = 0;
  XStringTools request(text ? std::string(text, strnlen(text, length < 0 ? 0 : static_cast<size_t>(length)))
                            : std::string());
  // Anything that does not begin with "GET " is rejected before any header is read.
  if (request.size() < 4 || request.compare(0, 4, "GET ") != 0) {
    TraceKind(WS_TRACE_ERROR, "Parse Websocket Handshake Eroor .\r\n%s", request.c_str());
    return 0;
  }
  // All line ends become "\n", so the loop below splits on one character whether the peer sent
  // CRLF or bare CR.
  request.Replace("\r\n", "\n");
  request.Replace("\r", "\n");
  struct Header {
    const char* name;
    char* field;
    size_t size;
  };
  const Header headers[] = {
      {"Host", m_request.szHost, sizeof(m_request.szHost)},
      {"Connection", m_request.szConnection, sizeof(m_request.szConnection)},
      {"Pragma", m_request.szPragma, sizeof(m_request.szPragma)},
      {"Cache-Control", m_request.szCacheControl, sizeof(m_request.szCacheControl)},
      {"User-Agent", m_request.szUserAgent, sizeof(m_request.szUserAgent)},
      {"Upgrade", m_request.szUpgrade, sizeof(m_request.szUpgrade)},
      {"Origin", m_request.szOrigin, sizeof(m_request.szOrigin)},
      {"Sec-WebSocket-Version", m_request.szVersion, sizeof(m_request.szVersion)},
      {"Accept-Encoding", m_request.szAcceptEncoding, sizeof(m_request.szAcceptEncoding)},
      {"Accept-Language", m_request.szAcceptLanguage, sizeof(m_request.szAcceptLanguage)},
      {"Sec-WebSocket-Key", m_request.szKey, sizeof(m_request.szKey)},
      {"Sec-Websocket-Extensions", m_request.szExtensions, sizeof(m_request.szExtensions)},
  };
  size_t pos = 0;
  // Only lines ended by a line break are read. An unfinished last line is not parsed, and it is
  // what the missing-key trace shows.
  for (size_t end; (end = request.find('\n', pos)) != std::string::npos; pos = end + 1) {
    std::string line = request.substr(pos, end - pos);
    if (line.compare(0, 4, "GET ") == 0) {
      CopyField(m_request.szRequest, sizeof(m_request.szRequest), line);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    XStringTools value(line.substr(colon + 1));
    for (const Header& h : headers) {
      // Header names must match exactly, case included. Values keep what follows the colon: "Host:
      // a" stores " a". Only the key is trimmed, because it is hashed byte for byte.
      if (name != h.name) continue;
      if (h.field == m_request.szKey) value.Trim(" \t\r\n");
      CopyField(h.field, h.size, value);
      break;
    }
  }
  if (m_request.szKey[0] != 0) {
    m_iHandshakeDone = 1;
    return 1;
  }
  TraceKind(WS_TRACE_ERROR, "Parse Websocket Handshake Eroor Miss Sec-WebSocket-Key.\r\n%s", request.c_str() + pos);
  return 0;
}

std::string CWebSocket::MakeHandshakeReply(const char* key) {
  std::string reply = "HTTP/1.1 101 Web Socket Protocol Handshake\r\n";
  reply += "Upgrade: websocket\r\n";
  reply += "Connection: Upgrade\r\n";
  reply += "Sec-WebSocket-Accept: " + MakeAcceptKey(key) + "\r\n";
  reply += "\r\n";
  return reply;
}

// The accept value is the base64 of the SHA-1 of the client's key followed by the fixed WebSocket
// constant, as the WebSocket handshake requires.
std::string CWebSocket::MakeAcceptKey(const char* key) {
  SHA1 sha;
  sha.Append(key);
  sha.Append(kGuid);
  unsigned char digest[20];
  if (!sha.Finish(digest)) return std::string();
  unsigned char encoded[32];
  // 20 digest bytes make 7 base64 groups of 4, which is 28 characters plus a terminator, so 32
  // bytes are enough.
  int n = EVP_EncodeBlock(encoded, digest, sizeof(digest));
  return std::string(reinterpret_cast<char*>(encoded), n > 0 ? static_cast<size_t>(n) : 0);
}

int CWebSocket::ParseWSFrameInfo(const char* bytes, int count, _DATA_BLOCK* work, int* opcode, int* final) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  if (bytes == nullptr || count < 2) {
    TraceKind(WS_TRACE_ERROR, "ParseWSFrameInfo Error. nBufLen=%d, iPos=%d, iPayloadLength=%d.\r\n", count, 0, 0);
    return 0;
  }
  // Any reserved bit set rejects the frame, since no extension is handled here.
  if (p[0] & 0x70) {
    TraceKind(WS_TRACE_ERROR, "ParseWSFrameInfo Resver Must Be 0.\r\n    lpBuf[0]&0x70=%d", p[0] & 0x70);
    return 0;
  }
  *final = (p[0] & 0x80) ? 1 : 0;
  *opcode = p[0] & 0x0F;
  bool masked = (p[1] & 0x80) != 0;
  uint64_t payload = p[1] & 0x7F;
  uint64_t pos = 2;
  uint64_t have = static_cast<uint64_t>(count);
  // Length 126 means a 16-bit length follows in bytes 2 and 3, and 127 means a 64-bit length in
  // bytes 2 to 9. pos moves past that field either way, so a short read fails the check below.
  if (payload == 126) {
    if (have >= pos + 2) payload = (static_cast<uint64_t>(p[2]) << 8) | p[3];
    pos += 2;
  } else if (payload == 127) {
    if (have >= pos + 8) {
      payload = 0;
      for (int i = 0; i < 8; ++i) payload = (payload << 8) | p[2 + i];
    }
    pos += 8;
  }
  const unsigned char* key = p + pos;
  if (masked) pos += 4;
  // For example, 0x81 0x85 with a 4-byte key and 5 payload bytes gives final 1, opcode 1, masked,
  // payload 5 and pos 6, so it needs at least 11 bytes.
  if (have < pos || have - pos < payload) {
    TraceKind(WS_TRACE_ERROR, "ParseWSFrameInfo Error. nBufLen=%d, iPos=%d, iPayloadLength=%d.\r\n", count,
              static_cast<int>(pos), static_cast<int>(payload));
    return 0;
  }
  uint32_t n = payload > MAX_DATA_LEN ? MAX_DATA_LEN : static_cast<uint32_t>(payload);
  // A masked payload is decoded by XOR with key byte i%4; at most MAX_DATA_LEN bytes are kept.
  for (uint32_t i = 0; i < n; ++i) work->data[i] = static_cast<char>(masked ? p[pos + i] ^ key[i % 4] : p[pos + i]);
  work->length = n;
  return 1;
}

int CWebSocket::PackWSFrameInfo(const char* payload, uint32_t length, char* buffer, uint32_t* size, int opcode) {
  // With at most 32767 bytes, the length always fits the 2-byte extended form, so the 8-byte form
  // is never written.
  if (length > 32767) {
    TraceKind(WS_TRACE_ERROR, "PackWSFrameInfo Error. ulMsgLen=%d. Exceed Max\r\n", static_cast<int>(length));
    *size = 0;
    return 0;
  }
  if (buffer == nullptr || *size < 8) {
    TraceKind(WS_TRACE_ERROR, "PackWSFrameInfo Error. iBufLen=%d. Exceed Min.\r\n", static_cast<int>(*size));
    *size = 0;
    return 0;
  }
  uint32_t capacity = *size;
  unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
  // The FIN bit is always set, so every frame sent here is a complete, unfragmented one. Server
  // frames carry no mask.
  out[0] = static_cast<unsigned char>(0x80 | (opcode & 0x0F));
  uint32_t head = 2;
  // For example, a length of 200 gives byte 1 = 126, bytes 2-3 = 0x00 0xC8, and a 4-byte header; a
  // length of 100 fits in byte 1 alone.
  if (length < 126) {
    out[1] = static_cast<unsigned char>(length);
  } else {
    out[1] = 126;
    out[2] = static_cast<unsigned char>(length >> 8);
    out[3] = static_cast<unsigned char>(length);
    head = 4;
  }
  // A frame with no payload, such as the close reply, is just its header.
  if (length == 0 || payload == nullptr) {
    *size = head;
    return 1;
  }
  if (capacity > head + length) {
    memcpy(buffer + head, payload, length);
    *size = head + length;
  } else {
    memcpy(buffer + head, payload, capacity - head);
    TraceKind(WS_TRACE_ERROR, "PackWSFrameInfo Error. iBufLen=%d. Exceed ulHeadLen(%d)+ulMsgLen(%d)\r\n",
              static_cast<int>(capacity), static_cast<int>(head), static_cast<int>(length));
  }
  return 1;
}

int CWebSocket::HandleControl(int opcode, int final, int* moreFragments) {
  int answer = -1;
  const char* payload = nullptr;
  uint32_t length = 0;
  switch (opcode) {
    // A close is answered with an empty close frame. A ping is answered with a pong that echoes
    // its payload. A pong gets no answer.
    case WS_OPCODE_CLOSE:
      answer = WS_OPCODE_CLOSE;
      break;
    case WS_OPCODE_PING:
      answer = WS_OPCODE_PONG;
      payload = m_work.data;
      length = m_work.length;
      break;
    case WS_OPCODE_PONG:
      break;
    case WS_OPCODE_CONTINUATION:
    case WS_OPCODE_TEXT:
      *moreFragments = final ? 0 : 1;
      break;
    // Any other opcode, binary included, is answered with a close frame.
    default:
      answer = WS_OPCODE_CLOSE;
      break;
  }
  if (answer >= 0) {
    // m_csControl guards m_control, the buffer of the reply frame.
    CSafeLock lock(m_csControl);
    ClearBlock(&m_control);
    uint32_t size = sizeof(m_control.data);
    if (PackWSFrameInfo(payload, length, m_control.data, &size, answer)) {
      m_control.length = size;
      Send(m_control.data, static_cast<int>(size), 0);
    }
  }
  return 1;
}

int CWebSocket::SendText(const char* data, int length) {
  // m_csText guards m_frame and m_payload, so concurrent text sends never build into the same
  // buffers.
  CSafeLock lock(m_csText);
  ClearBlock(&m_frame);
  ClearBlock(&m_payload);
  // A null or negative input sends nothing and returns 0, which the caller cannot tell apart from
  // an empty send.
  if (data == nullptr || length < 0) return 0;
  if (m_iUTF8Text) {
    // The text ends at the given length (or a NUL before it).
    std::string utf8 = CodePageToUtf8(std::string(data, strnlen(data, static_cast<size_t>(length))), m_uCodePage);
    if (!SetBlock(&m_payload, utf8.data(), static_cast<uint32_t>(utf8.size()))) return 0;
  } else if (!SetBlock(&m_payload, data, static_cast<uint32_t>(length))) {
    return 0;
  }
  uint32_t size = sizeof(m_frame.data);
  // A payload over 32767 bytes fails here, so nothing is sent and 0 is returned.
  if (!PackWSFrameInfo(m_payload.data, m_payload.length, m_frame.data, &size, WS_OPCODE_TEXT)) return 0;
  m_frame.length = size;
  return Send(m_frame.data, static_cast<int>(size), 0);
}
