/*
 * Checks the char16_t string helper XStringToolsW against u16 literals: trimming, case mapping,
 * digit tests, splitting, hex parsing that also rewrites the text, in-place Replace and Remove,
 * and printf-style Format and AppendFormat. In the format strings, %s and %c take char16_t values
 * and %S and %C take narrow ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XStringTools.h"

namespace {

TEST(XStringToolsW, TrimCaseAndDigits) {
  EXPECT_EQ(XStringToolsW(u" \t\u4E2D\u6587 \r\n").Trim(u" \t\r\n"), u"\u4E2D\u6587");
  EXPECT_EQ(XStringToolsW(u"   ").Trim(u" "), u"");
  EXPECT_EQ(XStringToolsW(u"xxa").TrimLeft(u"x"), u"a");
  EXPECT_EQ(XStringToolsW(u"axx").TrimRight(u"x"), u"a");
  // Only the ASCII letter changes case; the accented and CJK letters are expected to stay as they
  // are.
  EXPECT_EQ(XStringToolsW(u"aZ\u00E0\u4E2D").MakeUpper(), u"AZ\u00E0\u4E2D");
  EXPECT_EQ(XStringToolsW(u"aZ").MakeLower(), u"az");
  // An empty text counts as numeric.
  EXPECT_TRUE(XStringToolsW(u"").IsNumeric());
  EXPECT_TRUE(XStringToolsW(u"0789").IsDigit());
  EXPECT_FALSE(XStringToolsW(u"\uFF11").IsDigit());  // a full-width digit is not a digit here
  EXPECT_TRUE(XStringToolsW::HasDoubleByte("\xD6\xD0"));
  // A null pointer builds an empty string.
  EXPECT_EQ(XStringToolsW(static_cast<const char16_t*>(nullptr)), u"");
  // The (text, start, count) form: start 1 and count 2 of abcdef give bc.
  EXPECT_EQ(XStringToolsW(u"abcdef", 1, 2), u"bc");
}

TEST(XStringToolsW, SplitHexReplaceRemove) {
  struct {
    const char16_t* text;
    const char16_t* delimiter;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {u"a||b", u"|", {u"a", u"", u"b"}},
      {u"a|b|", u"|", {u"a", u"b", u""}},
      {u"", u"|", {u""}},
      {u"ab", u"", {u"ab"}},
  };
  // Split keeps empty pieces before, between and after delimiters. An empty text gives one empty
  // piece, and an empty delimiter leaves the whole text as one piece.
  for (const auto& c : cases) {
    auto pieces = XStringToolsW(c.text).Split(c.delimiter);
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i], c.pieces[i]);
  }
  XStringToolsW hex(u"1aF");
  // 1AF is 1*256 + 10*16 + 15 = 431, and the call also upper-cases the object's own text.
  EXPECT_EQ(hex.HexToInt(), 431u);
  EXPECT_EQ(hex, u"1AF");
  // A 0x prefix is refused and gives all ones.
  EXPECT_EQ(XStringToolsW(u"0x1").HexToInt(), 0xFFFFFFFFu);
  EXPECT_EQ(XStringToolsW(u"").HexToInt(), 0u);
  XStringToolsW text(u"aaaa");
  // Matches are replaced from the left without overlap, so aaaa, which holds aa twice, becomes aa.
  EXPECT_TRUE(text.Replace(u"aa", u"a"));
  EXPECT_EQ(text, u"aa");
  EXPECT_FALSE(text.Replace(u"b", u"c"));
  EXPECT_FALSE(text.Replace(u"", u"c"));
  EXPECT_EQ(XStringToolsW(u"a\rb\r").Remove(u'\r'), u"ab");
  EXPECT_EQ(XStringToolsW(u"aab").Remove(u"ab"), u"b");
}

TEST(XStringToolsW, FormatConventions) {
  XStringToolsW text(u"old");
  // %I64d reads a 64-bit value, 1<<40 = 1099511627776, and %05.1f pads 2.5 to 002.5.
  EXPECT_EQ(text.Format(u"%s|%S|%c|%C|%d|%05.1f|%X|%I64d", u"\u4E2D", "ab", u'\u6587', 'z', -3, 2.5, 0xABu,
                        static_cast<int64_t>(1) << 40),
            u"\u4E2D|ab|\u6587|z|-3|002.5|AB|1099511627776");
  // The l and h prefixes choose wide or narrow text whatever the case of s, and %.1s keeps one
  // character.
  EXPECT_EQ(text.AppendFormat(u"[%-3ls][%3hs][%.1s]%%", u"a", "b", u"xyz"),
            u"\u4E2D|ab|\u6587|z|-3|002.5|AB|1099511627776[a  ][  b][x]%");
  EXPECT_EQ(XStringToolsW().Format(u"%05s", u"ab"), u"000ab");  // zero padding of a text
  EXPECT_EQ(XStringToolsW().Format(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
}

TEST(XStringToolsW, LongFormatIsWhole) {
  std::u16string big(20000, u'w');
  XStringToolsW text;
  text.Format(u"%s", big.c_str());
  EXPECT_EQ(text, big);
  text.Format(u"%*d", 20000, 1);
  EXPECT_EQ(text.size(), 20000u);
  auto length = [](const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = XStringToolsW::iFormattedLength(format, args);
    va_end(args);
    return n;
  };
  // The length is counted before formatting: abc, -, 12345 gives 3+1+5 = 9.
  EXPECT_EQ(length(u"%s-%d", u"abc", 12345), 9);
}

}  // namespace
