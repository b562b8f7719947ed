// The outside picture converter as the display program starts it: text
// pictures in their ring of names, scaled pictures, a video's size, the
// converter in the main application's folder, and a converter that is missing
// or does not end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "html/CHtmlBuilder.h"
#include "html/CPictureConverter.h"
#include "player_support.h"
#include "process_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Fixture over PlayerFixture(0). Install copies the built Glyphor test program to a path relative
// to the fixture's folder, creating its parent folders first so the copy has somewhere to land.
struct Converter : vistel_test::PlayerFixture {
  Converter() : PlayerFixture(0) {}
  void Install(const std::string& relative) {
    fs::create_directories(fs::path(tree.folder + "/" + relative).parent_path());
    atm_test::CopyProgram(atm_test::BinPath("outside/Glyphor"), tree.folder + "/" + relative);
  }
  // The converter's results are backslash paths under the module folder; platform::MapPath turns
  // them into paths the test can open with std::filesystem.
  std::string Native(const std::string& windowsPath) const { return platform::MapPath(windowsPath); }
};

// Width and height from a PNG file's header; 0, 0 when it is none.
std::pair<unsigned, unsigned> PngSize(const std::string& path) {
  const std::string b = atm_test::ReadWhole(path);
  // At least 24 bytes are needed because the height is read as four bytes at offset 20, ending at
  // offset 23.
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
  // Reads a big-endian 32-bit number. Each char goes through unsigned char first so a byte above
  // 0x7F does not sign-extend into the upper bits.
  auto at = [&](size_t i) {
    return (static_cast<unsigned>(static_cast<unsigned char>(b[i])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(b[i + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(b[i + 2])) << 8) | static_cast<unsigned char>(b[i + 3]);
  };
  return {at(16), at(20)};
}

// The expected names follow picture i taking slot (i + 1) mod 50. Index 2 gives 03, index 49 gives
// 00, and index 50 gives 01 again. That last one shares the first picture's slot, and the first
// picture's file must be gone.
TEST(PictureConverter, TextPicturesTakeTheirPlacesInARingOfFifty) {
  Converter c;
  c.Install("Glyphor");
  std::vector<std::string> pictures;
  for (int i = 0; i < 51; ++i) pictures.push_back(CPictureConverter::sTextToImage(u"HELLO <1>", u'1'));
  // ASSERT inside the loop stops at the first empty name and prints the converter log with it.
  for (const std::string& p : pictures) ASSERT_FALSE(p.empty()) << c.Log();
  const std::string folder = c.conf->m_strModuleFolder + "\\TEMPHTML\\";
  // rfind(prefix, 0) == 0 is a starts-with test on the returned path.
  EXPECT_EQ(pictures[2].rfind(folder + "textimage_03_", 0), 0u) << pictures[2];
  EXPECT_EQ(pictures[49].rfind(folder + "textimage_00_", 0), 0u) << pictures[49];
  EXPECT_EQ(pictures[50].rfind(folder + "textimage_01_", 0), 0u) << "the 51st takes the first place again";
  EXPECT_NE(pictures[50], pictures[0]) << "under a name of its own";
  EXPECT_FALSE(fs::exists(c.Native(pictures[0]))) << "the picture that held the place is gone";
  const auto size = PngSize(c.Native(pictures[50]));
  EXPECT_GT(size.first, 40u);
  EXPECT_GT(size.second, 10u);
  EXPECT_FALSE(fs::exists(c.Native(folder + "textimage.txt"))) << "the text does not outlive its conversion";

  // The fragment: at the cell origin, the cursor behind the text, also past the last column.
  tTextState state = c.player->m_oTextState;
  // This is the 52nd text picture, so it gets slot 52 mod 50 = 02. The column moves on by the
  // seven characters of PICTURE: 3 becomes 10, and 30 becomes 37 with no wrap.
  state.m_iCol = 3;
  state.m_iRow = 2;
  const std::u16string html = CHtmlBuilder::oGetInstance()->sTextImageHtml(u"PICTURE", state);
  EXPECT_NE(html.find(u"<img draggable='false' src='"), std::u16string::npos);
  EXPECT_NE(html.find(sWide("textimage_02_")), std::u16string::npos) << sWideToUtf8(html);
  EXPECT_EQ(state.m_iCol, 10);
  EXPECT_EQ(state.m_iRow, 2);
  state.m_iCol = 30;
  CHtmlBuilder::oGetInstance()->sTextImageHtml(u"PICTURE", state);
  EXPECT_EQ(state.m_iCol, 37);
}

TEST(PictureConverter, ScaledPicturesAndVideoSizes) {
  Converter c;
  c.Install("Glyphor");
  const std::string source = CPictureConverter::sTextToImage(u"SCALE", u'1');
  ASSERT_FALSE(source.empty());
  const std::string target = c.conf->m_strModuleFolder + "\\image\\scaled.png";
  fs::create_directories(c.tree.folder + "/image");
  // The first call must succeed and produce exactly 20 x 10. That gives the failed call below an
  // existing target it could wrongly leave in place.
  EXPECT_TRUE(CPictureConverter::bResize(source, target, 20, 10));
  EXPECT_EQ(PngSize(c.Native(target)), std::make_pair(20u, 10u));
  c.tree.Write("image/broken.png", "not a picture");
  EXPECT_FALSE(CPictureConverter::bResize(c.conf->m_strModuleFolder + "\\image\\broken.png", target, 20, 10));
  // A failed resize must remove the target, not leave the earlier 20 x 10 picture there.
  EXPECT_FALSE(fs::exists(c.Native(target))) << "an earlier picture is not taken for a failed one";

  // A video track header of 640 x 360 (16.16 numbers behind the matrix).
  std::string mp4(200, '\0');
  // The box type "tkhd" sits at offset 4. Width is four bytes at 84 and height four bytes at 88,
  // each with its whole-number part in the first two bytes.
  mp4.replace(4, 4, "tkhd");
  const unsigned char size[8] = {0x02, 0x80, 0, 0, 0x01, 0x68, 0, 0};
  mp4.replace(84, 8, reinterpret_cast<const char*>(size), 8);
  c.tree.Write("video/clip.mp4", mp4);
  // Starting values differ from the file's, so the success shows they were overwritten. After the
  // failure, width still holds 640.
  int width = 800, height = 600;
  EXPECT_TRUE(CPictureConverter::bMediaInfo(c.conf->m_strModuleFolder + "\\video\\clip.mp4", width, height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 360);
  c.tree.Write("video/other.mp4", "nothing to read");
  EXPECT_FALSE(CPictureConverter::bMediaInfo(c.conf->m_strModuleFolder + "\\video\\other.mp4", width, height));
  EXPECT_EQ(width, 640) << "the caller's size stays";
  // With default -1, a result of 0 shows the failed read wrote 0 to both MediaInfo entries of the
  // screen ini.
  EXPECT_EQ(GetPrivateProfileIntA("MediaInfo", "Width", -1, c.conf->m_strScreenIni.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileIntA("MediaInfo", "Height", -1, c.conf->m_strScreenIni.c_str()), 0);
}

// Each step's source is the previous step's target, so one failed conversion also fails every step
// after it.
TEST(PictureConverter, ScaledPicturesOfEachFormatKeepTheFormatOfTheirName) {
  Converter c;
  c.Install("Glyphor");
  fs::create_directories(c.tree.folder + "/image");
  const std::string folder = c.conf->m_strModuleFolder + "\\image\\";
  // A 4 x 2 GIF of four colours; each scaled copy is the next one's source.
  const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x02, 0x00, 0x81, 0x00, 0x00, 0xff, 0x00,
                               0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x2c, 0x00, 0x00, 0x00, 0x00,
                               0x04, 0x00, 0x02, 0x00, 0x00, 0x02, 0x05, 0x44, 0xa8, 0x71, 0x62, 0x50, 0x00, 0x3b};
  c.tree.Write("image/logo.gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
  struct Step {
    const char* source;
    const char* target;
    const char* signature;
  };
  const Step steps[] = {{"logo.gif", "logo_ZEPImage_Resized.jpg", "\xFF\xD8\xFF"},
                        {"logo_ZEPImage_Resized.jpg", "logo_ZEPImage_Resized.bmp", "BM"},
                        {"logo_ZEPImage_Resized.bmp", "logo_ZEPImage_Resized.png", "\x89PNG"},
                        {"logo_ZEPImage_Resized.png", "logo_ZEPImage_Resized.gif", "\x89PNG"}};
  for (const Step& s : steps) {
    EXPECT_TRUE(CPictureConverter::bResize(folder + s.source, folder + s.target, 40, 20)) << s.source << c.Log();
    // Each target's first bytes are compared with the signature listed for its step.
    EXPECT_EQ(atm_test::ReadWhole(c.Native(folder + s.target)).rfind(s.signature, 0), 0u) << s.target;
  }
  EXPECT_EQ(PngSize(c.Native(folder + "logo_ZEPImage_Resized.png")), std::make_pair(40u, 20u));
  // A picture cut short is not scaled.
  const std::string jpeg = atm_test::ReadWhole(c.Native(folder + "logo_ZEPImage_Resized.jpg"));
  // Only the first half of a valid JPEG is kept, so the format is right but the data ends early.
  c.tree.Write("image/cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  EXPECT_FALSE(CPictureConverter::bResize(folder + "cut.jpg", folder + "cut_ZEPImage_Resized.jpg", 40, 20));
}

TEST(PictureConverter, TheMainApplicationsConverterAMissingOneAndOneThatDoesNotEnd) {
  Converter c;
  // No converter is installed in the module folder here, so the path points into
  // m_strVarnelFolder. With nothing there either, no picture is made and the text comes back as
  // HTML text with its space as &nbsp;.
  EXPECT_EQ(CPictureConverter::sConverterPath(), c.conf->m_strVarnelFolder + "Glyphor.exe");
  EXPECT_TRUE(CPictureConverter::sTextToImage(u"NONE", u'1').empty());
  tTextState state = c.player->m_oTextState;
  EXPECT_NE(CHtmlBuilder::oGetInstance()->sTextImageHtml(u"AS TEXT", state).find(u"AS&nbsp;TEXT"), std::u16string::npos)
      << "without a picture the text is shown as text";

  // VARNEL is a sibling of the fixture's folder. A converter copied there is enough for
  // sTextToImage to succeed.
  const std::string varnel = fs::path(c.tree.folder).parent_path().string() + "/VARNEL/Glyphor";
  fs::create_directories(fs::path(varnel).parent_path());
  atm_test::CopyProgram(atm_test::BinPath("outside/Glyphor"), varnel);
  EXPECT_FALSE(CPictureConverter::sTextToImage(u"VARNEL", u'1').empty()) << c.Log();

  // A shell script that sleeps 60 s stands in the module folder, made executable by owner_all. The
  // path then prefers the module folder. bRun gives up after 300 ms, returns false and logs that
  // it ended the converter.
  c.tree.Write("Glyphor", "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(c.tree.folder + "/Glyphor", fs::perms::owner_all);
  EXPECT_EQ(CPictureConverter::sConverterPath(), c.conf->m_strModuleFolder + "\\Glyphor.exe");
  EXPECT_FALSE(CPictureConverter::bRun("Glyphor -textconvert", 300));
  EXPECT_NE(c.Log().find("Picture converter still running after 300 ms: ended."), std::string::npos);
}

}  // namespace
