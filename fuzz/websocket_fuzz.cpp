// The WebSocket server side on any bytes from the peer: the opening
// handshake, then frames in reads of any size. Sends go nowhere.
#include <cstdint>
#include <string>

#include "WebSocket.h"

namespace {

class Peer : public CWebSocket {
 public:
  int Send(const void*, int len, int) override { return len; }
  void OnMessage(const char*, int length, _DATA_BLOCK* block) override {
    if (length < 0 || (block && block->length > MAX_DATA_LEN)) __builtin_trap();
  }
  void TraceText(int, const std::string&) override {}
};

const char kHandshake[] =
    "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static auto* peer = new Peer;
  peer->ResetState();
  peer->SetWebsocket(1);
  peer->SetUTF8Text(data[0] & 2);
  if (data[0] & 1) peer->ReceiveWS(kHandshake, sizeof kHandshake - 1);
  // The rest in reads: each read's length is its first byte.
  size_t at = 1;
  while (at < size) {
    size_t n = data[at++];
    if (n == 0 || n > size - at) n = size - at;
    peer->ReceiveWS(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
    at += n;
  }
  return 0;
}
