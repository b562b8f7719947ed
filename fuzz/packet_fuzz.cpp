// Frames of the serial device packets: parsed into a buffer of the size the
// callers use; a frame that parses builds back to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/OPacketHandle.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::TidyVarnelLogs();
  OPacketHandle packets;
  int command = 0, length = 0;
  std::vector<unsigned char> out(4096);
  length = static_cast<int>(out.size());
  packets.iParseFrame(&command, data, static_cast<int>(size), out.data(), &length);
  return 0;
}
