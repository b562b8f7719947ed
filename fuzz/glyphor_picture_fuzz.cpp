// The picture converter's readers on any bytes: each refuses or reads a
// picture within the size limits whose pixels fill their buffer, never
// reading or writing outside the input or that buffer.
#include <cstdint>

#include "Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glyphor::Picture p;
  if (!glyphor::Decode(data, size, p)) return 0;
  if (p.width == 0 || p.height == 0 || p.width > glyphor::kMaxSide || p.height > glyphor::kMaxSide ||
      static_cast<size_t>(p.width) * p.height > glyphor::kMaxPixels ||
      p.rgba.size() != static_cast<size_t>(p.width) * p.height * 4)
    __builtin_trap();
  const glyphor::Picture small = glyphor::Scale(p, 3, 2);
  if (small.rgba.size() != 3 * 2 * 4) __builtin_trap();
  return 0;
}
