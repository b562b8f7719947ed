// Receipt character sets from CharsetConverter.ini.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "print/ORecieptConverter.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in its own scratch folder as the current directory, because the converter reads
// CharsetConverter.ini from there; TearDown goes back to the previous directory.
class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = atm_test::MakeScratchDir("charsets");
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override { fs::current_path(old_); }
  // Binary mode keeps the \n line ends exactly as written.
  void Ini(const std::string& text) { std::ofstream(dir_ + "/CharsetConverter.ini", std::ios::binary) << text; }
  std::string dir_;
  fs::path old_;
};

TEST_F(ConverterTest, SectionsOfTheFile) {
  // Names come back in name order, not file order; ONLYCODES drops out because it has no pairs and
  // is not the last section, the blocks with a bad or empty name are skipped, and lines that are
  // not a single pair are ignored.
  Ini("0x41=0x42\n"                                     // before any section: ignored
      "[GBK]\nInputEncoding=936\nOutputEncoding=65001\n0x41=0x61\n0x41 = 0x62\n"
      "[ONLYCODES]\nInputEncoding=1252\nOutputEncoding=1252\n"
      "[bad name]\n0x43=0x44\n"                           // skipped block
      "[]\n0x45=0x46\n"
      "[LATIN]\nInputEncoding=1252\nOutputEncoding=1252\n0x80=0x45\nnot a pair\na=b=c\n"
      "[LAST]\nInputEncoding=1256\nOutputEncoding=1256\n");
  ORecieptConverter converter;
  EXPECT_EQ(converter.GetCharsetNames(), (std::vector<std::string>{"GBK", "LAST", "LATIN"}))
      << "a section without pairs counts only at the end of the file";
  EXPECT_EQ(converter.GetOutputCodePage("GBK"), 65001);
  EXPECT_EQ(converter.GetOutputCodePage("LAST"), 1256);
  EXPECT_EQ(converter.GetOutputCodePage("NONE"), 0);
  EXPECT_EQ(converter.GetOutputCodePage(nullptr), 0);

  // GBK text to UTF-8; the second pair for 'A' wins. The text is converted
  // in place: what does not fit its own length is cut.
  char text[64] = "A \xD6\xD0\xCE\xC4";  // "A 中文" in GBK
  int start = 0, end = 0;
  // A start and end of 0 cover the whole text.
  ASSERT_TRUE(converter.Convert(text, "GBK", start, end));
  EXPECT_STREQ(text, "b \xE4\xB8\xAD\xE6");
  // Substitutions only in the range; the code page stays.
  char latin[16] = "\x80" "AB\x80";
  start = 1;
  end = 3;
  ASSERT_TRUE(converter.Convert(latin, "LATIN", start, end));
  EXPECT_STREQ(latin, "\x80" "AB\x80");
  start = 0;
  end = 0;
  ASSERT_TRUE(converter.Convert(latin, "LATIN", start, end));
  EXPECT_STREQ(latin, "EABE");

  char shortText[8] = "AB";
  // A start past the text's length, an unknown charset and a null name each make Convert fail and
  // leave the text unchanged.
  start = 3;
  EXPECT_FALSE(converter.Convert(shortText, "LATIN", start, end));
  start = 0;
  EXPECT_FALSE(converter.Convert(shortText, "NONE", start, end));
  EXPECT_FALSE(converter.Convert(shortText, nullptr, start, end));
  EXPECT_STREQ(shortText, "AB");

  EXPECT_EQ(converter.Convert2Unicode("\xD6\xD0", 936, nullptr), u"\u4E2D");
  EXPECT_EQ(converter.Convert2Unicode("\xC7", 1252, "LAST"), u"\u0627") << "the charset's code page replaces the caller's";
  // A null input gives an empty result.
  EXPECT_EQ(converter.Convert2Unicode(nullptr, 936, nullptr), u"");
}

TEST_F(ConverterTest, NoFileGivesTheEmptyCharset) {
  ORecieptConverter converter;
  // Without the ini file the converter still offers one charset, and its name is empty.
  EXPECT_EQ(converter.GetCharsetNames(), (std::vector<std::string>{""}));
}

}  // namespace
