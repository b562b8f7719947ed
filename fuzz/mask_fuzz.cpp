// Track data, card numbers and other sensitive texts masked for the logs.
#include <cstdint>
#include <string>

#include "base/MaskSensitiveInfo.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::TidyVarnelLogs();
  if (size < 1) return 0;
  // The first byte picks the track and class below; the rest is the text.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CMaskSensitiveInfo* mask = CMaskSensitiveInfo::GetInstance();
  std::string name;
  mask->strMaskTrackData(text.c_str(), '*');
  // Track 0 to 7 here and class 0 to 15 below, both from the same byte.
  mask->strMaskTrack(data[0] % 8, text.c_str(), &name, '*');
  mask->strMaskByClass(text.c_str(), data[0] % 16, 0, '*');
  std::vector<unsigned char> bytes;
  // Two hex digits make one byte, so a 7-character text asks for 3 bytes.
  CMaskSensitiveInfo::HexDecode(text, bytes, static_cast<int>(text.size() / 2));
  std::string plain;
  mask->strDecryptValue(text, plain);
  return 0;
}
