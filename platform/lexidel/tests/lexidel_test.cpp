/*
 * Tests the text-table loader. A file of id=text lines is opened as a library handle, and
 * LexidelLoadString copies one text into a caller buffer. The cases cover which lines count as
 * entries, escape handling, cutting to the buffer, the handle's lifetime, and the name
 * "Lexidel.dll" standing for Lexidel.txt in the current folder, in any letter case.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Lexidel.h"
#include "test_support.h"

namespace {

std::string WriteTable(const std::string& dir, const std::string& text) {
  std::string path = dir + "/Lexidel.txt";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(LexidelTest, LoadsTextsByIdAsLoadString) {
  std::string dir = atm_test::MakeScratchDir("lexidel");
  std::string path = WriteTable(dir,
                                "; comment\r\n"
                                "# another\n"
                                "\n"
                                "397=Device creation failed.\\nStop.\r\n"
                                " 12 =not an id\n"
                                "55 =Tab\\there, backslash \\\\ end\n"
                                "abc=no\n"
                                "=no\n"
                                "301=\n");
  HMODULE h = LexidelLoadLibrary(path.c_str());
  ASSERT_NE(nullptr, h);
  char buf[64];
  // 29 is the length after the \n escape becomes one character: 23 for "Device creation failed.",
  // 1 for the newline and 5 for "Stop.".
  EXPECT_EQ(29, LexidelLoadString(h, 397, buf, sizeof buf));
  EXPECT_STREQ("Device creation failed.\nStop.", buf);
  EXPECT_EQ(25, LexidelLoadString(h, 55, buf, sizeof buf));
  EXPECT_STREQ("Tab\there, backslash \\ end", buf);
  // Cut to the buffer, always terminated.
  EXPECT_EQ(6, LexidelLoadString(h, 397, buf, 7));
  EXPECT_STREQ("Device", buf);
  // Missing and empty texts give 0 and an empty buffer.
  strcpy(buf, "old");
  EXPECT_EQ(0, LexidelLoadString(h, 12, buf, sizeof buf));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(0, LexidelLoadString(h, 301, buf, sizeof buf));
  EXPECT_EQ(0, LexidelLoadString(h, 397, buf, 0));
  EXPECT_TRUE(LexidelFreeLibrary(h));
  // A second free of the same handle reports failure, and a lookup through the freed handle then
  // yields 0.
  EXPECT_FALSE(LexidelFreeLibrary(h));
  EXPECT_EQ(0, LexidelLoadString(h, 397, buf, sizeof buf));
}

TEST(LexidelTest, TheLibraryNameStandsForTheTableOfTheRunFolder) {
  std::string dir = atm_test::MakeScratchDir("run");
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(dir.c_str()));
  // Before the table file exists in the current folder, the name resolves to nothing.
  EXPECT_EQ(nullptr, LexidelLoadLibrary("Lexidel.dll"));
  WriteTable(dir, "399=x\n");
  HMODULE h = LexidelLoadLibrary("Lexidel.dll");
  EXPECT_NE(nullptr, h);
  HMODULE upper = LexidelLoadLibrary("LEXIDEL.DLL");  // spelt without regard to case
  EXPECT_NE(nullptr, upper);
  ASSERT_EQ(0, chdir(old));
  char buf[8];
  EXPECT_EQ(1, LexidelLoadString(h, 399, buf, sizeof buf));
  EXPECT_TRUE(LexidelFreeLibrary(h));
  EXPECT_TRUE(LexidelFreeLibrary(upper));
}

TEST(LexidelTest, SampleTableHoldsTheStartUpTexts) {
  HMODULE h = LexidelLoadLibrary(LEXIDEL_SAMPLE_DIR "/Lexidel.dll");
  ASSERT_NE(nullptr, h);
  char buf[256];
  // Each start-up text must be longer than 10 characters.
  for (UINT id : {397u, 398u, 399u}) EXPECT_GT(LexidelLoadString(h, id, buf, sizeof buf), 10) << id;
  LexidelFreeLibrary(h);
}

}  // namespace
