/*
 * Checks the code page conversions against Windows behavior: round trips through the default ANSI
 * page, page 936 and UTF-8, counts with and without the terminating NUL, error codes for short
 * buffers, zero length and bad input, the default-character substitution, and the ANSI page taken
 * from ATM_ACP.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char kGbk[] = "\xD6\xD0\xCE\xC4 ATM";       // "Chinese ATM" in GBK
const char kUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87 ATM";  // the same in UTF-8
const char16_t kWide[] = u"\u4E2D\u6587 ATM";

TEST(CodePageTest, RoundTripsTable) {
  struct Case {
    UINT cp;
    const char* bytes;
  } cases[] = {{CP_ACP, kGbk}, {936, kGbk}, {CP_UTF8, kUtf8}};
  for (const auto& c : cases) {
    // Six UTF-16 units plus the NUL give the 7 asked for.
    int need = MultiByteToWideChar(c.cp, 0, c.bytes, -1, nullptr, 0);
    EXPECT_EQ(need, 7) << c.cp;  // with the NUL
    char16_t wide[16];
    ASSERT_EQ(MultiByteToWideChar(c.cp, 0, c.bytes, -1, wide, 16), 7);
    EXPECT_EQ(std::u16string(wide), kWide);
    int bytes = WideCharToMultiByte(c.cp, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(bytes, static_cast<int>(strlen(c.bytes)) + 1);
    char back[32];
    ASSERT_EQ(WideCharToMultiByte(c.cp, 0, wide, -1, back, sizeof back, nullptr, nullptr), bytes);
    EXPECT_STREQ(back, c.bytes);
    // An explicit length has no NUL.
    EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.bytes, c.cp == CP_UTF8 ? 3 : 2, nullptr, 0), 1);
    // A cut sequence at the end is one bad character.
    EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.bytes, c.cp == CP_UTF8 ? 5 : 3, wide, 16), 2);
  }
  // CP_ACP converts as 936 here because that is the default ANSI page, as the last test shows.
  EXPECT_EQ(platform::ConvertCodePage(kGbk, CP_ACP, CP_UTF8), kUtf8);
  EXPECT_EQ(platform::ConvertCodePage(kUtf8, CP_UTF8, CP_ACP), kGbk);
}

TEST(CodePageTest, ErrorsAsWindows) {
  char16_t wide[4];
  // A 4-unit buffer cannot hold the 7 units needed.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, -1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char small[4];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, kWide, -1, small, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A length of 0 is refused, not treated as an empty string.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, 0, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Bad UTF-8: U+FFFD, or an error when asked for.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF" "b", 3, wide, 4), 3);
  EXPECT_EQ(wide[1], u'\xFFFD');
  // The literal is split after the escape so that b stays a character of its own instead of
  // extending the hex escape.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF" "b", 3, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

  // A character GBK lacks takes the default character.
  const char16_t noGbk[] = u"a\u0E01b";  // Thai
  char out[8];
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, noGbk, 3, out, sizeof out, "#", &used), 3);
  EXPECT_EQ(std::string(out, 3), "a#b");
  EXPECT_TRUE(used);
  // A default character is refused for UTF-8.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, noGbk, 3, out, sizeof out, "#", &used), 0);  // not for UTF-8
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePageTest, AnsiCodePageFromTheEnvironment) {
  EXPECT_EQ(GetACP(), 936u);
  // ATM_ACP overrides the ANSI page, and FromWide follows it; unsetting it brings back 936.
  setenv("ATM_ACP", "65001", 1);
  EXPECT_EQ(GetACP(), 65001u);
  EXPECT_EQ(platform::FromWide(kWide), kUtf8);
  unsetenv("ATM_ACP");
  EXPECT_EQ(platform::FromWide(kWide), kGbk);
}

}  // namespace
