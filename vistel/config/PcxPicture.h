// PCX pictures turned into Windows bitmaps and JPEG files beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Largest picture decoded: wider or taller pictures, or more pixels, are refused.
constexpr int kPcxMaxSide = 8192;
constexpr int64_t kPcxMaxPixels = 16 * 1024 * 1024;

class CPcxPicture {
 public:
  CPcxPicture() = default;
  ~CPcxPicture() { vRelease(); }
  CPcxPicture(const CPcxPicture&) = delete;
  CPcxPicture& operator=(const CPcxPicture&) = delete;

  bool bReadPcx(const std::string& path);
  // Decodes a whole PCX file held in memory (the reader and the fuzz target).
  bool bDecodePcx(const uint8_t* data, size_t size);
  bool bWriteBmp(const std::string& path) const;
  bool bWriteBmpToFile(FILE* file) const;
  void vRelease();
  int iStride() const { return ((nBitCount * nWidth + 31) / 32) * 4; }

  uint8_t* pBits = nullptr;
  int32_t nBitCount = 0;
  uint8_t* pPalette = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
};

// The encoder index of a MIME type ("image/jpeg"), or -1 when there is none.
int iGetEncoderClsid(const char* mimeType);
// Writes the bitmap file as a JPEG file; false when it cannot be read or written.
bool bWriteJpegFromBmp(const std::string& bmpPath, const std::string& jpgPath);

class OPictureConvertPCXToBMP {
 public:
  static OPictureConvertPCXToBMP* oGetInstance();
  virtual ~OPictureConvertPCXToBMP() = default;
  int iConvertPcxFile(const std::string& path);
  void vConvertBmpToJpg(const std::string& bmpPath);
  static std::string sConvertedName(const std::string& path);
};
