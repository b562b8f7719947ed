/*
 * Checks the printf family against Windows meanings: a table compares FormatWindows output with
 * the expected text, and a second test checks that each bounded entry point stops at its size and
 * signals a cut in its own way.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using platform::FormatWindows;

TEST(FormatTest, WindowsMeaningsTable) {
  const char16_t wide[] = u"\u4E2D\u6587ab";
  // '0' pads strings and chars too; precision cuts strings ("%05.2s" gives "000ab") but turns zero
  // padding off for integers ("%05.3d" gives "  007"); h and hh cut values, so 70000 gives 70000 -
  // 65536 = 4464 and 257 gives 1.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {FormatWindows("%05s", "12"), "00012"},
      {FormatWindows("%-5s|", "12"), "12   |"},
      {FormatWindows("%5s", "12"), "   12"},
      {FormatWindows("%05.2s", "abcd"), "000ab"},
      {FormatWindows("%03s", "abcdef"), "abcdef"},  // never cut by the width
      {FormatWindows("%03c", 'x'), "00x"},
      {FormatWindows("%I64d", static_cast<int64_t>(-1234567890123LL)), "-1234567890123"},
      {FormatWindows("%I64u", static_cast<uint64_t>(18446744073709551615ULL)), "18446744073709551615"},
      {FormatWindows("%012I64d", static_cast<int64_t>(-42)), "-00000000042"},
      {FormatWindows("%I64X", static_cast<uint64_t>(0xABCDEF0123ULL)), "ABCDEF0123"},
      {FormatWindows("%ld/%lu/%lx", static_cast<LONG>(-5), static_cast<DWORD>(4000000000u), static_cast<DWORD>(255)),
       "-5/4000000000/ff"},
      {FormatWindows("%S|%ls|%hs", wide, wide, "n"), "\xD6\xD0\xCE\xC4" "ab|\xD6\xD0\xCE\xC4" "ab|n"},
      {FormatWindows("%.3S", u"abcdef"), "abc"},
      {FormatWindows("%C", static_cast<int>(u'A')), "A"},
      {FormatWindows("%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
       "(null)|(null)"},
      {FormatWindows("%+d % d %05d %-5d| %.3d %05.3d", 5, 5, -42, 7, 7, 7), "+5  5 -0042 7    | 007   007"},
      {FormatWindows("%#x %#X %#o %x", 255, 255, 8, 0), "0xff 0XFF 010 0"},
      {FormatWindows("%hd %hhu", 70000, 257), "4464 1"},
      {FormatWindows("%*d|%-*d|%.*s", 4, 1, 3, 2, 2, "xyz"), "   1|2  |xy"},
      {FormatWindows("%.2f %8.3e %g", 3.14159, 1234.5, 0.5), "3.14 1.234e+03 0.5"},
      {FormatWindows("%p", reinterpret_cast<void*>(0x2A)), "000000000000002A"},
      {FormatWindows("100%% %n%d", static_cast<int*>(nullptr), 1), "100% 1"},
      {FormatWindows("%y%d", 3), "%y3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, BoundedEntriesNeverWritePastTheirSize) {
  char buf[16];
  // Filling with 'X' shows every byte the call writes and the first one it leaves alone.
  memset(buf, 'X', sizeof buf);
  // _snprintf: Windows' old rules, no NUL when the text fills the count.
  EXPECT_EQ(_snprintf(buf, 4, "%s", "abc"), 3);
  EXPECT_STREQ(buf, "abc");
  memset(buf, 'X', sizeof buf);
  EXPECT_EQ(_snprintf(buf, 4, "%s", "abcd"), 4);
  EXPECT_EQ(std::string(buf, 5), "abcdX");
  memset(buf, 'X', sizeof buf);
  // "%05s" of "abc" needs 5 characters; only "00ab" fits in 4, so the result is -1 with no NUL.
  EXPECT_EQ(_snprintf(buf, 4, "%05s", "abc"), -1);
  EXPECT_EQ(std::string(buf, 5), "00abX");

  memset(buf, 'X', sizeof buf);
  EXPECT_EQ(sprintf_s(buf, 4, "%d", 123), 3);
  EXPECT_STREQ(buf, "123");
  // On overflow sprintf_s returns -1 and leaves an empty string, touching nothing past its size.
  EXPECT_EQ(sprintf_s(buf, 4, "%d", 1234), -1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[4], 'X');
  char arr[6];
  EXPECT_EQ(sprintf_s(arr, "%05s", "7"), 5);  // the array form
  EXPECT_STREQ(arr, "00007");

  memset(buf, 'X', sizeof buf);
  // _TRUNCATE fills 7 characters and a NUL; a count under the size cuts at the count, and one
  // above it that the text overruns empties buf.
  EXPECT_EQ(_snprintf_s(buf, 8, _TRUNCATE, "%s", "0123456789"), -1);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(_snprintf_s(buf, 8, 3, "%s", "0123456789"), -1);
  EXPECT_STREQ(buf, "012");
  EXPECT_EQ(_snprintf_s(buf, 8, 5, "%s", "01"), 2);
  EXPECT_STREQ(buf, "01");
  EXPECT_EQ(_snprintf_s(buf, 8, 20, "%s", "0123456789"), -1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[8], 'X');

  // Plain sprintf: Windows meanings, cut at an array's end.
  char small[8];
  // small holds 8 bytes, so the 12 digits are cut to 7 plus the NUL, and 7 is returned.
  EXPECT_EQ(sprintf(small, "%I64d", static_cast<int64_t>(123456789012LL)), 7);
  EXPECT_STREQ(small, "1234567");
  char* p = buf;
  EXPECT_EQ(sprintf(p, "%04s|%S", "1", u"w"), 6);
  EXPECT_STREQ(buf, "0001|w");

  std::string big(2000, 'a');
  char w[1100];
  // wsprintfA stops at 1023 characters however long the source is.
  EXPECT_EQ(wsprintfA(w, "%s", big.c_str()), 1023);
  EXPECT_EQ(strlen(w), 1023u);
}

}  // namespace
