/*
 * Google Test cases for qlStr and the qlstr functions. They check inline-then-heap growth,
 * assignments and appends that read the string's own text, substring, trim and path helpers, a
 * table of wildcard patterns, the comparisons and character tests, and the bounded copy and format
 * routines with their cutting.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/qlStr.h"

namespace {

TEST(QlStrStorage, InlineThenBlocksOf32) {
  const struct {
    int length;
    bool inlineBuffer;
    int capacity;
  } cases[] = {{0, true, 20}, {19, true, 20}, {20, false, 32}, {31, false, 32}, {40, false, 64}};
  for (const auto& c : cases) {
    qlStr s(std::string(static_cast<size_t>(c.length), 'x').c_str());
    EXPECT_EQ(s.GetLength(), c.length);
    EXPECT_EQ(s.IsInline(), c.inlineBuffer) << c.length;
    EXPECT_EQ(s.GetCapacity(), c.capacity) << c.length;
    EXPECT_EQ(s.c_str()[c.length], '\0');
  }
  qlStr grow;
  // Growth goes 20, 32, 64, 96, 128, since each step reserves length + 2 rounded to 32.
  for (int i = 0; i < 100; ++i) grow.AddChar(static_cast<char>('a' + i % 26));
  EXPECT_EQ(grow.GetLength(), 100);
  EXPECT_EQ(grow.GetCapacity() % 32, 0);
  grow.Empty();
  EXPECT_TRUE(grow.IsInline());
  EXPECT_EQ(grow.GetLength(), 0);
}

TEST(QlStrStorage, AssignCopyAppendOwnText) {
  qlStr s("abcdefghijklmnopqrstuvwxyz");
  // At(23) points inside the string itself, which exercises the in-place tail path.
  s.Assign(s.At(23));  // its last three characters
  EXPECT_STREQ(s, "xyz");
  s.Assign(nullptr);
  EXPECT_STREQ(s, "");
  qlStr t("0123456789012345678");  // inline, full
  // 38 characters need 39 bytes, so the string moves to a 64-byte heap block while reading its own
  // inline text.
  t.Append(t.c_str());            // grows while reading its own text
  EXPECT_STREQ(t, "01234567890123456780123456789012345678");
  // The count 2 limits the append to "ab".
  t.Append("abc", 2);
  EXPECT_TRUE(std::string(t.c_str()).ends_with("ab"));
  qlStr u;
  u.Copy(t);
  EXPECT_STREQ(u, t);
  // The cast selects the const char* overload, which empties the string.
  u.Copy(static_cast<const char*>(nullptr));
  EXPECT_STREQ(u, "");
  u.Fill('-', 5);
  EXPECT_STREQ(u, "-----");
  u.Truncate(2);
  EXPECT_STREQ(u, "--");
  // The copy constructor gives v its own storage, so assigning to v leaves u unchanged.
  qlStr v(u);
  v = "copy";
  EXPECT_STREQ(u, "--");
  // Index 4 equals the length, so the terminator is returned.
  EXPECT_EQ(v.GetAt(4), '\0');
}

TEST(QlStrText, PartsTrimsAndSearch) {
  qlStr s("abcdef"), out;
  s.Mid(2, 10, out);
  EXPECT_STREQ(out, "cdef");
  s.Mid(6, 1, out);
  EXPECT_STREQ(out, "");
  s.Left(2, out);
  EXPECT_STREQ(out, "ab");
  s.Right(10, out);
  EXPECT_STREQ(out, "abcdef");
  EXPECT_EQ(s.Find("CD", false), 2);
  EXPECT_EQ(s.Find("CD", true), -1);
  // Starting at 1 skips the only 'a'.
  EXPECT_EQ(s.Find("a", true, 1), -1);
  EXPECT_EQ(s.ReverseFind('f'), 5);
  qlStr t("xxabxx");
  t.TrimLeft('x');
  t.TrimRight('x');
  EXPECT_STREQ(t, "ab");
  qlStr u("<><>a<>");
  // The first call leaves "<><>a"; the second fails because the text now ends in 'a'.
  EXPECT_TRUE(u.TrimRightOnce("<>"));
  EXPECT_FALSE(u.TrimRightOnce("<>"));
  u.TrimLeft("<>");
  EXPECT_STREQ(u, "a");
  // Tab, CR and LF are all bytes of 32 or less.
  qlStr w("a b \t\r\n");
  w.TrimRightSpace();
  EXPECT_STREQ(w, "a b");
  qlStr q("\"quoted\"");
  q.StripQuotes();
  EXPECT_STREQ(q, "quoted");
  qlStr r("aXbXc");
  r.ReplaceAll("X", "--");
  EXPECT_STREQ(r, "a--b--c");
}

TEST(QlStrText, PathHelpers) {
  qlStr p("C:\\dir\\file.tar.gz"), out;
  p.GetFileTitle(out);
  EXPECT_STREQ(out, "file");
  p.GetExtension(out);
  EXPECT_STREQ(out, "gz");
  p.GetFileName(out);
  EXPECT_STREQ(out, "file.tar.gz");
  p.GetDirectory(out);
  EXPECT_STREQ(out, "C:\\dir");
  qlStr a("base");
  a.AppendPath("\\sub\\x.txt");
  EXPECT_STREQ(a, "base/sub/x.txt");
  // "x.txt" does not end in '/', so one is added, and the part's own leading '/' is dropped.
  a.AppendPath("/y");
  EXPECT_STREQ(a, "base/sub/x.txt/y");
  qlStr e("name.old");
  e.SetExtension("new");
  EXPECT_STREQ(e, "name.new");
  e.AddExtensionIfNone(".x");
  EXPECT_STREQ(e, "name.new");
  qlStr n("name");
  n.AddExtensionIfNone(".x");
  EXPECT_STREQ(n, "name.x");
  qlStr f("a/b\\c.txt");
  f.KeepFileName();
  EXPECT_STREQ(f, "c.txt");
  qlStr d("a/b\\c.txt");
  d.RemoveFileName();
  // Backslashes before the cut are left as they are.
  EXPECT_STREQ(d, "a/b\\");
  qlStr m("rel");
  m.MakeAbsolute("/root/");
  EXPECT_STREQ(m, "/root/rel");
  m.ToForwardSlashes();
  qlStr back("a\\b");
  back.ToForwardSlashes();
  EXPECT_STREQ(back, "a/b");
}

TEST(QlStrFree, WildcardTable) {
  const struct {
    const char* pattern;
    const char* text;
    bool caseSensitive;
    bool match;
  } cases[] = {
      {"a*c?", "abbcx", true, true},   {"a*c?", "abbcxyz", true, true}, {"a*c?", "ABBCX", true, false},
      {"a*c?", "ABBCX", false, true},  {"a*[0-9]", "ab5", true, false}, {"a[0-9]", "a5", true, true},
      {"a[xy]", "az", true, false},    {"[[a", "[a", true, true},       {"a[]]]", "a]", true, true},
      {"*.txt", "file.TXT", false, true}, {"?", "", true, false},       {"abc", "ab", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qlstr::WildcardMatch(c.pattern, c.text, c.caseSensitive), c.match) << c.pattern << " " << c.text;
}

TEST(QlStrFree, ComparisonsAndTests) {
  EXPECT_EQ(qlstr::Compare("a", "b"), -1);
  EXPECT_EQ(qlstr::CompareN("abX", "abY", 2), 0);
  EXPECT_EQ(qlstr::CompareNoCase("ABC", "abc"), 0);
  EXPECT_EQ(qlstr::CompareNoCaseN("ABx", "aby", 3), -1);
  EXPECT_EQ(qlstr::ComparePath("C:\\Dir\\A", "c:/dir/a"), 0);
  // Index 3 compares '/' with 'a', and the side at a separator sorts lower.
  EXPECT_EQ(qlstr::ComparePath("dir/a", "dira"), -1);  // the shorter part ended first
  EXPECT_EQ(qlstr::ComparePath("dira", "dir"), 1);
  EXPECT_TRUE(qlstr::EndsWithNoCase("file.TXT", ".txt"));
  // The last four characters ".txt" and "xtxt" differ at '.'.
  EXPECT_FALSE(qlstr::EndsWithNoCase("file.txt", "xtxt"));
  EXPECT_TRUE(qlstr::IsNumber("-12.5"));
  EXPECT_FALSE(qlstr::IsNumber("1.2.3"));
  EXPECT_FALSE(qlstr::IsNumber("-"));
  EXPECT_TRUE(qlstr::HasLower("ABc"));
  EXPECT_FALSE(qlstr::HasLower(nullptr));
  EXPECT_TRUE(qlstr::HasUpper("abC"));
  // Both hash only "a", giving 279.
  EXPECT_EQ(qlstr::HashFileName("A.TXT"), qlstr::HashFileName("a"));
  EXPECT_LT(qlstr::HashFileName("some\\long\\name.ext"), 1024);
  EXPECT_EQ(qlstr::SearchChar("abcabc", 'c', 3), 5);
  // The search starts at 1, so the first match is "ABC" at 3.
  EXPECT_EQ(qlstr::FindText("abcABC", "abc", false, 1), 3);
  qlStr key;
  qlstr::MakeFileKey("Dir\\File.Txt", key);
  EXPECT_STREQ(key, "dir/file");
}

TEST(QlStrFree, BoundedCopiesAndFormats) {
  char small[6];
  qlstr::SafeCopy(small, "abcdefgh", sizeof small);
  EXPECT_STREQ(small, "abcde");
  qlstr::SafeCopy(small, "ab", sizeof small);
  // Six bytes leave room for three more characters after "ab".
  qlstr::SafeCat(small, sizeof small, "cdefg");
  EXPECT_STREQ(small, "abcde");
  // The assertion text is read from standard error to prove the too-long format was reported.
  testing::internal::CaptureStderr();
  qlstr::SafeFormat(small, sizeof small, "%d-%s", 12, "long text");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("len < size"), std::string::npos);
  EXPECT_STREQ(small, "12-lo");
  qlStr f = qlStr::Format("%s=%04d", "key", 7);
  EXPECT_STREQ(f, "key=0007");
  std::string big(40000, 'z');
  qlStr cut = qlStr::Format("%s", big.c_str());
  // 40000 characters are cut to 31998 by the 31999-byte format buffer.
  EXPECT_EQ(cut.GetLength(), 31998);
  qlStr set;
  set.SetFormat("%c%c", 'o', 'k');
  EXPECT_STREQ(set, "ok");
}

}  // namespace
