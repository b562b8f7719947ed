/*
 * Reads a packed bitmap's header fields as little-endian numbers and turns its pixels into a
 * one-byte-per-dot black-and-white bitmap. GetColorCount and GetPaletteBytes size the colour table
 * from the header. CreateDeviceBitmap checks the header and block sizes, then passes each pixel
 * through the colour table (or its own blue, green and red bytes at 24 and 32 bits) and a
 * brightness threshold, turning bottom-up rows so row 0 of the result is the top.
 */
#include "print/RptrBmpMode/CDibImage.h"

#include <cstring>

namespace {

// The top byte is cast before shifting so it cannot shift into the sign bit of int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t kInfoHeaderSize = 40;

}  // namespace

CDibImage::~CDibImage() = default;

uint16_t CDibImage::GetColorCount(const uint8_t* header) {
  if (!header) return 0;
  // A 40-byte information header holds its used colour count at offset 32; a non-zero count wins
  // over the bit depth. Any other header size is read with the 12-byte core layout.
  const bool info = U32(header) == kInfoHeaderSize;
  if (info && U32(header + 32) != 0) return static_cast<uint16_t>(U32(header + 32));
  const uint16_t bits = info ? U16(header + 14) : U16(header + 10);
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

uint16_t CDibImage::GetPaletteBytes(const uint8_t* header) {
  if (!header) return 0;
  // Example: an 8-bit information header with a colour count of 0 gives 256 entries of 4 bytes,
  // 1024 bytes.
  return static_cast<uint16_t>(GetColorCount(header) * (U32(header) == kInfoHeaderSize ? 4 : 3));
}

std::unique_ptr<tMonoBitmap> CDibImage::CreateDeviceBitmap(const void* context, const tPackedDib* dib) {
  if (!context || !dib || dib->abBlock.size() < kInfoHeaderSize) return nullptr;
  const uint8_t* h = dib->abBlock.data();
  if (U32(h) != kInfoHeaderSize) return nullptr;  // core and later headers are not supported
  const int32_t width = static_cast<int32_t>(U32(h + 4));
  const int32_t rawHeight = static_cast<int32_t>(U32(h + 8));
  const uint16_t bits = U16(h + 14);
  // Offset 16 is the compression field, so only uncompressed pixels pass; a negative height means
  // the rows are stored top-down.
  if (U32(h + 16) != 0 || width <= 0 || width > 32768 || rawHeight == 0 || rawHeight > 32768 || rawHeight < -32768)
    return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
  const int32_t height = rawHeight > 0 ? rawHeight : -rawHeight;
  // Rows are padded to 4 bytes. Example: width 100 at 1 bit gives (100 + 31) / 32 * 4 = 16 bytes;
  // at 24 bits, (2400 + 31) / 32 * 4 = 300 bytes.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  const size_t paletteAt = kInfoHeaderSize;
  const size_t colours = GetColorCount(h);
  // The subtraction runs only after dwPixelOffset is known to lie within the block, so it cannot
  // wrap; all rows must fit after the offset.
  if (dib->dwPixelOffset < paletteAt || dib->dwPixelOffset > dib->abBlock.size() ||
      dib->abBlock.size() - dib->dwPixelOffset < stride * height)
    return nullptr;
  if (bits <= 8 && paletteAt + colours * 4 > dib->dwPixelOffset) return nullptr;
  // Dark colours become black dots, light ones white (the one-bit reduction).
  auto dark = [](unsigned b, unsigned g, unsigned r) { return (r * 299 + g * 587 + b * 114) / 1000 < 128; };
  // An index past the colour table counts as black. Table entries are blue, green, red and a
  // reserved byte; mid grey (128, 128, 128) weighs exactly 128 and so turns white.
  auto entryDark = [&](size_t index) {
    if (index >= colours) return true;
    const uint8_t* c = h + paletteAt + index * 4;
    return dark(c[0], c[1], c[2]);
  };
  auto bitmap = std::make_unique<tMonoBitmap>();
  bitmap->nWidth = width;
  bitmap->nHeight = height;
  bitmap->abDots.assign(static_cast<size_t>(width) * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    // With a positive height the rows are stored bottom-up, so output row y reads stored row
    // height - 1 - y.
    const uint8_t* row = h + dib->dwPixelOffset + stride * (rawHeight > 0 ? height - 1 - y : y);
    for (int32_t x = 0; x < width; ++x) {
      bool black;
      switch (bits) {
        // The leftmost pixel sits in the most significant bit; at 4 bits the high nibble is the
        // even pixel.
        case 1: black = entryDark((row[x / 8] >> (7 - x % 8)) & 1); break;
        case 4: black = entryDark((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F); break;
        case 8: black = entryDark(row[x]); break;
        default: {
          // Blue, green and red are the first three bytes of each pixel; the fourth byte of a
          // 32-bit pixel is not read.
          const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
          black = dark(p[0], p[1], p[2]);
        }
      }
      bitmap->abDots[static_cast<size_t>(y) * width + x] = black ? 1 : 0;
    }
  }
  return bitmap;
}
