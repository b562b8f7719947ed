#include <windows.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "process_support.h"
#include "test_support.h"

namespace {

using atm_test::ReadWhole;

void WriteNative(const std::string& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = atm_test::MakeScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    native_ = dir_ + "/test.ini";
    ini_ = platform::ToWindowsPath(native_);  // the caller's Windows spelling
  }
  void ChangesOfOtherProcessesAreSeen(const std::string& ini);
  std::string dir_, native_, ini_;
};

const char kSample[] =
    "; comment line\r\n"
    "[General]\r\n"
    "Name = Alpha   \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "HalfQuote=\"abc\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Number=12abc\r\n"
    "Neg=-42\r\n"
    "Hex=0x10\r\n"
    "\tSpaces =  7 \r\n"
    "[general]\r\n"
    "Name=Second\r\n"
    "[ Other ]\r\n"
    "key=v;not a comment\r\n"
    "odd [line\r\n"
    "[Broken\r\n"
    "after=1";

TEST_F(ProfileTest, GetStringTable) {
  WriteNative(native_, kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    DWORD size;
    const char* want;
    DWORD ret;
  } cases[] = {
      {"General", "Name", "d", 64, "Alpha", 5},
      {"GENERAL", "nAmE", "d", 64, "Alpha", 5},  // case of section and key
      {"General", "Quoted", "d", 64, "  spaced  ", 10},
      {"General", "Single", "d", 64, "x", 1},
      {"General", "HalfQuote", "d", 64, "\"abc", 4},
      {"General", "Empty", "dflt", 64, "", 0},     // present but empty: no default
      {"General", "NoEquals", "dflt", 64, "dflt", 4},
      {"General", "Spaces", "d", 64, "7", 1},
      {"General", "Missing", "def  ", 64, "def", 3},  // trailing blanks of the default go
      {"General", "Missing", nullptr, 64, "", 0},
      {"Nowhere", "Name", "dd", 64, "dd", 2},
      {"General", "Name", "d", 3, "Al", 2},  // cut at the buffer
      {"General", "Name", "d", 6, "Alpha", 5},
      {"General", "Name", "d", 5, "Alph", 4},
      {"General", "Name", "d", 1, "", 0},
      {"General", "Missing", "abcdef", 4, "abc", 3},
      {"Other", "key", "d", 64, "v;not a comment", 15},
      {"Other", "after", "d", 64, "1", 1},  // "[Broken" is no section
      {" General ", "Name  ", "d", 64, "Alpha", 5},  // blanks around the asked names
      {"General", "\tSpaces ", "d", 64, "7", 1},
  };
  for (const auto& c : cases) {
    char buf[65];
    memset(buf, 'X', sizeof buf);
    DWORD r = GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, ini_.c_str());
    EXPECT_EQ(r, c.ret) << c.section << "/" << c.key << " size " << c.size;
    EXPECT_STREQ(buf, c.want) << c.section << "/" << c.key << " size " << c.size;
    EXPECT_EQ(buf[c.size], 'X') << "wrote past the size";
  }
}

TEST_F(ProfileTest, GetIntTable) {
  WriteNative(native_, kSample);
  struct Case {
    const char* key;
    INT def;
    INT want;
  } cases[] = {
      {"Number", 5, 12}, {"Neg", 5, -42},     {"Hex", 5, 16},    {"Missing", 5, 5},
      {"Empty", 9, 9},   {"NoEquals", 3, 3},  {"Spaces", 0, 7},  {"Name", 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("general", c.key, c.def, ini_.c_str())), c.want) << c.key;
  // Hex digits after "0x", up to the first other character.
  WriteNative(native_, "[Hex]\nUpper=0X1fz\nNegative=-0x10\nBare=0x\nZero=0\nOctalLooking=010\n");
  struct HexCase {
    const char* key;
    INT want;
  } hex[] = {{"Upper", 31}, {"Negative", -16}, {"Bare", 0}, {"Zero", 0}, {"OctalLooking", 10}};
  for (const auto& c : hex)
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("Hex", c.key, 7, ini_.c_str())), c.want) << c.key;
}

std::string List(const char* buf, DWORD ret) { return std::string(buf, ret); }
// A text with its NULs: Nul("a\0b\0") is the 4 characters a, NUL, b, NUL.
template <size_t N>
std::string Nul(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST_F(ProfileTest, ListsAndTheirCuts) {
  WriteNative(native_, kSample);
  char buf[128];
  // Section names: duplicates once, blanks inside the brackets dropped.
  DWORD r = GetPrivateProfileSectionNamesA(buf, sizeof buf, ini_.c_str());
  EXPECT_EQ(List(buf, r + 1), Nul("General\0Other\0\0"));
  r = GetPrivateProfileStringA(nullptr, "ignored", "d", buf, sizeof buf, ini_.c_str());
  EXPECT_EQ(r, 14u);
  memset(buf, 'X', sizeof buf);
  r = GetPrivateProfileSectionNamesA(buf, 12, ini_.c_str());
  EXPECT_EQ(r, 10u);  // size - 2
  EXPECT_EQ(std::string(buf, 12), Nul("General\0Ot\0\0"));
  EXPECT_EQ(buf[12], 'X');

  r = GetPrivateProfileStringA("General", nullptr, "d", buf, sizeof buf, ini_.c_str());
  EXPECT_EQ(List(buf, r), Nul("Name\0Quoted\0Single\0HalfQuote\0Empty\0NoEquals\0Number\0Neg\0Hex\0Spaces\0"));
  EXPECT_EQ(buf[r], 0);

  r = GetPrivateProfileSectionA("OTHER", buf, sizeof buf, ini_.c_str());
  // A line without '=' is a key without a value; comments are left out.
  EXPECT_EQ(List(buf, r + 1), Nul("key=v;not a comment\0odd [line\0after=1\0\0"));
  r = GetPrivateProfileSectionA("Other", buf, 10, ini_.c_str());
  EXPECT_EQ(r, 8u);
  EXPECT_EQ(std::string(buf, 10), Nul("key=v;no\0\0"));

  r = GetPrivateProfileSectionA("Nowhere", buf, sizeof buf, ini_.c_str());
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(ProfileTest, MissingFileGivesDefaults) {
  std::string missing = ini_ + "x";
  char buf[16] = "junk";
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "dflt", buf, sizeof buf, missing.c_str()), 4u);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 77, missing.c_str()), 77u);
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, sizeof buf, missing.c_str()), 0u);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFile) {
  WriteNative(native_,
              "; head\r\n[A]\r\nx = 1 ; note\r\nName = old\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("a", "NAME", "new", ini_.c_str()));  // keeps the key's spelling
  ASSERT_TRUE(WritePrivateProfileStringA("A", "added", "3", ini_.c_str()));  // after the last line, before the blank
  ASSERT_TRUE(WritePrivateProfileStringA("C", "z", " spaced", ini_.c_str()));
  EXPECT_EQ(ReadWhole(native_),
            "; head\r\n[A]\r\nx = 1 ; note\r\nName=new\r\nadded=3\r\n\r\n[B]\r\ny=2\r\n[C]\r\nz= spaced\r\n");
  char buf[32];
  GetPrivateProfileStringA("C", "z", "", buf, sizeof buf, ini_.c_str());
  EXPECT_STREQ(buf, "spaced");

  ASSERT_TRUE(WritePrivateProfileStringA("A", "x", nullptr, ini_.c_str()));  // delete a key
  ASSERT_TRUE(WritePrivateProfileStringA("b", nullptr, nullptr, ini_.c_str()));  // delete a section
  ASSERT_TRUE(WritePrivateProfileStringA("A", "gone", nullptr, ini_.c_str()));  // deleting nothing is fine
  EXPECT_EQ(ReadWhole(native_), "; head\r\n[A]\r\nName=new\r\nadded=3\r\n\r\n[C]\r\nz= spaced\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("A", "x", -1, ini_.c_str()), static_cast<UINT>(-1));
}

TEST_F(ProfileTest, WriteCreatesFileAndKeepsUnixLineEnds) {
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "V", ini_.c_str()));
  EXPECT_EQ(ReadWhole(native_), "[S]\r\nK=V\r\n");

  std::string unix_ = dir_ + "/unix.ini";
  WriteNative(unix_, "[S]\nK=V");  // no line end at the end
  ASSERT_TRUE(WritePrivateProfileStringA("S", "L", "W", platform::ToWindowsPath(unix_).c_str()));
  EXPECT_EQ(ReadWhole(unix_), "[S]\nK=V\nL=W\n");

  std::string noDir = platform::ToWindowsPath(dir_ + "/no/such/x.ini");
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", noDir.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "K", "V", ini_.c_str()));
}

TEST_F(ProfileTest, WriteSectionReplacesItsLines) {
  WriteNative(native_, "[A]\r\nold=1\r\n;c\r\n[B]\r\nb=1\r\n");
  ASSERT_TRUE(WritePrivateProfileSectionA("a", "k1=v1\0junk\0k2 = v2\0", ini_.c_str()));
  ASSERT_TRUE(WritePrivateProfileSectionA("New", "n=1\0", ini_.c_str()));
  EXPECT_EQ(ReadWhole(native_), "[A]\r\nk1=v1\r\nk2 = v2\r\n[B]\r\nb=1\r\n[New]\r\nn=1\r\n");
  ASSERT_TRUE(WritePrivateProfileSectionA("B", nullptr, ini_.c_str()));
  EXPECT_EQ(ReadWhole(native_), "[A]\r\nk1=v1\r\nk2 = v2\r\n[New]\r\nn=1\r\n");
}

TEST_F(ProfileTest, FileNameWithoutRegardToCase) {
  WriteNative(dir_ + "/Config.ini", "[S]\r\nK=1\r\n");
  std::string other = platform::ToWindowsPath(dir_) + "\\CONFIG.INI";
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, other.c_str()), 1u);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "2", other.c_str()));
  EXPECT_EQ(ReadWhole(dir_ + "/Config.ini"), "[S]\r\nK=2\r\n");
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        WritePrivateProfileStringA(t % 2 ? "Odd" : "Even", key.c_str(), key.c_str(), ini_.c_str());
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t)
    for (int i = 0; i < 30; ++i) {
      std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
      char buf[32];
      GetPrivateProfileStringA(t % 2 ? "Odd" : "Even", key.c_str(), "", buf, sizeof buf, ini_.c_str());
      EXPECT_EQ(key, buf);
    }
}

TEST_F(ProfileTest, WideFormsGoThroughTheAnsiCodePage) {
  const char16_t value[] = u"\u4E2D\u6587";  // "Chinese" in Chinese
  ASSERT_TRUE(WritePrivateProfileStringW(u"App", u"Name", value, platform::ToWide(ini_).c_str()));
  EXPECT_EQ(ReadWhole(native_), "[App]\r\nName=\xD6\xD0\xCE\xC4\r\n");  // GBK bytes
  char16_t buf[8];
  EXPECT_EQ(GetPrivateProfileStringW(u"app", u"name", u"", buf, 8, platform::ToWide(ini_).c_str()), 2u);
  EXPECT_EQ(std::u16string(buf), value);
  EXPECT_EQ(GetPrivateProfileStringW(u"app", u"name", u"", buf, 2, platform::ToWide(ini_).c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntW(u"App", u"Missing", 4, platform::ToWide(ini_).c_str()), 4u);
}

// Runs a shell command in a process of its own and waits for it.
int RunInOtherProcess(const std::string& command) {
  pid_t pid = atm_test::Spawn({"/bin/sh", "-c", command}, "");
  int status = -1;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

// The file at native_, read through the Windows name ini, as other processes change it.
void ProfileTest::ChangesOfOtherProcessesAreSeen(const std::string& ini) {
  char buf[16];
  // Rewritten in place at once, same size: the same second and maybe the same time stamp.
  WriteNative(native_, "[S]\r\nK=1\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, ini.c_str()), 1u);
  ASSERT_EQ(RunInOtherProcess("printf '[S]\\r\\nK=2\\r\\n' > '" + native_ + "'"), 0);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, ini.c_str()), 2u);

  // A file settled long ago, read twice from the cache, then rewritten with the
  // same size and its old modification time put back.
  ASSERT_EQ(RunInOtherProcess("touch -m -d @1600000000.5 '" + native_ + "'"), 0);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, ini.c_str()), 2u);
  EXPECT_EQ(GetPrivateProfileIntA("s", "k", 0, ini.c_str()), 2u);
  ASSERT_EQ(RunInOtherProcess("printf '[S]\\r\\nK=3\\r\\n' > '" + native_ + "' && touch -m -d @1600000000.5 '" +
                              native_ + "'"),
            0);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, ini.c_str()), 3u);

  // Replaced by a new file, then removed.
  ASSERT_EQ(RunInOtherProcess("printf '[T]\\nX=yes\\n' > '" + native_ + ".new' && mv '" + native_ + ".new' '" +
                              native_ + "'"),
            0);
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, sizeof buf, ini.c_str()), 2u);
  EXPECT_STREQ(buf, "T");
  // Replaced by a new file of the same bytes, settled or not, then rewritten in
  // place at the same size.
  for (const char* settle : {"", " && touch -m -d @1600000000.5 '"}) {
    const std::string then = *settle ? settle + native_ + "'" : "";
    ASSERT_EQ(RunInOtherProcess("printf '[T]\\nX=yes\\n' > '" + native_ + ".new' && mv '" + native_ + ".new' '" +
                                native_ + "'" + then),
              0);
    EXPECT_EQ(GetPrivateProfileStringA("T", "X", "", buf, sizeof buf, ini.c_str()), 3u);
    EXPECT_EQ(GetPrivateProfileStringA("t", "x", "", buf, sizeof buf, ini.c_str()), 3u);
    ASSERT_EQ(RunInOtherProcess("printf '[T]\\nX=yup\\n' > '" + native_ + "'" + then), 0);
    GetPrivateProfileStringA("T", "X", "", buf, sizeof buf, ini.c_str());
    EXPECT_STREQ(buf, "yup");
  }
  ASSERT_EQ(RunInOtherProcess("rm '" + native_ + "'"), 0);
  EXPECT_EQ(GetPrivateProfileStringA("T", "X", "no", buf, sizeof buf, ini.c_str()), 2u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProfileTest, CacheSeesChangesOfOtherProcesses) {
  // Through the file's own spelling and through one of another case, whose
  // look-up hands its stat on to the cache.
  const std::string names[] = {ini_, platform::ToWindowsPath(dir_) + "\\TEST.INI"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ChangesOfOtherProcessesAreSeen(name);
  }
}

TEST_F(ProfileTest, InPlaceRewritesRightAfterAReadAreSeen) {
  // Same size, same file, often within the clock tick of the read before: the
  // stat may show nothing new, so only a file past its settle time is trusted,
  // also after reads that found the bytes unchanged.
  for (int i = 0; i < 200; ++i) {
    WriteNative(native_, "[S]\nK=" + std::to_string(i % 10) + "\n");
    ASSERT_EQ(GetPrivateProfileIntA("S", "K", -1, ini_.c_str()), static_cast<UINT>(i % 10)) << i;
    ASSERT_EQ(GetPrivateProfileIntA("S", "K", -1, ini_.c_str()), static_cast<UINT>(i % 10)) << i;
  }
}

TEST_F(ProfileTest, CachedWritesReachTheFileAndUnchangedOnesWriteNothing) {
  WriteNative(native_, "[S]\nK=1\n");
  ASSERT_EQ(RunInOtherProcess("touch -m -d @1600000000 '" + native_ + "'"), 0);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, ini_.c_str()), 1u);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "2", ini_.c_str()));
  EXPECT_EQ(ReadWhole(native_), "[S]\nK=2\n");
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, ini_.c_str()), 2u);

  // Another process changes the file after the write; the next write builds on its content.
  ASSERT_EQ(RunInOtherProcess("printf '[S]\\nK=2\\nL=9\\n' > '" + native_ + "'"), 0);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "M", "3", ini_.c_str()));
  EXPECT_EQ(ReadWhole(native_), "[S]\nK=2\nL=9\nM=3\n");

  const struct stat before = StatOf(native_);
  ASSERT_TRUE(WritePrivateProfileStringA("s", "l", "9", ini_.c_str()));
  const struct stat after = StatOf(native_);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// A write is skipped only when the file would come out byte for byte the same:
// its lines as they stand, and no line end or spacing that writing would change.
TEST_F(ProfileTest, WritesThatSeemToChangeNothingAreSkippedOnlyWhenTheyDo) {
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* value;  // nullptr deletes the key
    const char* after;  // nullptr: as it was, not written
  } cases[] = {
      {"[S]\nK=1\n", "S", "K", "1", nullptr},
      {"[S]\nk=1\n", " s ", " K ", "1", nullptr},
      {"[S]\nK=\"1\"\n", "S", "K", "\"1\"", nullptr},
      {"[S]\nK=1", "S", "K", "1", nullptr},
      {"\xEF\xBB\xBF[S]\r\nK=1\r\n\r\n", "S", "K", "1", nullptr},
      {"[S]\nK=1\n[s]\nK=2\n", "s", "K", "1", nullptr},
      {"[S]\nK=1\n", "S", "L", nullptr, nullptr},
      {"[S]\nK=1\n", "T", "K", nullptr, nullptr},
      {"[S]\nK = 1\n", "S", "K", "1", "[S]\nK=1\n"},
      {"[S]\nK=1 \n", "S", "K", "1", "[S]\nK=1\n"},
      {"[S]\nK=A\n", "S", "K", "a", "[S]\nK=a\n"},
      {"[S]\nK=1\n", "S", "K", "1 ", "[S]\nK=1 \n"},
      {"[S]\r\nK=1\nL=2\r\n", "S", "K", "1", "[S]\r\nK=1\r\nL=2\r\n"},
      {"[S]\nK=1\n[s]\nK=2\n", "s", "K", "2", "[S]\nK=2\n[s]\nK=2\n"},
      {"[S]\nK=1\n", "T", "K", "1", "[S]\nK=1\n[T]\nK=1\n"},
      {"[S]\nK=1\n", "S", "k", nullptr, "[S]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.section + "/" + c.key);
    WriteNative(native_, c.file);
    ASSERT_EQ(RunInOtherProcess("touch -m -d @1600000000 '" + native_ + "'"), 0);
    char buf[8];
    GetPrivateProfileStringA("S", "K", "", buf, sizeof buf, ini_.c_str());  // in the cache, settled
    const struct stat before = StatOf(native_);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, ini_.c_str()));
    EXPECT_EQ(ReadWhole(native_), c.after ? c.after : c.file);
    if (!c.after) {
      EXPECT_EQ(StatOf(native_).st_ino, before.st_ino);
    }
  }
}

// A write replaces the file a link leads to and keeps the link, and keeps the
// file's permissions.
TEST_F(ProfileTest, WritesKeepLinksAndPermissions) {
  const std::string real = dir_ + "/real", links = dir_ + "/links";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(links.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), (dir_ + "/folder").c_str()), 0);
  struct Case {
    std::string named;   // the file written through
    std::string target;  // the file that gets the text
    mode_t mode;
    std::vector<std::string> links;  // still links afterwards
  } cases[] = {
      {real + "/plain.ini", real + "/plain.ini", 0600, {}},
      {links + "/one.ini", real + "/one.ini", 0640, {links + "/one.ini"}},
      {links + "/two.ini", real + "/two.ini", 0644, {links + "/two.ini", links + "/mid.ini"}},
      {dir_ + "/folder/three.ini", real + "/three.ini", 0600, {dir_ + "/folder"}},
  };
  ASSERT_EQ(symlink((real + "/one.ini").c_str(), (links + "/one.ini").c_str()), 0);
  ASSERT_EQ(symlink((real + "/two.ini").c_str(), (links + "/mid.ini").c_str()), 0);
  ASSERT_EQ(symlink("mid.ini", (links + "/two.ini").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    WriteNative(c.target, "[S]\nK=1\n");
    ASSERT_EQ(chmod(c.target.c_str(), c.mode), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "2", platform::ToWindowsPath(c.named).c_str()));
    EXPECT_EQ(ReadWhole(c.target), "[S]\nK=2\n");
    EXPECT_EQ(StatOf(c.target).st_mode & 07777, c.mode);
    for (const std::string& link : c.links) {
      struct stat st {};
      EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link;
    }
  }
}

TEST_F(ProfileTest, CacheKeepsManyFilesApart) {
  // More files than the cache holds, each read, changed elsewhere and read again.
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    std::string native = dir_ + "/f" + std::to_string(i) + ".ini";
    WriteNative(native, "[S]\nK=" + std::to_string(i) + "\n");
    names.push_back(platform::ToWindowsPath(native));
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i)
      EXPECT_EQ(GetPrivateProfileIntA("S", "K", -1, names[static_cast<size_t>(i)].c_str()),
                static_cast<UINT>(i + round * 100));
    for (int i = 0; i < 40; ++i)  // not through the profile calls
      WriteNative(dir_ + "/f" + std::to_string(i) + ".ini", "[S]\nK=" + std::to_string(i + 100) + "\n");
  }
}

TEST_F(ProfileTest, ReadersDuringWritesSeeWholeValues) {
  WriteNative(native_, "[S]\r\nK=0\r\n");
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      char buf[32];
      while (!done) {
        GetPrivateProfileStringA("S", "K", "", buf, sizeof buf, ini_.c_str());
        if (std::string(buf).find_first_not_of('7') != std::string::npos && std::string(buf) != "0") ++bad;
      }
    });
  std::string value;
  for (int i = 0; i < 50; ++i) {
    value += '7';
    ASSERT_TRUE(WritePrivateProfileStringA("S", "K", value.c_str(), ini_.c_str()));
    char buf[64];
    GetPrivateProfileStringA("S", "K", "", buf, sizeof buf, ini_.c_str());
    EXPECT_EQ(value, buf);
  }
  done = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(bad, 0);
}

TEST_F(ProfileTest, CachedNamesFollowFilesOfAnotherCase) {
  const std::string dirName = platform::ToWindowsPath(dir_);
  const std::string exact = dirName + "\\Case.ini", upper = dirName + "\\CASE.INI";
  WriteNative(dir_ + "/Case.ini", "[S]\nK=1\n");
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, exact.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, upper.c_str()), 1u);
  // Another file of the name's own case appears beside it: that one is the name's file now.
  WriteNative(dir_ + "/CASE.INI", "[S]\nK=2\n");
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, upper.c_str()), 2u);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, exact.c_str()), 1u);
  // The exact file goes: its name finds the other spelling.
  ASSERT_EQ(std::remove((dir_ + "/Case.ini").c_str()), 0);
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, exact.c_str()), 2u);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "3", exact.c_str()));
  EXPECT_EQ(ReadWhole(dir_ + "/CASE.INI"), "[S]\nK=3\n");
}

}  // namespace

namespace {

// The inodes this process's change watch has watches on; none when it has no
// watch instance.
std::multiset<unsigned long> WatchedInodes() {
  std::multiset<unsigned long> inodes;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return inodes;
  while (struct dirent* e = readdir(d)) {
    char link[64] = {};
    const std::string fd = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(fd.c_str(), link, sizeof link - 1) <= 0 || std::string(link) != "anon_inode:inotify") continue;
    std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
    for (std::string line; std::getline(info, line);) {
      const size_t at = line.find(" ino:");
      if (line.rfind("inotify wd:", 0) == 0 && at != std::string::npos)
        inodes.insert(std::stoul(line.substr(at + 5), nullptr, 16));
    }
  }
  closedir(d);
  return inodes;
}

// Runs fn on another thread and waits for it: a writer through plain calls.
void OnOtherThread(const std::function<void()>& fn) { std::thread(fn).join(); }

void WriteFile(const std::string& path, const std::string& text, int flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
  if (fd < 0) return;
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  EXPECT_TRUE(whole) << path;
}

struct ChangeCase {
  const char* what;
  const char* asked;  // under the case's folder, or from it when it starts without "\\"
  std::function<void(const std::string& dir)> change;
  const char* want;  // K of [S] after the change; "" missing
};

// Each case's file is read twice (kept, and trusted), changed by another
// writer, and must then show the change at the very next read. Failures
// come back as text.
std::string RunChangeCases(const std::string& root) {
  const auto file = [](const std::string& dir) { return dir + "/Conf/Main.ini"; };
  const ChangeCase cases[] = {
      {"same size in place", "\\Conf\\Main.ini",
       [&](const std::string& dir) { WriteFile(file(dir), "[S]\nK=2\n", 0); }, "2"},
      {"same size in place, asked in another case", "\\CONF\\main.INI",
       [&](const std::string& dir) { WriteFile(file(dir), "[S]\nK=2\n", 0); }, "2"},
      {"replaced by rename", "\\conf\\main.ini",
       [&](const std::string& dir) {
         WriteFile(dir + "/new", "[S]\nK=3\n", O_TRUNC);
         rename((dir + "/new").c_str(), file(dir).c_str());
       },
       "3"},
      {"removed", "\\Conf\\Main.ini", [&](const std::string& dir) { unlink(file(dir).c_str()); }, ""},
      {"cut short", "\\conf\\MAIN.ini", [&](const std::string& dir) { truncate(file(dir).c_str(), 4); }, "0"},
      {"its folder renamed and another put in its place", "\\conf\\main.ini",
       [&](const std::string& dir) {
         rename((dir + "/Conf").c_str(), (dir + "/Old").c_str());
         mkdir((dir + "/Conf").c_str(), 0755);
         WriteFile(file(dir), "[S]\nK=4\n", O_TRUNC);
       },
       "4"},
      {"an upper folder renamed and another put in its place", "\\Conf\\Main.ini",
       [&](const std::string& dir) {
         const std::string up = dir.substr(0, dir.rfind('/'));
         rename(up.c_str(), (up + ".old").c_str());
         mkdir(up.c_str(), 0755);
         mkdir(dir.c_str(), 0755);
         mkdir((dir + "/Conf").c_str(), 0755);
         WriteFile(file(dir), "[S]\nK=5\n", O_TRUNC);
       },
       "5"},
      {"the spelling asked made", "\\conf\\main.ini",
       [&](const std::string& dir) {
         mkdir((dir + "/conf").c_str(), 0755);
         WriteFile(dir + "/conf/main.ini", "[S]\nK=6\n", O_TRUNC);
       },
       "6"},
      {"asked from the current folder, replaced by rename", "conf\\MAIN.INI",
       [&](const std::string& dir) {
         WriteFile(dir + "/new", "[S]\nK=8\n", O_TRUNC);
         rename((dir + "/new").c_str(), file(dir).c_str());
       },
       "8"},
      {"asked from the current folder, which changes", "conf\\main.ini",
       [&](const std::string& dir) {
         std::filesystem::create_directories(dir + "/other/Conf");
         WriteNative(file(dir + "/other"), "[S]\nK=9\n");
         EXPECT_EQ(chdir((dir + "/other").c_str()), 0);
       },
       "9"},
      {"the file's own spelling made beside the one found", "\\Conf\\MAIN.INI",
       [&](const std::string& dir) { WriteFile(dir + "/Conf/MAIN.INI", "[S]\nK=7\n", O_TRUNC); }, "7"},
  };
  std::string failures;
  const std::string here = std::filesystem::current_path().string();
  int n = 0;
  for (const ChangeCase& c : cases) {
    const std::string dir = root + "/" + std::to_string(n++) + "/case";
    std::filesystem::create_directories(dir + "/Conf");
    WriteNative(file(dir), "[S]\nK=1\n");
    const bool relative = c.asked[0] != '\\';
    const std::string name = relative ? c.asked : platform::ToWindowsPath(dir) + c.asked;
    if (relative && chdir(dir.c_str()) != 0) failures += std::string(c.what) + ": no chdir\n";
    char buf[16];
    for (int read = 0; read < 2; ++read) {
      GetPrivateProfileStringA("S", "K", "", buf, sizeof buf, name.c_str());
      if (std::string(buf) != "1") failures += std::string(c.what) + ": before the change " + buf + "\n";
    }
    OnOtherThread([&] { c.change(dir); });
    GetPrivateProfileStringA("S", "K", "0", buf, sizeof buf, name.c_str());
    if (std::string(buf) != (*c.want ? c.want : "0")) failures += std::string(c.what) + ": got " + buf + "\n";
    if (!*c.want && GetLastError() != ERROR_FILE_NOT_FOUND) failures += std::string(c.what) + ": not missing\n";
  }
  if (chdir(here.c_str()) != 0) failures += "no chdir back\n";
  return failures;
}

TEST_F(ProfileTest, WatchedFilesShowChangesOfOtherWritersAtOnce) {
  EXPECT_EQ(RunChangeCases(dir_), "");
  EXPECT_FALSE(WatchedInodes().empty());
}

// A forked child shares its parent's watch instance and so keeps to stats:
// the same answers.
TEST_F(ProfileTest, WithoutWatchesTheSameChangesAreSeen) {
  GetPrivateProfileIntA("S", "K", 0, ini_.c_str());  // the parent's watch is made first
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string failures = RunChangeCases(dir_ + "/child");
    const bool sent = write(fds[1], failures.data(), failures.size()) == static_cast<ssize_t>(failures.size());
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  std::string failures;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) failures.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failures, "");
}

// More events than the kernel queues for the watch: a change among the lost
// ones is still seen.
TEST_F(ProfileTest, ChangesPastAFullEventQueueAreSeen) {
  int queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  WriteNative(native_, "[S]\nK=1\n");
  for (int read = 0; read < 2; ++read) ASSERT_EQ(GetPrivateProfileIntA("S", "K", 0, ini_.c_str()), 1u);
  OnOtherThread([&] {
    for (int i = 0; i <= queued; ++i) close(open((dir_ + "/n" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
    WriteFile(native_, "[S]\nK=2\n", 0);
  });
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, ini_.c_str()), 2u);
}

// Files that leave the cache take their watches with them.
TEST_F(ProfileTest, WatchesGoWithTheFilesTheCacheDrops) {
  std::set<unsigned long> files;
  for (int i = 0; i < 60; ++i) {
    const std::string native = dir_ + "/w" + std::to_string(i) + ".ini";
    WriteNative(native, "[S]\nK=1\n");
    files.insert(StatOf(native).st_ino);
    const std::string name = platform::ToWindowsPath(dir_) + "\\W" + std::to_string(i) + ".INI";
    for (int read = 0; read < 2; ++read) ASSERT_EQ(GetPrivateProfileIntA("S", "K", 0, name.c_str()), 1u);
  }
  size_t watched = 0;
  for (unsigned long ino : WatchedInodes()) watched += files.count(ino);
  EXPECT_GT(watched, 0u);
  EXPECT_LE(watched, 16u);
}

}  // namespace
