// PCX decoding into bitmaps and JPEG files: golden bitmaps of small pictures,
// the run-length code, and damaged files refused without reading past them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/PcxPicture.h"
#include "config/tScreenRes.h"
#include "vistel_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vistel_test::ProgramFolder;

Bytes Header(int bitsPerPlane, int planes, int width, int height, int bytesPerLine) {
  Bytes h(128, 0);
  h[0] = 10;
  h[1] = 5;
  h[2] = 1;
  h[3] = static_cast<uint8_t>(bitsPerPlane);
  h[8] = static_cast<uint8_t>(width - 1);
  h[10] = static_cast<uint8_t>(height - 1);
  h[65] = static_cast<uint8_t>(planes);
  h[66] = static_cast<uint8_t>(bytesPerLine);
  for (int i = 0; i < 48; ++i) h[16 + i] = static_cast<uint8_t>(i * 5);
  return h;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Palette256() {
  Bytes p(769, 0);
  p[0] = 12;
  for (int i = 0; i < 768; ++i) p[1 + i] = static_cast<uint8_t>(i % 251);
  return p;
}

Bytes WriteBmp(const CPcxPicture& picture, const ProgramFolder& tree) {
  EXPECT_TRUE(picture.bWriteBmp(tree.Windows("out.bmp")));
  const std::string bytes = tree.Read("out.bmp");
  return Bytes(bytes.begin(), bytes.end());
}

uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24; }

TEST(Pcx, EightBitPictureGivesTheGoldenBitmap) {
  ProgramFolder tree;
  // 3 x 2 pixels, one plane, 4 bytes per line (one of padding); the first
  // line uses a run of three 7s.
  const Bytes pcx = Cat(Cat(Header(8, 1, 3, 2, 4), {0xC3, 7, 0x00, 1, 2, 3, 0x00}), Palette256());
  CPcxPicture picture;
  ASSERT_TRUE(picture.bDecodePcx(pcx.data(), pcx.size()));
  const Bytes bmp = WriteBmp(picture, tree);
  ASSERT_EQ(bmp.size(), 1086u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Le32(bmp, 2), 1086u);
  EXPECT_EQ(Le32(bmp, 10), 1078u);
  EXPECT_EQ(Le32(bmp, 14), 40u);
  EXPECT_EQ(Le32(bmp, 18), 3u);
  EXPECT_EQ(Le32(bmp, 22), 2u);
  EXPECT_EQ(bmp[28], 8);
  // Colour table: red, green, blue of the file become blue, green, red, 0.
  EXPECT_EQ(bmp[54], 2);
  EXPECT_EQ(bmp[55], 1);
  EXPECT_EQ(bmp[56], 0);
  EXPECT_EQ(bmp[57], 0);
  // Bottom-up rows of stride 4: the first scanline is the last row.
  EXPECT_EQ(Bytes(bmp.begin() + 1078, bmp.end()), (Bytes{1, 2, 3, 0, 7, 7, 7, 0}));
}

TEST(Pcx, TwentyFourBitPlanesBecomeBlueGreenRed) {
  ProgramFolder tree;
  // 2 x 1, three planes of 2 bytes: red 10 20, green 30 40, blue 50 60.
  const Bytes pcx = Cat(Header(8, 3, 2, 1, 2), {10, 20, 30, 40, 50, 60});
  CPcxPicture picture;
  ASSERT_TRUE(picture.bDecodePcx(pcx.data(), pcx.size()));
  const Bytes bmp = WriteBmp(picture, tree);
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.end()), (Bytes{50, 30, 10, 60, 40, 20, 0, 0}));
}

TEST(Pcx, SixteenColourPicturesPackedAndInPlanes) {
  // Packed: 3 pixels in 2 bytes (0x12, 0x30).
  const Bytes packed = Cat(Header(4, 1, 3, 1, 2), {0x12, 0x30});
  CPcxPicture picture;
  ASSERT_TRUE(picture.bDecodePcx(packed.data(), packed.size()));
  EXPECT_EQ(picture.nBitCount, 4);
  EXPECT_EQ(Bytes(picture.pBits, picture.pBits + 4), (Bytes{0x12, 0x30, 0, 0}));
  EXPECT_EQ(picture.pPalette[0], 10) << "header table entry 0: blue is its third byte";
  // Planes: 1 bit in each of 4 planes; pixel 0 has planes 0 and 2 (5), pixel 1 plane 3 (8).
  const Bytes planar = Cat(Header(1, 4, 2, 1, 1), {0x80, 0x00, 0x80, 0x40});
  ASSERT_TRUE(picture.bDecodePcx(planar.data(), planar.size()));
  EXPECT_EQ(picture.nBitCount, 4);
  EXPECT_EQ(picture.pBits[0], 0x58);
}

TEST(Pcx, RunsAndDamagedFiles) {
  CPcxPicture picture;
  // A run of 0xC5 7 writes five 7s; 0xC0 takes one byte and writes none; a
  // run crossing the end of a line loses its remainder.
  const Bytes runs = Cat(Cat(Header(8, 1, 8, 2, 8), {0xC0, 9, 0xC5, 7, 1, 2, 0xC4, 3, 0xC8, 4}), Palette256());
  ASSERT_TRUE(picture.bDecodePcx(runs.data(), runs.size()));
  EXPECT_EQ(Bytes(picture.pBits + 8, picture.pBits + 16), (Bytes{7, 7, 7, 7, 7, 1, 2, 3})) << "first line, last row";
  EXPECT_EQ(Bytes(picture.pBits, picture.pBits + 8), (Bytes{4, 4, 4, 4, 4, 4, 4, 4}));

  struct Damaged {
    const char* name;
    Bytes file;
  };
  Bytes notPcx = Header(8, 3, 2, 1, 2);
  notPcx[0] = 11;
  Bytes wide = Header(8, 3, 2, 1, 2);
  wide[9] = 0x7F;  // Xmax 32K: more pixels than allowed
  wide[11] = 0x7F;
  Bytes negative = Header(8, 3, 2, 1, 2);
  negative[4] = 5;  // Xmin above Xmax
  const Damaged damaged[] = {
      {"shorter than its header", Bytes(100, 10)},
      {"not a PCX", Cat(notPcx, {1, 2, 3, 4, 5, 6})},
      {"bit count 1", Cat(Header(1, 1, 8, 1, 1), {0xFF})},
      {"bit count 2", Cat(Header(2, 1, 4, 1, 1), {0xFF})},
      {"data ends before the last line", Cat(Header(8, 3, 2, 2, 2), {1, 2, 3, 4, 5, 6, 7})},
      {"run without its value", Cat(Header(8, 3, 2, 1, 2), {1, 2, 3, 4, 5, 0xC1})},
      {"colour table missing", Cat(Header(8, 1, 2, 1, 2), {1, 2})},
      {"bytes per line below the width", Cat(Header(8, 3, 4, 1, 2), Bytes(12, 1))},
      {"too large", Cat(wide, Bytes(64, 0))},
      {"no width", Cat(negative, Bytes(64, 0))},
  };
  for (const Damaged& d : damaged) {
    CPcxPicture refused;
    EXPECT_FALSE(refused.bDecodePcx(d.file.data(), d.file.size())) << d.name;
    EXPECT_EQ(refused.pBits, nullptr) << d.name;
  }
}

TEST(PcxConversion, AFoundPcxIsShownAsTheJpegBesideIt) {
  ProgramFolder tree;
  const Bytes pcx = Cat(Cat(Header(8, 1, 3, 2, 4), {1, 2, 3, 0, 4, 5, 6, 0}), Palette256());
  tree.Write("image/Logo.PCX", std::string(pcx.begin(), pcx.end()));
  tree.Load();
  const tScreenRes logo("Logo.PCX", 0);
  EXPECT_TRUE(logo.bFound);
  EXPECT_EQ(logo.nKind, tScreenRes::kPcx);
  EXPECT_EQ(logo.strFilePath, sLower(tree.Windows("image")) + "\\logoConvert.jpg");
  EXPECT_EQ(logo.strFileName, "logoConvert.jpg");
  EXPECT_TRUE(tree.Exists("image/logoConvert.bmp"));
  const std::string jpeg = tree.Read("image/logoConvert.jpg");
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(jpeg[1]), 0xD8);

  // An existing bitmap without its JPEG: only the JPEG is made, from the bitmap.
  std::filesystem::remove(tree.folder + "/image/logoConvert.jpg");
  tree.Write("image/Logo.PCX", "damaged now");
  tScreenRes again("Logo.PCX", 0);
  EXPECT_TRUE(tree.Exists("image/logoConvert.jpg"));

  // A damaged PCX leaves no output and the name of a JPEG that does not exist.
  tree.Write("image/bad.pcx", "not a picture");
  const tScreenRes bad("bad.pcx", 0);
  EXPECT_EQ(bad.strFileName, "badConvert.jpg");
  EXPECT_FALSE(tree.Exists("image/badConvert.bmp"));
  EXPECT_FALSE(tree.Exists("image/badConvert.jpg"));
}

TEST(PcxConversion, ConvertedNames) {
  EXPECT_EQ(OPictureConvertPCXToBMP::sConvertedName("C:\\Scr\\image\\Logo.PCX"), "c:\\scr\\image\\logoConvert.jpg");
  EXPECT_EQ(OPictureConvertPCXToBMP::sConvertedName("C:\\a.pcx\\b.pcx"), "c:\\aConvert.jpg\\bConvert.jpg");
  EXPECT_EQ(OPictureConvertPCXToBMP::sConvertedName("Pic.BMP"), "pic.bmp");
  EXPECT_EQ(iGetEncoderClsid("image/jpeg"), 0);
  EXPECT_EQ(iGetEncoderClsid("image/tiff"), -1);
}

}  // namespace
