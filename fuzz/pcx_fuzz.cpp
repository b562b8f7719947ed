// The PCX decoder on any bytes: it refuses or decodes, never reading or
// writing outside its buffers; a decoded picture writes a whole bitmap.
#include <cstdint>
#include <cstdio>

#include "config/PcxPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPcxPicture picture;
  if (!picture.bDecodePcx(data, size)) return 0;
  FILE* sink = fopen("/dev/null", "wb");
  if (sink) {
    picture.bWriteBmpToFile(sink);
    fclose(sink);
  }
  return 0;
}
