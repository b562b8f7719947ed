// The picture converter's readers and writers: BMP layouts and GIF images
// built byte by byte, JPEG and PNG through their writers, and pictures that
// are cut short, too large or of a kind that is not read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Pictures.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends v as n little-endian bytes, lowest first: v = 0x1234 with n = 2 gives 0x34, 0x12. Bits
// above the n bytes are dropped.
void PutLe(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// One BMP the tests build and the pixels the reader must return for it. For bpp below 16 the raw
// values are colour table indexes; otherwise they are packed pixel values.
struct BmpSpec {
  const char* what;
  int width, height, bpp;
  uint32_t header;  // 12, 40 or 108
  // Marks a negative stored height, with rows written top row first.
  bool topDown;
  uint32_t compression;
  std::vector<uint32_t> masks;    // bit fields, written behind a 40-byte header or inside a longer one
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> raw;      // pixel values, rows top down
  std::vector<uint32_t> expected; // 0xAARRGGBB, rows top down
};

// Builds a whole BMP in memory: the info header, the colour table and the padded pixel rows. The
// 14-byte file header goes in front last, so its size and data offset come from the finished
// parts.
Bytes GlyphorBmp(const BmpSpec& s) {
  Bytes info;
  PutLe(info, s.header, 4);
  // The 12-byte core header has 16-bit width and height fields and no compression, colour count or
  // mask fields.
  if (s.header == 12) {
    PutLe(info, s.width, 2);
    PutLe(info, s.height, 2);
    PutLe(info, 1, 2);
    PutLe(info, s.bpp, 2);
  } else {
    PutLe(info, s.width, 4);
    // A negative height marks top-down rows. The cast keeps its two's complement bits, so -2 is
    // stored as 0xFFFFFFFE.
    PutLe(info, static_cast<uint32_t>(s.topDown ? -s.height : s.height), 4);
    PutLe(info, 1, 2);
    PutLe(info, s.bpp, 2);
    PutLe(info, s.compression, 4);
    PutLe(info, 0, 4);
    PutLe(info, 2835, 4);
    PutLe(info, 2835, 4);
    // The colour count equals the palette size, so the reader knows how many table entries lie
    // before the pixels.
    PutLe(info, static_cast<uint32_t>(s.palette.size()), 4);
    PutLe(info, 0, 4);
    // Masks are written right after the 40 bytes. With a 40-byte header they follow it as extra
    // fields; with a 108-byte header they fill its own mask slots, and zeros pad the rest up to
    // 108.
    for (uint32_t m : s.masks) PutLe(info, m, 4);
    while (info.size() < s.header) info.push_back(0);
  }
  // A core header takes 3-byte table entries, and longer headers take 4-byte entries with a zero
  // fourth byte. PutLe writes 0xRRGGBB blue first.
  for (uint32_t c : s.palette) {
    PutLe(info, c & 0xFFFFFF, 3);
    if (s.header != 12) info.push_back(0);
  }
  Bytes pixels;
  for (int row = 0; row < s.height; ++row) {
    // Rows go in file order, so a bottom-up file starts with the last picture row: for height 2,
    // the first row written is y = 1.
    const int y = s.topDown ? row : s.height - 1 - row;
    Bytes line;
    uint32_t acc = 0;
    int bits = 0;
    for (int x = 0; x < s.width; ++x) {
      const uint32_t v = s.raw[static_cast<size_t>(y) * s.width + x];
      if (s.bpp < 8) {
        acc = (acc << s.bpp) | v;
        bits += s.bpp;
        if (bits == 8) {
          line.push_back(static_cast<unsigned char>(acc));
          acc = 0;
          bits = 0;
        }
      } else {
        // Wider pixels are stored little-endian, so the 24-bit value 0xFF0000 becomes the bytes 00
        // 00 FF, blue first as BMP stores them.
        PutLe(line, v, s.bpp / 8);
      }
    }
    // A partly filled last byte is flushed. Each row is then padded to a multiple of 4 bytes, so a
    // 3-pixel 24-bit row grows from 9 bytes to 12.
    if (bits) line.push_back(static_cast<unsigned char>(acc << (8 - bits)));
    while (line.size() % 4) line.push_back(0);
    pixels.insert(pixels.end(), line.begin(), line.end());
  }
  Bytes file{'B', 'M'};
  PutLe(file, static_cast<uint32_t>(14 + info.size() + pixels.size()), 4);
  PutLe(file, 0, 4);
  // The pixel data starts after the file header, the info header and the colour table.
  PutLe(file, static_cast<uint32_t>(14 + info.size()), 4);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// Repacks each RGBA pixel as 0xAARRGGBB so results compare with the specs' expected values. A
// trailing partial pixel is skipped.
std::vector<uint32_t> GlyphorArgb(const glyphor::Picture& p) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    out.push_back((static_cast<uint32_t>(p.rgba[i + 3]) << 24) | (static_cast<uint32_t>(p.rgba[i]) << 16) |
                  (static_cast<uint32_t>(p.rgba[i + 1]) << 8) | p.rgba[i + 2]);
  return out;
}

TEST(GlyphorPictures, BmpLayouts) {
  const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;
  // The cases fix the reader's edge rules. An index past a short colour table reads as opaque
  // black. A 32-bit file without masks ignores its fourth byte and comes back opaque. Alpha is
  // kept only through an alpha mask, even when it is 0.
  const BmpSpec cases[] = {
      {"1 bit", 3, 2, 1, 40, false, 0, {}, {0x000000, 0xFFFFFF}, {1, 0, 1, 0, 1, 0},
       {W, 0xFF000000, W, 0xFF000000, W, 0xFF000000}},
      {"4 bits", 3, 2, 4, 40, false, 0, {}, {0xFF0000, 0x00FF00, 0x0000FF}, {0, 1, 2, 2, 1, 0}, {R, G, B, B, G, R}},
      {"8 bits, top down", 2, 2, 8, 40, true, 0, {}, {0xFF0000, 0x00FF00, 0x0000FF}, {2, 1, 0, 2}, {B, G, R, B}},
      {"8 bits, index past the table", 2, 1, 8, 40, false, 0, {}, {0xFF0000}, {0, 7}, {R, 0xFF000000}},
      {"16 bits 5-5-5", 2, 1, 16, 40, false, 0, {}, {}, {0x7C00, 0x001F}, {R, B}},
      {"16 bits 5-6-5 fields", 2, 1, 16, 40, false, 3, {0xF800, 0x07E0, 0x001F}, {}, {0x07E0, 0xFFFF}, {G, W}},
      {"24 bits", 3, 2, 24, 40, false, 0, {}, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0x808080},
       {R, G, B, W, 0xFF000000, 0xFF808080}},
      {"24 bits, core header", 2, 1, 24, 12, false, 0, {}, {}, {0x0000FF, 0xFF0000}, {B, R}},
      {"32 bits, fourth byte unused", 1, 1, 32, 40, false, 0, {}, {}, {0x00FF0000}, {R}},
      {"32 bits, fields with alpha", 2, 1, 32, 108, false, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {},
       {0x80FF0000, 0x0000FF00}, {0x80FF0000, 0x0000FF00}},
  };
  for (const BmpSpec& c : cases) {
    const Bytes file = GlyphorBmp(c);
    glyphor::Picture p;
    // ASSERT ends the whole test at the first case that is not read, so the cases after it go
    // unchecked.
    ASSERT_TRUE(glyphor::Decode(file.data(), file.size(), p)) << c.what;
    EXPECT_EQ(p.width, static_cast<unsigned>(c.width)) << c.what;
    EXPECT_EQ(p.height, static_cast<unsigned>(c.height)) << c.what;
    EXPECT_EQ(GlyphorArgb(p), c.expected) << c.what;
  }
}

TEST(GlyphorPictures, BmpRefusals) {
  // A valid 4x4 24-bit file. Because it is checked to decode first, each refusal below comes from
  // its single change.
  const BmpSpec good{"", 4, 4, 24, 40, false, 0, {}, {}, std::vector<uint32_t>(16, 0x123456), {}};
  Bytes file = GlyphorBmp(good);
  glyphor::Picture p;
  ASSERT_TRUE(glyphor::Decode(file.data(), file.size(), p));
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"pixel rows cut short", Bytes(file.begin(), file.end() - 1)});
  // 30 bytes end 16 bytes into the 40-byte info header.
  cases.push_back({"header cut short", Bytes(file.begin(), file.begin() + 30)});
  BmpSpec wide = good;
  // 9000 is past kMaxSide (8192).
  wide.width = 9000;
  wide.height = 1;
  wide.raw.assign(9000, 0);
  cases.push_back({"wider than the limit", GlyphorBmp(wide)});
  Bytes header = GlyphorBmp({"", 1, 1, 24, 40, false, 0, {}, {}, {0}, {}});
  // Offsets 18 and 22 hold the low bytes of the width and height. Each side stays below kMaxSide,
  // but 25,000,000 pixels is more than kMaxPixels (16,777,216).
  header[18] = 0x88, header[19] = 0x13, header[22] = 0x88, header[23] = 0x13;  // 5000 x 5000
  cases.push_back({"more pixels than the limit", header});
  BmpSpec rle = good;
  // Compression 1 declares run-length coded 8-bit data, which is refused even though the bytes
  // here are not coded.
  rle.compression = 1;
  rle.bpp = 8;
  rle.palette = {0};
  rle.raw.assign(16, 0);
  cases.push_back({"run-length coded", GlyphorBmp(rle)});
  BmpSpec twoBits = good;
  // Two bits a pixel is not among the depths read in BmpLayouts (1, 4, 8, 16, 24 and 32).
  twoBits.bpp = 2;
  twoBits.palette = {0, 1, 2, 3};
  twoBits.raw.assign(16, 1);
  cases.push_back({"2 bits a pixel", GlyphorBmp(twoBits)});
  Bytes negative = file;
  // Offset 18 starts the 4-byte width field; all 0xFF bytes read as -1.
  negative[18] = negative[19] = negative[20] = negative[21] = 0xFF;  // width -1
  cases.push_back({"negative width", negative});
  Bytes pastTable = GlyphorBmp({"", 1, 1, 8, 40, false, 0, {}, {0, 0}, {0}, {}});
  // The table of two 4-byte entries ends at offset 62, so offset 58 points 4 bytes before its end.
  pastTable[10] = 14 + 40 + 4;  // the data would start inside the colour table
  cases.push_back({"data inside the colour table", pastTable});
  // p is reused across the cases; its contents after a refusal are not checked.
  for (const Case& c : cases) EXPECT_FALSE(glyphor::Decode(c.bytes.data(), c.bytes.size(), p)) << c.what;
}

// A GIF of one image whose LZW data holds every index as a literal code,
// with a clear code before the code width would grow.
// With codes given, the LZW data holds those 3-bit codes instead.
Bytes GlyphorGif(unsigned width, unsigned height, const std::vector<uint32_t>& palette,
                 const std::vector<unsigned char>& indexes, bool interlaced, int transparent,
                 const std::vector<uint32_t>& codes = {}) {
  Bytes g{'G', 'I', 'F', '8', '9', 'a'};
  PutLe(g, width, 2);
  PutLe(g, height, 2);
  // A size field of 1 means 2^(1+1) = 4 entries, so the palette must hold at least four colours.
  g.push_back(0x80 | 1);  // a global table of 4 colours
  // Background index and aspect ratio, both 0.
  g.push_back(0);
  g.push_back(0);
  for (size_t i = 0; i < 4; ++i) {
    g.push_back(static_cast<unsigned char>(palette[i] >> 16));
    g.push_back(static_cast<unsigned char>(palette[i] >> 8));
    g.push_back(static_cast<unsigned char>(palette[i]));
  }
  if (transparent >= 0) {
    // A graphic control extension: block size 4, flags 1 to mark transparency, delay 0, the
    // transparent index, then the block terminator.
    const unsigned char control[] = {0x21, 0xF9, 4, 1, 0, 0, static_cast<unsigned char>(transparent), 0};
    g.insert(g.end(), std::begin(control), std::end(control));
  }
  // An image descriptor at left 0, top 0 that covers the whole screen. Flag 0x40 marks
  // interlacing, and no local table is given.
  g.push_back(0x2C);
  PutLe(g, 0, 2);
  PutLe(g, 0, 2);
  PutLe(g, width, 2);
  PutLe(g, height, 2);
  g.push_back(interlaced ? 0x40 : 0);
  g.push_back(2);  // minimum code size: clear 4, end 5, codes of 3 bits
  Bytes lzw;
  uint32_t acc = 0;
  int bits = 0;
  // Codes are packed least significant bit first. Each 3-bit code goes above the pending bits, and
  // whole bytes are emitted as they fill: codes 4 then 0 leave 6 pending bits and no byte yet.
  auto code = [&](uint32_t c) {
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) {
      lzw.push_back(static_cast<unsigned char>(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  if (!codes.empty()) {
    for (uint32_t c : codes) code(c);
  } else {
    for (size_t i = 0; i < indexes.size(); ++i) {
      // A clear code before every second literal resets the table before it outgrows 3-bit codes,
      // so every code here stays 3 bits wide.
      if (i % 2 == 0) code(4);
      code(indexes[i]);
    }
    code(5);
  }
  // The last partial byte is flushed with its upper bits zero.
  if (bits) lzw.push_back(static_cast<unsigned char>(acc));
  // The data goes out in sub-blocks of at most 255 bytes, each led by its length. A zero-length
  // block ends the image, and 0x3B is the trailer.
  for (size_t at = 0; at < lzw.size(); at += 255) {
    const size_t n = std::min<size_t>(255, lzw.size() - at);
    g.push_back(static_cast<unsigned char>(n));
    g.insert(g.end(), lzw.begin() + static_cast<long>(at), lzw.begin() + static_cast<long>(at + n));
  }
  g.push_back(0);
  g.push_back(0x3B);
  return g;
}

TEST(GlyphorPictures, GifImages) {
  const std::vector<uint32_t> palette{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;
  glyphor::Picture p;
  Bytes gif = GlyphorGif(3, 2, palette, {0, 1, 2, 3, 2, 1}, false, -1);
  ASSERT_TRUE(glyphor::Decode(gif.data(), gif.size(), p));
  EXPECT_EQ(GlyphorArgb(p), (std::vector<uint32_t>{R, G, B, W, B, G}));
  // Interlaced rows come in the order 0, 2, 1 for three rows; index 3 is transparent.
  gif = GlyphorGif(1, 3, palette, {0, 2, 3}, true, 3);
  ASSERT_TRUE(glyphor::Decode(gif.data(), gif.size(), p));
  // A transparent pixel comes back as all four bytes zero, not as its palette colour with alpha 0.
  EXPECT_EQ(GlyphorArgb(p), (std::vector<uint32_t>{R, 0, B}));
  // Codes of the table: 0, then 6 before it is defined (the string 0 0),
  // then 6 again and 7 (0 0 0): six pixels from four codes.
  Bytes packed = GlyphorGif(6, 1, palette, {}, false, -1, {4, 0, 6, 1, 5});
  glyphor::Picture q;
  // The same four-pixel stream in a 6-pixel image must be refused, not padded.
  ASSERT_FALSE(glyphor::Decode(packed.data(), packed.size(), q)) << "four pixels for six";
  packed = GlyphorGif(4, 1, palette, {}, false, -1, {4, 0, 6, 1, 5});
  ASSERT_TRUE(glyphor::Decode(packed.data(), packed.size(), q));
  EXPECT_EQ(GlyphorArgb(q), (std::vector<uint32_t>{R, R, R, G}));
  packed = GlyphorGif(2, 1, palette, {}, false, -1, {4, 0, 7, 5});
  // After a clear and the literal 0, the next free code is 6. Code 7 is not yet defined, so it is
  // refused.
  EXPECT_FALSE(glyphor::Decode(packed.data(), packed.size(), q)) << "a code past the table";

  struct Case {
    const char* what;
    Bytes bytes;
  };
  gif = GlyphorGif(3, 2, palette, {0, 1, 2, 3, 2, 1}, false, -1);
  std::vector<Case> cases;
  // Dropping 6 bytes removes the trailer, the terminator and 4 data bytes, so the last sub-block
  // is shorter than its length byte says.
  cases.push_back({"data cut short", Bytes(gif.begin(), gif.end() - 6)});
  cases.push_back({"fewer pixels than the image", GlyphorGif(3, 2, palette, {0, 1, 2}, false, -1)});
  Bytes wide = gif;
  // Offsets 6 and 7 hold the screen width little-endian: 0x2340 = 9024, past kMaxSide.
  wide[6] = 0x40, wide[7] = 0x23;  // a 9024-pixel wide screen
  cases.push_back({"wider than the limit", wide});
  Bytes code = gif;
  // The 13-byte header and screen descriptor, the 12-byte colour table and the 10-byte image
  // descriptor come before the minimum code size byte.
  code[13 + 12 + 10] = 12;  // minimum code size past 8
  cases.push_back({"bad code size", code});
  Bytes noTable = gif;
  // Offset 10 holds the screen flags; 0 clears the global table bit, and the image has no local
  // table either.
  noTable[10] = 0;
  cases.push_back({"no colour table", noTable});
  for (const Case& c : cases) EXPECT_FALSE(glyphor::Decode(c.bytes.data(), c.bytes.size(), p)) << c.what;
}

// Reads the file's bytes whole; a file that cannot be opened gives no bytes.
Bytes GlyphorReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 16x8 test picture: red is 250 in the left half and 5 in the right, blue rises 30 a row, and
// every pixel is opaque, so the 24-bit BMP loses nothing.
TEST(GlyphorPictures, WrittenByExtensionAndReadBack) {
  glyphor::Picture p;
  p.width = 16;
  p.height = 8;
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x) {
      const unsigned char px[4] = {static_cast<unsigned char>(x < 8 ? 250 : 5), 20, static_cast<unsigned char>(y * 30),
                                   255};
      p.rgba.insert(p.rgba.end(), px, px + 4);
    }
  char folder[] = "/tmp/glyphor-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  struct Case {
    const char* name;
    glyphor::Format format;
    int tolerance;  // mean difference of a channel; JPEG is lossy
  };
  // "b.JPEG" checks that the extension is matched without regard to case. "e.gif" must hold PNG
  // content, as Write's contract says.
  const Case cases[] = {{"a.jpg", glyphor::Format::Jpeg, 8},
                        {"b.JPEG", glyphor::Format::Jpeg, 8},
                        {"c.bmp", glyphor::Format::Bmp, 0},
                        {"d.png", glyphor::Format::Png, 0},
                        {"e.gif", glyphor::Format::Png, 0}};
  for (const Case& c : cases) {
    const std::string path = std::string(folder) + "/" + c.name;
    ASSERT_TRUE(glyphor::Write(path, p)) << c.name;
    const Bytes bytes = GlyphorReadFile(path);
    EXPECT_EQ(glyphor::Sniff(bytes.data(), bytes.size()), c.format) << c.name;
    glyphor::Picture back;
    ASSERT_TRUE(glyphor::Decode(bytes.data(), bytes.size(), back)) << c.name;
    ASSERT_EQ(back.rgba.size(), p.rgba.size()) << c.name;
    long total = 0;
    // The sum of absolute differences over all bytes, alpha included. A tolerance of 8 allows a
    // mean error of 8 per byte; 0 requires exact equality.
    for (size_t i = 0; i < p.rgba.size(); ++i) total += std::abs(back.rgba[i] - p.rgba[i]);
    EXPECT_LE(total, static_cast<long>(c.tolerance) * static_cast<long>(p.rgba.size())) << c.name;
    if (c.format == glyphor::Format::Jpeg) {
      // Half a JPEG must be refused, not returned with its missing part filled in.
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
      EXPECT_FALSE(glyphor::Decode(cut.data(), cut.size(), back)) << "a JPEG cut short";
    }
    if (c.format == glyphor::Format::Png) {
      // Dropping the last 20 bytes removes the PNG's closing bytes, and the reader must notice.
      const Bytes cut(bytes.begin(), bytes.end() - 20);
      EXPECT_FALSE(glyphor::Decode(cut.data(), cut.size(), back)) << "a PNG cut short";
    }
    unlink(path.c_str());
  }
  rmdir(folder);
  const unsigned char text[] = "not a picture";
  glyphor::Picture none;
  // Bytes with no known signature are refused, and so is a null pointer with size 0.
  EXPECT_FALSE(glyphor::Decode(text, sizeof text, none));
  EXPECT_FALSE(glyphor::Decode(nullptr, 0, none));
}

}  // namespace
