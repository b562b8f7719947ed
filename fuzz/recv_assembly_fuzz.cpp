// Received bytes assembled into messages by each header kind, in reads of any
// size: every message delivered fits its block.
#include <cstdint>
#include <string>

#include "RecvAssembly.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static auto* assembly = new CRecvAssembly;
  assembly->Reset();
  const int32_t kind = data[0] % 7;
  const int32_t included = data[0] & 8 ? 1 : 0;
  const std::string end = data[0] & 16 ? std::string("\x03") : std::string();
  auto log = [](int, const std::string&) {};
  auto deliver = [](const char* message, uint32_t length) {
    if (length > MAX_DATA_LEN) __builtin_trap();
    // Every byte delivered is readable.
    volatile char sink = 0;
    for (uint32_t i = 0; i < length; ++i) sink = static_cast<char>(sink ^ message[i]);
  };
  size_t at = 1;
  while (at < size) {
    size_t n = data[at++];
    if (n == 0 || n > size - at) n = size - at;
    assembly->Feed(reinterpret_cast<const char*>(data + at), static_cast<uint32_t>(n), kind, included, end, 5000,
                   log, deliver);
    at += n;
  }
  return 0;
}
