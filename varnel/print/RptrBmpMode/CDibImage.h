// Packed bitmaps (BMP file contents without the 14-byte file header: an
// information header, a colour table and the pixel rows) and their turning
// into a one-bit device bitmap for the receipt canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A one-bit device bitmap: one byte per dot, 1 black, 0 white; row 0 at the top.
struct tMonoBitmap {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  std::vector<uint8_t> abDots;
  bool bBlack(int x, int y) const { return abDots[static_cast<size_t>(y) * nWidth + x] != 0; }
};

// A packed bitmap read from a file, with its pixels' place in the block.
struct tPackedDib {
  std::vector<uint8_t> abBlock;  // information header, colour table, pixels
  uint32_t dwPixelOffset = 0;    // where the pixels start in the block
};

class CDibImage {
 public:
  virtual ~CDibImage();

  // Colour-table entries of a packed bitmap (0: none).
  static uint16_t GetColorCount(const uint8_t* header);
  // Colour-table bytes: 4 per entry after an information header, 3 after a core header.
  static uint16_t GetPaletteBytes(const uint8_t* header);
  // The pixels of the packed bitmap as black and white dots; none when the
  // header is missing, not a 40-byte uncompressed header of 1, 4, 8, 24 or
  // 32 bits, or the block is shorter than its pixels.
  static std::unique_ptr<tMonoBitmap> CreateDeviceBitmap(const void* context, const tPackedDib* dib);
};
