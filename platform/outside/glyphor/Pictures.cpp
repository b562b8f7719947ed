/*
 * Decodes PNG, JPEG, BMP and GIF bytes held in memory into a Picture of RGBA bytes (four per
 * pixel, rows top down), scales it by nearest neighbour, and writes PNG, JPEG or BMP. Decode picks
 * a decoder from the leading magic bytes alone. Every decoder checks the size with SizeAllowed
 * before it allocates. Write chooses the format from the path's extension and falls back to PNG.
 * JPEG output drops the alpha channel, and BMP output is always 24-bit.
 */
#include "Pictures.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace glyphor {

namespace {

// The sides are widened to 64 bits, so the area check cannot overflow even when both sides are
// near the 32-bit limit.
bool SizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// The pixels start as zero, which is transparent black; GIF pixels that are never drawn and JPEG
// rows that are never read keep that value.
void Allocate(Picture& p, unsigned width, unsigned height) {
  p.width = width;
  p.height = height;
  p.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
}

// Little-endian readers. The caller must make sure that two or four bytes are present.
uint32_t Le16(const unsigned char* b) { return b[0] | (static_cast<uint32_t>(b[1]) << 8); }
uint32_t Le32(const unsigned char* b) { return Le16(b) | (Le16(b + 2) << 16); }

// The match ignores case, so "Photo.JPG" matches ".jpg".
bool EndsWith(const std::string& text, const char* tail) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const size_t n = strlen(tail);
  return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
}

// ---- JPEG ----

struct JpegError {
  // mgr must be the first member, because JpegFail casts info->err back to the enclosing
  // JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process, with a jump back to the
// caller's setjmp.
void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings (a stream cut short among them) are counted and refuse the picture.
void JpegMessage(j_common_ptr info, int level) {
  // Negative levels are warnings. They are only counted here, so nothing is printed; positive
  // trace levels are dropped.
  if (level < 0) ++info->err->num_warnings;
}

// Nothing with a destructor lives in this frame: a failure jumps back to
// the setjmp. The row buffer belongs to the decoder's own memory pool.
bool JpegDecode(const unsigned char* data, size_t size, Picture& out) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JpegFail;
  error.mgr.emit_message = JpegMessage;
  // A non-zero return means JpegFail jumped here. Destroying the decoder frees its pools, the row
  // buffer among them.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  // The size is checked before jpeg_start_decompress allocates anything, and before the Picture is
  // allocated.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !SizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Asking for RGB makes libjpeg convert greyscale and other colour spaces, so every output row is
  // width * 3 bytes, which matches the row buffer.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  Allocate(out, info.output_width, info.output_height);
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * 3, 1);
  while (info.output_scanline < info.output_height) {
    // Read y before jpeg_read_scanlines, because that call advances output_scanline.
    const unsigned y = info.output_scanline;
    if (jpeg_read_scanlines(&info, row, 1) != 1) break;
    unsigned char* to = &out.rgba[static_cast<size_t>(y) * out.width * 4];
    for (unsigned x = 0; x < out.width; ++x) {
      memcpy(to + x * 4, row[0] + x * 3, 3);
      to[x * 4 + 3] = 255;
    }
  }
  // A decode that stops short skips jpeg_finish_decompress and returns false. A decode that read
  // every row still fails if any warning was counted.
  const bool whole = info.output_scanline == info.output_height;
  if (whole) jpeg_finish_decompress(&info);
  const bool clean = whole && info.err->num_warnings == 0;
  jpeg_destroy_decompress(&info);
  return clean;
}

// Only the RGB bytes are written, at quality 90. If a failure jumps back, the file is closed but
// part of it may already be written.
bool JpegWrite(const std::string& path, const Picture& p) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JpegFail;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    fclose(file);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  // These fields must be set before jpeg_set_defaults, which reads in_color_space.
  info.image_width = p.width;
  info.image_height = p.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  JSAMPARRAY row =
      (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, p.width * 3, 1);
  for (unsigned y = 0; y < p.height; ++y) {
    const unsigned char* from = &p.rgba[static_cast<size_t>(y) * p.width * 4];
    for (unsigned x = 0; x < p.width; ++x) memcpy(row[0] + x * 3, from + x * 4, 3);
    jpeg_write_scanlines(&info, row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return fclose(file) == 0;
}

// ---- BMP ----

// Bits of a pixel under a channel mask, as 0..255 (255 when the mask is empty
// and opaque is asked for).
unsigned char Channel(uint32_t pixel, uint32_t mask, unsigned char empty) {
  // An empty mask yields the caller's default: 0 for colour channels, 255 for alpha.
  if (mask == 0) return empty;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint64_t max = mask >> shift;
  // Scales the masked field to 0..255 with rounding. For mask 0x7C00 the shift is 10 and max is
  // 31, so a field of 16 gives (16 * 255 + 15) / 31 = 132.
  return static_cast<unsigned char>(((static_cast<uint64_t>(pixel & mask) >> shift) * 255 + max / 2) / max);
}

bool BmpWrite(const std::string& path, const Picture& p) {
  // Each row is padded to a multiple of 4 bytes. A width of 5 gives 15 bytes of pixels and a
  // stride of 16.
  const uint32_t stride = (p.width * 3 + 3) / 4 * 4, dataSize = stride * p.height;
  std::vector<unsigned char> file(54 + static_cast<size_t>(dataSize), 0);
  auto put16 = [&](size_t at, uint32_t v) {
    file[at] = static_cast<unsigned char>(v);
    file[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  file[0] = 'B';
  file[1] = 'M';
  // These are the file header fields (size, pixel offset 54) and a 40-byte info header.
  // Compression at offset 30 stays zero, which means uncompressed.
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, p.width);
  put32(22, p.height);  // bottom-up rows
  put16(26, 1);
  put16(28, 24);
  put32(34, dataSize);
  for (unsigned y = 0; y < p.height; ++y) {
    // Row y of the file is picture row height - 1 - y, because a positive height means the rows
    // are stored bottom up.
    const unsigned char* from = &p.rgba[static_cast<size_t>(p.height - 1 - y) * p.width * 4];
    unsigned char* to = &file[54 + static_cast<size_t>(y) * stride];
    for (unsigned x = 0; x < p.width; ++x) {
      // BMP stores each pixel as blue, green, red.
      to[x * 3] = from[x * 4 + 2];
      to[x * 3 + 1] = from[x * 4 + 1];
      to[x * 3 + 2] = from[x * 4];
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out.flush());
}

// ---- GIF ----

// The LZW codes of one image's data, read as a stream of bits.
class GifCodes {
 public:
  // Only a reference to the bytes is kept, so the vector must outlive this object.
  GifCodes(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  // -1 at the end of the data.
  int Next(int bits) {
    // Codes are packed least significant bit first. New bytes go above the bits already held.
    // Since bits is at most 12, the buffer never holds more than 19 bits.
    while (count_ < bits) {
      if (at_ >= bytes_.size()) return -1;
      buffer_ |= static_cast<uint32_t>(bytes_[at_++]) << count_;
      count_ += 8;
    }
    const int code = static_cast<int>(buffer_ & ((1u << bits) - 1));
    buffer_ >>= bits;
    count_ -= bits;
    return code;
  }

 private:
  const std::vector<unsigned char>& bytes_;
  size_t at_ = 0;
  uint32_t buffer_ = 0;
  int count_ = 0;
};

// Decodes count colour indexes; false when the data ends first or is not LZW.
bool GifIndexes(const std::vector<unsigned char>& data, int minBits, size_t count, std::vector<unsigned char>& out) {
  // With minBits 2, clear is 4, end is 5, the first free code is 6 and codes start 3 bits wide.
  const int clear = 1 << minBits, end = clear + 1;
  // prefix and suffix describe each table code as its previous code plus one byte. The stack
  // collects one string in reverse; it has room for 4096 bytes plus the extra first byte of the
  // code == next case.
  uint16_t prefix[4096];
  unsigned char suffix[4096], stack[4097];
  for (int i = 0; i < clear; ++i) {
    prefix[i] = 0;
    suffix[i] = static_cast<unsigned char>(i);
  }
  GifCodes codes(data);
  int bits = minBits + 1, next = clear + 2, previous = -1;
  unsigned char first = 0;
  out.clear();
  out.reserve(count);
  while (out.size() < count) {
    const int code = codes.Next(bits);
    // Running out of data, or meeting the end code, before count indexes are produced counts as
    // failure.
    if (code < 0 || code == end) return false;
    if (code == clear) {
      bits = minBits + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    int depth = 0, walk = code;
    // The first code after a clear must be a literal, because there is no previous string to
    // extend yet.
    if (previous < 0) {
      if (code >= clear) return false;
      out.push_back(static_cast<unsigned char>(code));
      first = static_cast<unsigned char>(code);
      previous = code;
      continue;
    }
    // A code may only equal next, the entry about to be made, and only while the table has room.
    // In that case its string is the previous string plus that string's own first byte.
    if (code > next || (code == next && next >= 4096)) return false;
    if (code == next) {
      stack[depth++] = first;
      walk = previous;
    }
    // Walks the prefix chain down to a literal, pushing suffix bytes, so the stack holds the
    // string backwards.
    while (walk >= clear) {
      stack[depth++] = suffix[walk];
      walk = prefix[walk];
    }
    stack[depth++] = static_cast<unsigned char>(walk);
    // first is the string's first byte. It becomes the suffix of the new table entry and serves
    // the next code == next case.
    first = static_cast<unsigned char>(walk);
    while (depth > 0 && out.size() < count) out.push_back(stack[--depth]);
    // When the table holds 4096 codes, no entries are added until a clear. The code width grows
    // when next reaches 1 << bits, so 3 bits become 4 once next reaches 8, up to 12.
    if (next < 4096) {
      prefix[next] = static_cast<uint16_t>(previous);
      suffix[next] = first;
      ++next;
      if (next == (1 << bits) && bits < 12) ++bits;
    }
    previous = code;
  }
  return true;
}

}  // namespace

// Only magic bytes are compared. For BMP, "BM" alone is enough.
Format Sniff(const unsigned char* data, size_t size) {
  if (size >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::Jpeg;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Format::Bmp;
  if (size >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0)) return Format::Gif;
  return Format::Unknown;
}

bool Decode(const unsigned char* data, size_t size, Picture& out) {
  switch (Sniff(data, size)) {
    case Format::Png: return DecodePng(data, size, out);
    case Format::Jpeg: return DecodeJpeg(data, size, out);
    case Format::Bmp: return DecodeBmp(data, size, out);
    case Format::Gif: return DecodeGif(data, size, out);
    case Format::Unknown: break;
  }
  return false;
}

// libpng's simplified API reads the header first. The size is checked before the pixels are
// decoded.
bool DecodePng(const unsigned char* data, size_t size, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // PNG_FORMAT_RGBA makes libpng convert any colour type and bit depth. A row stride of 0 means
  // rows are packed at width * 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  Allocate(out, image.width, image.height);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

bool DecodeJpeg(const unsigned char* data, size_t size, Picture& out) { return JpegDecode(data, size, out); }

bool DecodeBmp(const unsigned char* data, size_t size, Picture& out) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  // header is the size of the info header. A size of 12 is the core layout with 16-bit fields; 40
  // or more is the layout with signed 32-bit sides and compression.
  const uint32_t offset = Le32(data + 10), header = Le32(data + 14);
  int64_t width, height;
  uint32_t bpp, compression = 0, colours = 0;
  if (header == 12) {
    width = Le16(data + 18);
    height = Le16(data + 20);
    bpp = Le16(data + 24);
  } else if (header >= 40 && size >= 14 + static_cast<size_t>(header)) {
    width = static_cast<int32_t>(Le32(data + 18));
    height = static_cast<int32_t>(Le32(data + 22));
    bpp = Le16(data + 28);
    compression = Le32(data + 30);
    colours = Le32(data + 46);
  } else {
    return false;
  }
  // A negative height marks rows stored top down.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  // A negative width becomes 0 and fails SizeAllowed.
  if (!SizeAllowed(static_cast<uint64_t>(std::max<int64_t>(width, 0)), static_cast<uint64_t>(height))) return false;
  // Channel masks: the 16-bit default is 5-5-5; bit fields follow a 40-byte
  // header or lie inside a longer one.
  uint32_t masks[4] = {0, 0, 0, 0};
  if (bpp == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bpp == 32 || bpp == 24) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  // Compression 3 and 6 read the masks from just after a 40-byte info header, at file offset 54.
  // There are four masks, alpha included, for compression 6 or an info header of 56 bytes or more.
  if (compression == 3 || compression == 6) {
    if (bpp != 16 && bpp != 32) return false;
    const size_t at = 14 + 40;
    const int n = compression == 6 || header >= 56 ? 4 : 3;
    if (size < at + 4 * n) return false;
    for (int i = 0; i < n; ++i) masks[i] = Le32(data + at + 4 * i);
  } else if (compression != 0) {
    return false;  // run-length and embedded pictures are not read
  } else if (bpp == 32) {
    masks[3] = 0;  // the fourth byte of plain 32-bit pixels is unused
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // The colour table behind the header.
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    // A count of 0, or one above 2^bpp, means the full table: 256 entries at 8 bpp.
    const uint32_t entries = colours == 0 || colours > (1u << bpp) ? (1u << bpp) : colours;
    // Core-header entries are 3 bytes and others are 4. Entries are stored blue, green, red, and
    // are packed so that red is the lowest byte of rgb.
    const size_t entrySize = header == 12 ? 3 : 4, at = 14 + static_cast<size_t>(header);
    // The colour table must lie inside the data and end before the pixel data.
    if (size < at + entries * entrySize || at + entries * entrySize > offset) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      const unsigned char* e = data + at + i * entrySize;
      palette.push_back(e[2] | (static_cast<uint32_t>(e[1]) << 8) | (static_cast<uint32_t>(e[0]) << 16));
    }
  }
  // Rows are padded to 32 bits. Width 3 at 24 bpp gives (72 + 31) / 32 * 4 = 12 bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
  // offset is checked first, so size - offset cannot wrap. Every row must then fit in the data.
  if (offset > size || stride * static_cast<uint64_t>(height) > size - offset) return false;
  Allocate(out, static_cast<unsigned>(width), static_cast<unsigned>(height));
  for (int64_t y = 0; y < height; ++y) {
    const unsigned char* row = data + offset + stride * static_cast<uint64_t>(y);
    const int64_t line = topDown ? y : height - 1 - y;
    unsigned char* to = &out.rgba[static_cast<size_t>(line) * out.width * 4];
    for (int64_t x = 0; x < width; ++x, to += 4) {
      if (bpp <= 8) {
        const uint64_t bit = static_cast<uint64_t>(x) * bpp;
        // The leftmost pixel sits in the high bits. At 4 bpp, x = 1 starts at bit 4, the shift is
        // 8 - 4 - 4 = 0, and the low nibble is read.
        const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index past a short colour table gives opaque black.
        const uint32_t rgb = index < palette.size() ? palette[index] : 0;
        to[0] = static_cast<unsigned char>(rgb);
        to[1] = static_cast<unsigned char>(rgb >> 8);
        to[2] = static_cast<unsigned char>(rgb >> 16);
        to[3] = 255;
        continue;
      }
      const unsigned char* px = row + x * (bpp / 8);
      // 24-bit pixels are built with blue in the low byte, so the default mask 0xFF0000 picks red.
      const uint32_t v = bpp == 16 ? Le16(px) : bpp == 24 ? (px[0] | (px[1] << 8) | (static_cast<uint32_t>(px[2]) << 16))
                                                            : Le32(px);
      to[0] = Channel(v, masks[0], 0);
      to[1] = Channel(v, masks[1], 0);
      to[2] = Channel(v, masks[2], 0);
      to[3] = Channel(v, masks[3], 255);
    }
  }
  return true;
}

bool DecodeGif(const unsigned char* data, size_t size, Picture& out) {
  // Only the first image in the file is decoded. It is drawn onto a canvas the size of the logical
  // screen.
  if (size < 13 || Sniff(data, size) != Format::Gif) return false;
  const unsigned screenWidth = Le16(data + 6), screenHeight = Le16(data + 8);
  const unsigned flags = data[10];
  size_t at = 13;
  std::vector<unsigned char> global;
  if (flags & 0x80) {
    // A colour table holds 2^(n+1) entries of 3 bytes each; n = 7 gives 768 bytes.
    const size_t n = size_t{3} << ((flags & 7) + 1);
    if (size - at < n) return false;
    global.assign(data + at, data + at + n);
    at += n;
  }
  int transparent = -1;
  while (at < size) {
    const unsigned char kind = data[at++];
    if (kind == 0x3B) return false;  // the end before any image
    // The sub-blocks of an extension are skipped. In a graphic control extension (label 0xF9), bit
    // 0 of the first byte turns on transparency, and byte 3 is the transparent index. A later
    // extension overrides an earlier one.
    if (kind == 0x21) {
      if (at >= size) return false;
      const unsigned char label = data[at++];
      bool firstBlock = true;
      for (;;) {
        if (at >= size) return false;
        const size_t n = data[at++];
        if (n == 0) break;
        if (size - at < n) return false;
        if (label == 0xF9 && firstBlock && n >= 4 && (data[at] & 1)) transparent = data[at + 3];
        firstBlock = false;
        at += n;
      }
      continue;
    }
    // Anything but an image descriptor (0x2C) with its 9 bytes present fails.
    if (kind != 0x2C || size - at < 9) return false;
    const unsigned left = Le16(data + at), top = Le16(data + at + 2);
    const unsigned width = Le16(data + at + 4), height = Le16(data + at + 6);
    const unsigned image = data[at + 8];
    at += 9;
    // A local colour table replaces the global one for this image.
    std::vector<unsigned char> colours = global;
    if (image & 0x80) {
      const size_t n = size_t{3} << ((image & 7) + 1);
      if (size - at < n) return false;
      colours.assign(data + at, data + at + n);
      at += n;
    }
    if (colours.empty() || !SizeAllowed(width, height)) return false;
    // A screen side of 0 falls back to the image's own side.
    const unsigned canvasWidth = screenWidth ? screenWidth : width, canvasHeight = screenHeight ? screenHeight : height;
    if (!SizeAllowed(canvasWidth, canvasHeight) || at >= size) return false;
    const int minBits = data[at++];
    if (minBits < 2 || minBits > 8) return false;
    std::vector<unsigned char> lzw;
    // The LZW data comes in length-prefixed sub-blocks that end at a zero length. They are joined
    // before decoding.
    for (;;) {
      if (at >= size) return false;
      const size_t n = data[at++];
      if (n == 0) break;
      if (size - at < n) return false;
      lzw.insert(lzw.end(), data + at, data + at + n);
      at += n;
    }
    std::vector<unsigned char> indexes;
    if (!GifIndexes(lzw, minBits, static_cast<size_t>(width) * height, indexes)) return false;
    // Rows of an interlaced image come in four passes.
    std::vector<unsigned> rows;
    if (image & 0x40) {
      // Interlaced rows are stored as 0, 8, 16, … then 4, 12, … then 2, 6, … then 1, 3, 5, …;
      // rows[r] gives the picture row of stored row r.
      const unsigned starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (unsigned y = starts[pass]; y < height; y += steps[pass]) rows.push_back(y);
    } else {
      for (unsigned y = 0; y < height; ++y) rows.push_back(y);
    }
    Allocate(out, canvasWidth, canvasHeight);
    for (unsigned r = 0; r < height; ++r) {
      const unsigned y = top + rows[r];
      if (y >= canvasHeight) continue;
      // The image is clipped to the canvas at its left and top offset.
      for (unsigned x = 0; x < width && left + x < canvasWidth; ++x) {
        const unsigned index = indexes[static_cast<size_t>(r) * width + x];
        // Pixels with the transparent index, or an index past the colour table, keep the zeroed,
        // transparent value.
        if (static_cast<int>(index) == transparent || index * 3 + 2 >= colours.size()) continue;
        unsigned char* to = &out.rgba[(static_cast<size_t>(y) * canvasWidth + left + x) * 4];
        memcpy(to, &colours[index * 3], 3);
        to[3] = 255;
      }
    }
    return true;
  }
  return false;
}

// Nearest-neighbour scaling. The source column is x * in.width / width, so scaling 4 columns to 2
// takes source columns 0 and 2. width and height must be non-zero.
Picture Scale(const Picture& in, unsigned width, unsigned height) {
  Picture out;
  Allocate(out, width, height);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      const size_t sx = static_cast<size_t>(x) * in.width / width, sy = static_cast<size_t>(y) * in.height / height;
      memcpy(&out.rgba[(static_cast<size_t>(y) * width + x) * 4], &in.rgba[(sy * in.width + sx) * 4], 4);
    }
  return out;
}

bool WritePng(const std::string& path, const Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = p.width;
  image.height = p.height;
  image.format = PNG_FORMAT_RGBA;
  // The 0 arguments mean 8-bit channels and packed rows of width * 4 bytes.
  return png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr) != 0;
}

bool Write(const std::string& path, const Picture& p) {
  // Any other extension, ".gif" among them, is written as PNG.
  if (EndsWith(path, ".jpg") || EndsWith(path, ".jpeg")) return JpegWrite(path, p);
  if (EndsWith(path, ".bmp")) return BmpWrite(path, p);
  return WritePng(path, p);
}

}  // namespace glyphor
