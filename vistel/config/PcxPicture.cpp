// PCX decoding, bitmap writing and the JPEG encoding of the bitmap.
#include "config/PcxPicture.h"

#include <windows.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "app/VistelLog.h"

namespace {

// Reads a little-endian 16-bit value and keeps its sign through the cast; callers that need an
// unsigned field cast again, as the bytes-per-line read does.
int16_t iLe16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
uint32_t uLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void vPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void vPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fails when the file holds more than limit bytes or a read error occurs, leaving out partly
// filled; out is untouched when the file cannot be opened.
bool bReadWhole(const std::string& path, std::vector<uint8_t>& out, size_t limit) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t piece[65536];
  size_t n = 0;
  bool ok = true;
  while ((n = fread(piece, 1, sizeof(piece), f)) > 0) {
    if (out.size() + n > limit) {
      ok = false;
      break;
    }
    out.insert(out.end(), piece, piece + n);
  }
  if (ferror(f)) ok = false;
  fclose(f);
  return ok;
}

// libjpeg's errors come back here instead of ending the program.
struct tJpegError {
  jpeg_error_mgr mgr;
  jmp_buf back;
};
// Installed as error_exit, so a libjpeg failure jumps back to the setjmp in bWriteJpegFromBmp; the
// cast holds because jpeg_error_mgr is the first member of tJpegError.
void vJpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<tJpegError*>(cinfo->err)->back, 1); }

// Upper bound of a PCX file read: the largest picture's data, run-length
// encoded at worst as two bytes per byte, with header and colour table.
constexpr size_t kPcxMaxFile = 128 + 2 * 3 * static_cast<size_t>(kPcxMaxPixels) + 769;

}  // namespace

// ---- CPcxPicture ----------------------------------------------------------------

void CPcxPicture::vRelease() {
  delete[] pBits;
  delete[] pPalette;
  pBits = nullptr;
  pPalette = nullptr;
  nBitCount = nWidth = nHeight = 0;
}

bool CPcxPicture::bReadPcx(const std::string& path) {
  std::vector<uint8_t> file;
  if (!bReadWhole(path, file, kPcxMaxFile)) return false;
  return bDecodePcx(file.data(), file.size());
}

bool CPcxPicture::bDecodePcx(const uint8_t* data, size_t size) {
  // The header is 128 bytes and starts with 10. The window corners at bytes 4 to 11 give the size
  // inclusively: x from 0 to 799 is 800 pixels wide.
  if (!data || size < 128 || data[0] != 10) return false;
  const int bitsPerPlane = static_cast<int8_t>(data[3]);
  const int planes = static_cast<int8_t>(data[65]);
  const int width = iLe16(data + 8) - iLe16(data + 4) + 1;
  const int height = iLe16(data + 10) - iLe16(data + 6) + 1;
  const int bytesPerLine = static_cast<uint16_t>(iLe16(data + 66));
  const int bitCount = bitsPerPlane * planes;
  // 8 bits in 1 or 3 planes, 4 bits packed in 1 plane or 1 bit in 4 planes.
  const bool known = (bitsPerPlane == 8 && (planes == 1 || planes == 3)) || (bitsPerPlane == 4 && planes == 1) ||
                     (bitsPerPlane == 1 && planes == 4);
  if (!known) return false;
  if (width <= 0 || height <= 0 || width > kPcxMaxSide || height > kPcxMaxSide ||
      static_cast<int64_t>(width) * height > kPcxMaxPixels)
    return false;
  // Bytes one plane needs per line; bytesPerLine may be larger but never smaller. For example, 4
  // bits at width 5 gives (20+7)/8 = 3.
  const int planeBytes = (bitsPerPlane * width + 7) / 8;
  if (bytesPerLine < planeBytes) return false;
  const uint8_t* palette8 = nullptr;
  size_t dataEnd = size;
  // An 8-bit picture keeps its 256-colour table in the last 768 bytes, so the run-length data must
  // stop before it.
  if (bitCount == 8) {
    if (size < 128 + 768) return false;
    dataEnd = size - 768;
    palette8 = data + dataEnd;
  }

  // Bitmap rows are padded to four bytes: 24 bits at width 801 gives ((19224+31)/32)*4 = 2404
  // bytes for 2403 used. The buffer starts zeroed, which the planar case needs when it ORs nibbles
  // in and which keeps the padding zero.
  const int stride = ((bitCount * width + 31) / 32) * 4;
  std::unique_ptr<uint8_t[]> rows(new uint8_t[static_cast<size_t>(stride) * height]());
  const size_t lineBytes = static_cast<size_t>(bytesPerLine) * planes;
  std::vector<uint8_t> line(lineBytes);
  size_t pos = 128;
  for (int k = 0; k < height; ++k) {
    size_t filled = 0;
    // Each line is decoded on its own. A byte with both top bits set is a run whose low six bits
    // count repeats of the next byte, and a run longer than the rest of the line is cut at the
    // line's end.
    while (filled < lineBytes) {
      if (pos >= dataEnd) return false;  // the data ends before the picture
      uint8_t b = data[pos++];
      size_t count = 1;
      if ((b & 0xC0) == 0xC0) {
        count = b & 0x3F;
        if (pos >= dataEnd) return false;
        b = data[pos++];
      }
      for (size_t i = 0; i < count && filled < lineBytes; ++i) line[filled++] = b;
    }
    // Bitmaps store the bottom line first, so PCX line k goes to row height-1-k.
    uint8_t* row = rows.get() + static_cast<size_t>(height - 1 - k) * stride;
    // A 24-bit line holds the red, green and blue planes one after another, each bytesPerLine
    // long; the bitmap wants blue, green, red per pixel.
    if (bitCount == 24) {
      for (int x = 0; x < width; ++x) {
        row[3 * x] = line[2 * static_cast<size_t>(bytesPerLine) + x];
        row[3 * x + 1] = line[static_cast<size_t>(bytesPerLine) + x];
        row[3 * x + 2] = line[x];
      }
    } else if (planes == 4) {
      // One bit of each plane makes the 4-bit colour index, plane 0 lowest.
      for (int x = 0; x < width; ++x) {
        int index = 0;
        for (int p = 0; p < 4; ++p)
          index |= ((line[static_cast<size_t>(p) * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << p;
        // Even pixels fill the high nibble and odd pixels the low nibble.
        row[x / 2] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
      }
    } else {
      // 8-bit and packed 4-bit lines already match the bitmap layout, so only the used bytes are
      // copied.
      memcpy(row, line.data(), static_cast<size_t>(planeBytes));
    }
  }

  uint8_t* palette = nullptr;
  // Colour tables are turned into the bitmap's blue, green, red, zero order; 4-bit pictures take
  // their 16 colours from header bytes 16 to 63.
  if (bitCount == 8 || bitCount == 4) {
    const int colours = bitCount == 8 ? 256 : 16;
    const uint8_t* source = bitCount == 8 ? palette8 : data + 16;
    palette = new uint8_t[4 * colours];
    for (int i = 0; i < colours; ++i) {
      palette[4 * i] = source[3 * i + 2];
      palette[4 * i + 1] = source[3 * i + 1];
      palette[4 * i + 2] = source[3 * i];
      palette[4 * i + 3] = 0;
    }
  }
  // The old picture is dropped only here, so a failed decode leaves the object as it was and the
  // unique_ptr frees the new rows.
  vRelease();
  pBits = rows.release();
  pPalette = palette;
  nBitCount = bitCount;
  nWidth = width;
  nHeight = height;
  return true;
}

bool CPcxPicture::bWriteBmp(const std::string& path) const {
  if (!pBits) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bWriteBmpToFile(f);
  // The file is closed even after a failed write, and either failure gives false.
  return fclose(f) == 0 && ok;
}

bool CPcxPicture::bWriteBmpToFile(FILE* file) const {
  if (!pBits || !file) return false;
  const uint32_t colours = nBitCount == 8 ? 256 : nBitCount == 4 ? 16 : 0;
  // Pixel data follows the 14-byte file header, the 40-byte info header and the colour table:
  // 54+1024 = 1078 for 8 bits, 54 for 24 bits.
  const uint32_t offset = 54 + 4 * colours;
  const uint32_t pixels = static_cast<uint32_t>(nHeight) * static_cast<uint32_t>(iStride());
  uint8_t header[54] = {'B', 'M'};
  // Writes the file size at 2, the data offset at 10, the info size 40 at 14, then width and
  // height. A positive height means bottom-up rows, and the compression and colour counts left at
  // zero mean uncompressed data with a full table.
  vPut32(header + 2, offset + pixels);
  vPut32(header + 10, offset);
  vPut32(header + 14, 40);
  vPut32(header + 18, static_cast<uint32_t>(nWidth));
  vPut32(header + 22, static_cast<uint32_t>(nHeight));
  vPut16(header + 26, 1);
  vPut16(header + 28, static_cast<uint16_t>(nBitCount));
  if (fwrite(header, 1, sizeof(header), file) != sizeof(header)) return false;
  if (colours && fwrite(pPalette, 4, colours, file) != colours) return false;
  return fwrite(pBits, 1, pixels, file) == pixels;
}

// ---- JPEG -----------------------------------------------------------------------

int iGetEncoderClsid(const char* mimeType) {
  // Only "image/jpeg" has an encoder, at index 0.
  return mimeType && strcmp(mimeType, "image/jpeg") == 0 ? 0 : -1;
}

bool bWriteJpegFromBmp(const std::string& bmpPath, const std::string& jpgPath) {
  std::vector<uint8_t> bmp;
  // The read limit is the header, the largest colour table, 24-bit pixels of the largest picture
  // and up to four padding bytes per row.
  if (!bReadWhole(bmpPath, bmp, 54 + 1024 + 3 * static_cast<size_t>(kPcxMaxPixels) + 4 * kPcxMaxSide)) return false;
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return false;
  const uint32_t offset = uLe32(&bmp[10]);
  const int32_t width = static_cast<int32_t>(uLe32(&bmp[18]));
  const int32_t height = static_cast<int32_t>(uLe32(&bmp[22]));
  const int bits = iLe16(&bmp[28]);
  // Accepts only uncompressed, bottom-up bitmaps of 4, 8 or 24 bits within the decoder's size
  // limits.
  if (uLe32(&bmp[30]) != 0 || width <= 0 || height <= 0 || width > kPcxMaxSide || height > kPcxMaxSide) return false;
  if (bits != 4 && bits != 8 && bits != 24) return false;
  const uint32_t colours = bits == 24 ? 0 : (1u << bits);
  const size_t stride = ((static_cast<size_t>(bits) * width + 31) / 32) * 4;
  if (offset < 54 + 4 * colours || offset + stride * height > bmp.size()) return false;
  // The table is read right after a 40-byte info header, the layout bWriteBmpToFile writes.
  const uint8_t* palette = &bmp[54];

  FILE* out = fopen(jpgPath.c_str(), "wb");
  if (!out) return false;
  jpeg_compress_struct cinfo;
  tJpegError jerr;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = vJpegErrorExit;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  // Returns nonzero when vJpegErrorExit jumps back: the compressor is destroyed and the output
  // closed, and the partial file is left for the caller to delete.
  if (setjmp(jerr.back)) {
    jpeg_destroy_compress(&cinfo);
    fclose(out);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int32_t y = 0; y < height; ++y) {
    // JPEG lines run from the top down, so line y reads bitmap row height-1-y.
    const uint8_t* row = &bmp[offset + stride * static_cast<size_t>(height - 1 - y)];
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* bgr = nullptr;
      if (bits == 24) {
        bgr = row + 3 * x;
      } else {
        // A 4-bit row holds two pixels per byte, with even x in the high nibble.
        const int index = bits == 8 ? row[x] : (x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
        bgr = palette + 4 * index;
      }
      rgb[3 * x] = bgr[2];
      rgb[3 * x + 1] = bgr[1];
      rgb[3 * x + 2] = bgr[0];
    }
    JSAMPROW line = rgb.data();
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return fclose(out) == 0;
}

// ---- the converter ----------------------------------------------------------------

OPictureConvertPCXToBMP* OPictureConvertPCXToBMP::oGetInstance() {
  // Created on the first call and never deleted.
  static OPictureConvertPCXToBMP* instance = new OPictureConvertPCXToBMP();
  return instance;
}

std::string OPictureConvertPCXToBMP::sConvertedName(const std::string& path) {
  const std::string lower = sLower(path);
  // Lowercases the whole path and replaces each ".pcx" with "Convert.jpg", so "D:\IMG\LOGO.PCX"
  // gives "d:\img\logoConvert.jpg"; other names come back only lowercased.
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pcx") == 0) return sReplaceAll(lower, ".pcx", "Convert.jpg");
  return lower;
}

int OPictureConvertPCXToBMP::iConvertPcxFile(const std::string& path) {
  const std::string lower = sLower(path);
  // Always returns 0, and names not ending in .pcx are ignored.
  if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".pcx") != 0) return 0;
  const std::string bmp = sReplaceAll(lower, ".pcx", "Convert.bmp");
  // An existing bitmap is not decoded again; only its missing JPEG is made.
  if (bPathExists(bmp)) {
    vConvertBmpToJpg(bmp);
    return 0;
  }
  CPcxPicture picture;
  if (picture.bReadPcx(path) && picture.bWriteBmp(bmp)) {
    vConvertBmpToJpg(bmp);
    picture.vRelease();
    Sleep(10);
  } else {
    // A half-written bitmap would stop the next try.
    DeleteFileA(bmp.c_str());
    vLogMessage("PCX [%s] NOT CONVERTED.", path.c_str());
  }
  return 0;
}

void OPictureConvertPCXToBMP::vConvertBmpToJpg(const std::string& bmpPath) {
  const std::string jpg = sReplaceAll(bmpPath, ".bmp", ".jpg");
  // An existing JPEG is never rebuilt. The name "xConvert.bmp" becomes "xConvert.jpg", matching
  // sConvertedName.
  if (bPathExists(jpg)) return;
  Sleep(10);
  if (iGetEncoderClsid("image/jpeg") < 0) return;
  if (!bWriteJpegFromBmp(bmpPath, jpg)) {
    // A half-written JPEG is removed so the existence check above does not keep it next time.
    DeleteFileA(jpg.c_str());
    vLogMessage("BITMAP [%s] NOT CONVERTED TO JPEG.", bmpPath.c_str());
  }
}
