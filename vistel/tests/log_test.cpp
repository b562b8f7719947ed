// The display logs, the wide-text tools, the key replacements and the page
// control day log.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>

#include "app/VistelLog.h"
#include "host/CReplaceKeys.h"
#include "platform/clock.h"
#include "vistel_test_support.h"

namespace {

using vistel_test::ProgramFolder;

TEST(DebugLog, ReplacesTheLastRunsLogAndWritesTimedLines) {
  ProgramFolder tree;
  tree.Write("debuglog/debug.txt", "old run\n");
  // The log path is relative to the current directory, so the test first moves into the folder
  // tree.
  SetCurrentDirectoryA(tree.Windows().c_str());
  vLogMessage("STEP %d.", 1);
  vWriteDebugLog("raw\n");
  const std::string log = tree.Read("debuglog/debug.txt");
  // The first line written truncates the earlier run's file.
  EXPECT_EQ(log.find("old run"), std::string::npos);
  ASSERT_GE(log.size(), 16u);
  // Each line starts with a 12-character time stamp and then " -> ". Only the first line is
  // checked here.
  EXPECT_EQ(log.substr(12, 4), " -> ") << log;
  EXPECT_NE(log.find("STEP 1.\r\n"), std::string::npos);
  // A bare "\n" in raw text comes out as "\r\n", and a message with no line end gets "\r\n"
  // appended.
  EXPECT_NE(log.find("raw\r\n"), std::string::npos);
}

TEST(DebugLog, AnotherInstancesLogIsLeftAlone) {
  ProgramFolder tree;
  tree.Write("debuglog/debug.txt", "the other instance's lines\n");
  FILE* other = fopen((tree.folder + "/debuglog/debug.txt").c_str(), "a");
  // An exclusive lock held through a second handle stands for another running instance that owns
  // the file.
  ASSERT_EQ(flock(fileno(other), LOCK_EX), 0);
  SetCurrentDirectoryA(tree.Windows().c_str());
  vLogMessage("SECOND INSTANCE.");
  fclose(other);
  // The lock is gone by now, but logging stays off because the first attempt to open the file
  // failed.
  vLogMessage("LATER.");
  // The other instance's content is neither truncated nor appended to.
  EXPECT_EQ(tree.Read("debuglog/debug.txt"), "the other instance's lines\n") << "silent for the whole run";
}

TEST(DebugLog, AMissingFolderKeepsTheLogSilent) {
  ProgramFolder tree;
  SetCurrentDirectoryA(tree.Windows().c_str());
  vLogMessage("NOWHERE.");
  // Creating the folder after the first line does not help, since the log is opened or given up at
  // that first line.
  std::filesystem::create_directories(tree.folder + "/debuglog");
  vLogMessage("STILL NOWHERE.");
  EXPECT_FALSE(tree.Exists("debuglog/debug.txt"));
}

TEST(TextConversions, UnicodeAndTheAnsiCodePage) {
  EXPECT_EQ(sUtf8ToWide("\xE4\xB8\xAD"), u"\u4E2D");
  // The explicit length 3 keeps the zero byte, so the conversion must not stop at it.
  EXPECT_EQ(sUtf8ToWide(std::string("a\0b", 3)), std::u16string(u"a\0b", 3)) << "embedded zeros are converted too";
  EXPECT_EQ(sWideToUtf8(u""), "");
  // The bytes go to wide text through the ANSI code page and back, and must come out unchanged.
  EXPECT_EQ(sWideToAnsi(sAnsiToWide("\xD6\xD0")), "\xD6\xD0") << "GBK round trip";
}

TEST(TextFiles, ReadersAndTheUtf8Writer) {
  ProgramFolder tree;
  tree.Load();
  // The first two bytes are a UTF-16LE byte order mark, followed by 'A' and U+4E2D. The reader
  // picks the wide output and leaves the narrow one as it was.
  tree.Write("wide.txt", std::string("\xFF\xFE" "A\0\x2D\x4E", 6));
  // This file has no mark, so it is read as narrow text and appended to what the string already
  // holds.
  tree.Write("narrow.txt", std::string("ab\0cd", 5));
  std::string narrow = "kept ";
  std::u16string wide = u"old";
  EXPECT_TRUE(bReadTextFileAuto(tree.Windows("wide.txt"), narrow, wide));
  EXPECT_EQ(wide, u"\uFEFFA\u4E2D") << "the mark stays";
  EXPECT_EQ(narrow, "kept ");
  EXPECT_TRUE(bReadTextFileAuto(tree.Windows("narrow.txt"), narrow, wide));
  // The read stops at the zero byte, so only "ab" is appended after "kept ".
  EXPECT_EQ(narrow, "kept ab") << "a piece ends at its first zero byte";
  EXPECT_FALSE(bReadTextFileAuto(tree.Windows("none.txt"), narrow, wide));

  EXPECT_TRUE(bWriteUtf8File(tree.Windows("out.txt"), u"\u4E2Dx"));
  EXPECT_EQ(tree.Read("out.txt"), "\xE4\xB8\xAD" "x");
  std::u16string read = u"unchanged";
  // A missing file still returns true and leaves the output untouched.
  EXPECT_TRUE(bReadAnsiTextFile(tree.Windows("none.txt"), read));
  EXPECT_EQ(read, u"unchanged");
  tree.Write("utf8.txt", "\xE4\xB8\xAD");
  // CodePage=65001 selects UTF-8, so the three bytes written above decode to U+4E2D.
  tree.Write("screen.ini", "[Application]\nCodePage=65001\n");
  tree.Load();
  EXPECT_TRUE(bReadTextFile(tree.Windows("utf8.txt"), read));
  EXPECT_EQ(read, u"\u4E2D") << "converted from the configured code page";
}

TEST(ReplaceKeys, PairsWithAnOldTextInListOrder) {
  ProgramFolder tree;
  // ReplaceCount=3 limits the read to indices 1 to 3. Index 2 is absent and skipped, and index 4
  // is beyond the count, which leaves two pairs.
  tree.Write("voice/voice.ini",
             "[RepalceString]\nReplaceCount=3\nReplaceOldKey1=PIN\nReplaceNewKey1=personal number\n"
             "ReplaceOldKey3=number\nReplaceNewKey3=code\nReplaceOldKey4=never\nReplaceNewKey4=read\n");
  tree.Load();
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  EXPECT_EQ(keys->m_aOldKeys, (std::vector<std::string>{"PIN", "number"}));
  EXPECT_EQ(keys->m_aNewKeys, (std::vector<std::string>{"personal number", "code"}));
  // The pairs apply in list order: PIN becomes "personal number", then "number" becomes "code".
  // The lowercase "pin" is untouched, so matching is case-sensitive.
  EXPECT_EQ(keys->sApply("Enter PIN, pin"), "Enter personal code, pin") << "a later pair sees the earlier result";
  // Loading the replacement keys leaves the fill list empty.
  EXPECT_TRUE(keys->m_vecFillList.empty());
}

TEST(PageControlLog, OneUtf16FilePerDay) {
  ProgramFolder tree;
  tree.Load();
  // The clock starts 880 ms before midnight. After 5 ms the second line is stamped .125. After
  // another 1000 ms the time is 125 ms past midnight, so the third line goes to the next day's
  // file.
  platform::FakeClock clock(platform::LocalEpochMsOf(2026, 3, 4, 23, 59, 59, 120));
  platform::SetClock(&clock);
  vWriteLogCtrl("Load Html: %s", "a.html");
  clock.Advance(5);
  vWriteLogCtrl("OnDocumentComplete. URL=%s", "a.html");
  clock.Advance(1000);
  vWriteLogCtrl("next day");
  vWriteLogCtrl(nullptr);
  // The real clock is put back so that later tests do not see the fake one.
  platform::SetClock(nullptr);
  const std::string logs = tree.root + "/VARNEL/Log/LogCtrl/";
  const std::string first = atm_test::ReadWhole(logs + "Vistel_2026-03-04.log");
  // The file is read as raw bytes and reinterpreted as UTF-16 units, two bytes each, in native
  // order. The expected text starts without a byte order mark, so the file has none.
  std::u16string wide(first.size() / 2, u'\0');
  memcpy(wide.data(), first.data(), wide.size() * 2);
  EXPECT_EQ(wide, u"2026-03-04 23:59:59.120:Load Html: a.html\r\n2026-03-04 23:59:59.125:OnDocumentComplete. URL=a.html\r\n");
  EXPECT_TRUE(std::filesystem::exists(logs + "Vistel_2026-03-05.log"));
}

}  // namespace
