/*
 * Checks the narrow XStringTools class with Google Test, mostly through tables of cases that each
 * run under SCOPED_TRACE so a failure names its input. It covers trimming (including keeping
 * double-byte characters whole), construction, case and digit checks, splitting, hex parsing,
 * replacing, removing, masking and formatting. Several tests capture stderr and search it for an
 * assertion's message, which shows that a failed check is reported and the call then returns
 * normally. The formatting tests also fix the Windows runtime meanings of prefixes and the length
 * estimate used for formatting.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "XStringTools.h"

namespace {

// GB2312 text: two double-byte characters (0xD6D0 0xCEC4).
const char kGb[] = "\xD6\xD0\xCE\xC4";

struct TrimCase {
  const char* text;
  const char* set;
  const char* left;
  const char* right;
  const char* both;
};

TEST(XStringToolsTrim, TableOfCases) {
  // Blanks around a double-byte pair check that trimming spaces leaves the pair intact.
  const std::string gbBlank = std::string("  ") + kGb + "  ";
  const std::string gbLeft = std::string(kGb) + "  ";
  const std::string gbRight = "  " + std::string(kGb);
  const TrimCase cases[] = {
      {"   ", " ", "", "", ""},
      {"", " ", "", "", ""},
      {" \tab c\r\n", " \t\r\n", "ab c\r\n", " \tab c", "ab c"},
      {"xxaxx", "x", "axx", "xxa", "a"},
      {"abc", "", "abc", "abc", "abc"},
      {gbBlank.c_str(), " ", gbLeft.c_str(), gbRight.c_str(), kGb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each call works on a fresh object, because the trims change the text they return.
    EXPECT_EQ(XStringTools(c.text).TrimLeft(c.set), std::string(c.left));
    EXPECT_EQ(XStringTools(c.text).TrimRight(c.set), std::string(c.right));
    EXPECT_EQ(XStringTools(c.text).Trim(c.set), std::string(c.both));
  }
}

TEST(XStringToolsTrim, DoubleByteCharacterIsNeverSplit) {
  // The set holds the trail byte 0xC4 and the lead byte 0xD6 on their own: the
  // characters D6D0 and CEC4 must stay whole, a lone 0xC4 byte may go.
  const char set[] = "\xC4\xD6 ";
  EXPECT_EQ(XStringTools(kGb).Trim(set), std::string(kGb));
  EXPECT_EQ(XStringTools(kGb).TrimRight(set), std::string(kGb));
  EXPECT_EQ(XStringTools(kGb).TrimLeft(set), std::string(kGb));
  // A double-byte character in the set is removed as a whole.
  std::string text = std::string(kGb) + "ab" + kGb;
  // Given as one set, both pairs are removed as whole characters from each end, leaving only ab.
  EXPECT_EQ(XStringTools(text.c_str()).Trim("\xD6\xD0\xCE\xC4"), std::string("ab"));
  EXPECT_TRUE(XStringTools::HasDoubleByte(kGb));
  EXPECT_FALSE(XStringTools::HasDoubleByte("\xD6"));
  EXPECT_FALSE(XStringTools::HasDoubleByte("\xA1\xB0"));  // trail then lead
  EXPECT_FALSE(XStringTools::HasDoubleByte(nullptr));
}

TEST(XStringToolsTrim, NullSetReportsAndLeavesText) {
  testing::internal::CaptureStderr();
  XStringTools text(" a ");
  text.Trim(nullptr);
  EXPECT_EQ(text, " a ");
  // The captured stderr holds the assertion's message text, and the test goes on afterwards, so
  // the failed check did not abort.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("lpszTaget != NULL"), std::string::npos);
}

TEST(XStringToolsConstruct, NullAndParts) {
  EXPECT_EQ(XStringTools(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(XStringTools("abcdef", 2, 3), "cde");
  EXPECT_EQ(XStringTools("abcdef", 4, 10), "ef");  // cut at the end of the text
  // A start past the end gives an empty text rather than failing.
  EXPECT_EQ(XStringTools("abc", 5, 1), "");
  const char* t = "hello";
  EXPECT_EQ(XStringTools(t + 1, t + 4), "ell");
  XStringTools s;
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s, "");
}

TEST(XStringToolsCase, UpperLowerAndDigits) {
  // The byte above 127 stays as it is, because case mapping covers only ASCII letters.
  EXPECT_EQ(XStringTools("aB1z\xE0").MakeUpper(), "AB1Z\xE0");
  EXPECT_EQ(XStringTools("aB1Z").MakeLower(), "ab1z");
  EXPECT_TRUE(XStringTools("").IsDigit());
  EXPECT_TRUE(XStringTools("0123456789").IsDigit());
  EXPECT_FALSE(XStringTools("12a").IsDigit());
  EXPECT_FALSE(XStringTools(" 1").IsDigit());
}

struct SplitCase {
  const char* text;
  const char* delimiter;
  std::vector<std::string> pieces;
};

TEST(XStringToolsSplit, TableOfCases) {
  const SplitCase cases[] = {
      {"a;b", ";", {"a", "b"}},
      {"a;b;", ";", {"a", "b", ""}},
      {"a,,b,", ",", {"a", "", "b", ""}},
      {"", ",", {""}},
      {"a<>b<><>c", "<>", {"a", "b", "", "c"}},
      {"abc", "", {"abc"}},
      {"abc", nullptr, {"abc"}},
      {"abc", "x", {"abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + (c.delimiter ? c.delimiter : "null"));
    XStringTools text(c.text);
    auto pieces = text.Split(c.delimiter);
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i], c.pieces[i]);
    // The vector starts with a stale entry; the size check after Split shows that this overload
    // clears it first.
    std::vector<XStringTools> out{"stale"};
    text.Split(c.delimiter, out);
    EXPECT_EQ(out.size(), c.pieces.size());
    // Split is const and leaves the text as it was.
    EXPECT_EQ(text, c.text);
  }
}

TEST(XStringToolsHex, TableOfCases) {
  struct {
    const char* text;
    uint32_t value;
    const char* after;
  } cases[] = {
      {"1a2B", 0x1A2B, "1A2B"}, {"12G", 0xFFFFFFFF, "12G"},    {"", 0, ""},
      {"ffffffff", 0xFFFFFFFF, "FFFFFFFF"}, {"0000000010", 0x10, "0000000010"},
      {"100000000", 0xFFFFFFFF, "100000000"},  // beyond 32 bits
      {"0x10", 0xFFFFFFFF, "0X10"},          {" 1", 0xFFFFFFFF, " 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    XStringTools text(c.text);
    EXPECT_EQ(text.HexToInt(), c.value);
    // The text is upper-cased even when parsing fails, as 0x10 becoming 0X10 shows.
    EXPECT_EQ(text, c.after);
  }
}

TEST(XStringToolsReplace, TableOfCases) {
  struct {
    const char* text;
    const char* oldText;
    const char* newText;
    bool found;
    const char* after;
  } cases[] = {
      {"aba", "a", "aa", true, "aabaa"},   {"xyz", "a", "b", false, "xyz"},  {"aaaa", "aa", "a", true, "aa"},
      {"a\r\nb\r\n", "\r\n", "\n", true, "a\nb\n"}, {"abc", "", "x", false, "abc"},
      {"abc", "b", "", true, "ac"},        {"abc", "b", nullptr, true, "ac"}, {"", "a", "b", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    XStringTools text(c.text);
    // found is false both when the search text is absent and when it is empty. A null replacement
    // deletes, just like an empty one.
    EXPECT_EQ(text.Replace(c.oldText, c.newText), c.found);
    EXPECT_EQ(text, c.after);
  }
}

TEST(XStringToolsRemove, CharacterAndText) {
  EXPECT_EQ(XStringTools("a\rb\r\r").Remove('\r'), "ab");
  // Deletes the first character of each occurrence, searching from the start.
  EXPECT_EQ(XStringTools("aab").Remove("ab"), "b");
  EXPECT_EQ(XStringTools("xyz").Remove(""), "xyz");
  EXPECT_EQ(XStringTools("xyz").Remove(static_cast<const char*>(nullptr)), "xyz");
}

struct MaskCase {
  const char* text;
  // head and tail count the characters left visible at each end; everything between them is
  // filled.
  int head;
  int tail;
  const char* masked;
};

TEST(XStringToolsMask, TableOfCases) {
  // In the first row, 16 digits keep 6 at the head and 4 at the tail, so 6 fill characters remain;
  // the 11-digit row leaves just one.
  const MaskCase cases[] = {
      {"6222021234567890", 6, 4, "622202******7890"},
      {"abcdefghij", 6, 6, "abcdef****"},  // head and tail overlap: the rest after the head
      {"abcdefghij", 10, 0, "abcdefghij"}, // head reaches the length
      {"abcdefghij", 0, 10, "abcdefghij"}, // tail reaches the length
      {"abcdefghij", -1, 2, "abcdefghij"},
      {"abcdefghij", 0, 0, "**********"},
      {"12345678901", 6, 4, "123456*8901"},
      {"", 6, 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    XStringTools text(c.text);
    EXPECT_EQ(text.Mask('*', c.head, c.tail), c.masked);
    // Masking with a character keeps the length, because each hidden character is replaced one for
    // one.
    EXPECT_EQ(text.size(), std::string(c.text).size());
    // A fill given as text is expected to give the same result as the single fill character.
    EXPECT_EQ(XStringTools(c.text).Mask("*#", c.head, c.tail), c.masked);
  }
  EXPECT_EQ(XStringTools("abc").Mask(static_cast<const char*>(nullptr), 1, 1), "abc");
  // A zero fill removes the middle.
  EXPECT_EQ(XStringTools("6222021234567890").Mask('\0', 6, 4), "6222027890");
}

TEST(XStringToolsMask, RangeTableOfCases) {
  const struct {
    const char* text;
    int from;
    int to;
    const char* masked;
  } cases[] = {
      {"abc", 0, 3, "abc"},  {"abc", 5, 6, "abc"},  {"abc", 1, 0, "abc"},   {"abcdef", 2, 3, "a**def"},
      {"abcdef", 4, 9, "abc***"}, {"abcdef", 3, 1, "ab****"},  // a reversed range fills to the end
      {"abcdef", 3, 2, "abcdef"}, {"abcdef", 6, 6, "abcde*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.from) + ".." + std::to_string(c.to));
    // Positions are 1-based and inclusive: 2 to 3 on abcdef stars b and c, while a from of 0, or
    // one past the end, changes nothing.
    EXPECT_EQ(XStringTools(c.text).MaskRange('*', c.from, c.to), c.masked);
  }
}

TEST(XStringToolsFormat, ReplaceAppendAndTypes) {
  XStringTools text("old");
  // %05.1f pads 2.5 to width 5 with zeros, giving 002.5, and 255u under %x gives ff.
  EXPECT_EQ(text.Format("%d-%s-%c-%05.1f-%x", -12, "ab", 'z', 2.5, 255u), "-12-ab-z-002.5-ff");
  // -1 shifted left by 40 is -1099511627776, and AppendFormat adds to the text formatted just
  // above.
  EXPECT_EQ(text.AppendFormat("|%lld|%zu|%%", static_cast<long long>(-1) << 40, static_cast<size_t>(7)),
            "-12-ab-z-002.5-ff|-1099511627776|7|%");
  EXPECT_EQ(XStringTools().Format("[%-4s][%4s][%.2s]", "a", "b", "xyz"), "[a   ][   b][xy]");
  EXPECT_EQ(XStringTools().Format("%s", static_cast<const char*>(nullptr)), "(null)");
  // The Windows C runtime's meanings: zero-padded texts, 64-bit I64, UTF-16 %S.
  EXPECT_EQ(XStringTools().Format("%05s|%I64d|%S", "ab", static_cast<int64_t>(1) << 33, u"wide"),
            "000ab|8589934592|wide");
}

TEST(XStringToolsFormat, LongTextsStayInsideTheirBuffer) {
  // Each case yields more than the estimate or a very long text; under the
  // address sanitizer a write past the buffer would stop the test.
  const std::string big(100000, 'x');
  EXPECT_EQ(XStringTools().Format("%s", big.c_str()), big);
  XStringTools wide;
  wide.Format("%400.0f|", 1.0);  // wider than the estimate of 312
  // The 400 characters of the padded number plus the bar give 401.
  EXPECT_EQ(wide.size(), 401u);
  XStringTools huge;
  huge.Format("%f", DBL_MAX);  // 309 digits, beyond the estimate of 312 with the fraction
  // DBL_MAX prints 309 integer digits, a point and 6 fraction digits: 316 in all.
  EXPECT_EQ(huge.size(), 316u);
  XStringTools star;
  star.Format("%*d", 5000, 7);
  EXPECT_EQ(star.size(), 5000u);
  XStringTools many;
  for (int i = 0; i < 50; ++i) many.AppendFormat("%s%d", big.c_str() + 99990, i);
  EXPECT_EQ(many.substr(0, 11), "xxxxxxxxxx0");
  // Each round adds the last 10 x characters and then i: 500 x characters, plus 10 one-digit and
  // 40 two-digit numbers.
  EXPECT_EQ(many.size(), 50u * 10 + 10 + 40 * 2);
}

TEST(XStringToolsFormat, LengthEstimate) {
  auto estimate = [](const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = XStringTools::GetFormatLength(format, args);
    va_end(args);
    return n;
  };
  // The expected values are estimates, not exact lengths; literal text and %% count one each, so
  // abc%% estimates 4.
  EXPECT_EQ(estimate("abc%%"), 4);
  EXPECT_EQ(estimate("%s", "hello"), 5);
  // A null text counts the 6 characters of (null), and the empty text below still counts 1.
  EXPECT_EQ(estimate("%s", static_cast<const char*>(nullptr)), 6);
  EXPECT_EQ(estimate("%s", ""), 1);
  EXPECT_EQ(estimate("%.2s|%10s", "hello", "ab"), 2 + 1 + 10);
  // An integer counts a flat 32 and a c conversion counts 2. The 20.20 case expects 40, and the
  // alternate form of x adds 2 to the 32.
  EXPECT_EQ(estimate("%d", 1), 32);
  EXPECT_EQ(estimate("%20.20d", 1), 40);
  EXPECT_EQ(estimate("%c", 'a'), 2);
  EXPECT_EQ(estimate("%#x", 1), 34);
  EXPECT_EQ(estimate("%e", 1.0), 128);
  // A fixed-point float counts 312 plus its precision, 10 here, while e counts 128.
  EXPECT_EQ(estimate("%.10f", 1.0), 322);
  // Arguments are consumed by size: the text after a 64-bit value and a
  // double is still found.
  EXPECT_EQ(estimate("%I64d%f%s", static_cast<int64_t>(1), 1.0, "abc"), 32 + 312 + 3);
  EXPECT_EQ(estimate("%*s", 40, "a"), 40);
}

TEST(XStringToolsFormat, NullFormatReportsAndKeepsText) {
  testing::internal::CaptureStderr();
  XStringTools text("keep");
  text.Format(nullptr);
  EXPECT_EQ(text, "keep");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("lpszFormat != NULL"), std::string::npos);
}

TEST(XStringToolsFormat, StreamFormatter) {
  XStringTools text("x");
  EXPECT_EQ(text.FormatStream("%d|%5d|%-5d|%05d|%+d|%u|%o|%x|%X|%#6x|%c|%s|%%", 42, 7, 7, -42, 3, 4u, 8u, 255u,
                              255u, 255u, 'q', "ab"),
            "42|    7|7    |-0042|+3|4|10|ff|FF|0x  ff|q|ab|%");
  // 1.005 is stored slightly below itself in binary, so rounding to two decimals gives 1.00.
  EXPECT_EQ(text.FormatStream("%.2f|%e", 1.005, 1.5), "1.00|1.500000e+00");
  XStringTools more("a");
  // A format with no conversions replaces the text with its literal text.
  more.FormatStream("b");
  EXPECT_EQ(more, "b");
}

}  // namespace
