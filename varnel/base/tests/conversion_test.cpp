/*
 * Exercises the conversion, bit, hex, separator, mask-compare, file-append and process-launch
 * helpers of the shared g_oCommonFunction object, one helper group per case. Each case feeds fixed
 * inputs and checks the exact result, including edge cases. The append case writes into a scratch
 * folder from test support. The process case needs a built child helper program and skips the rest
 * when it is missing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/OCommonFunction.h"
#include "test_support.h"

namespace {

TEST(OCommonFunctionTest, DigitsBitsAndHex) {
  OCommonFunction& f = g_oCommonFunction;
  // "@A3" with n 3 yields 13, which fixes how non-digit characters among the first n count. The
  // next two lines show that n limits the characters read and that a text shorter than n stops at
  // its end.
  EXPECT_EQ(f.iAtoiN("@A3", 3), 13);
  EXPECT_EQ(f.iAtoiN("12345", 2), 12);
  EXPECT_EQ(f.iAtoiN("12", 10), 12);  // n beyond the text
  // Bits count from the least significant bit starting at 0: 5 is binary 101, so bit 2 is 1. Bit
  // 33 lies beyond an int and reads 0. -1 has every bit set, so bit 31 is 1.
  EXPECT_EQ(f.iGetBit(5, 2), 1);
  EXPECT_EQ(f.iGetBit(5, 33), 0);
  EXPECT_EQ(f.iGetBit(-1, 31), 1);
  char out[8];
  const unsigned char data[] = {0x0F, 0xA0};
  // Each byte becomes two upper-case hex characters and the text is terminated, so out needs 2*2+1
  // bytes. The returned pointer sits at the terminator (out+4), so further output can be chained
  // from it.
  char* end = f.vBinToHex(out, data, 2);
  EXPECT_STREQ(out, "0FA0");
  EXPECT_EQ(end, out + 4);
  EXPECT_EQ(f.cNibbleToHex(16), '*');
  // Only the leading number is read ("2.5x" gives 2.5); a text with no leading number gives 0.
  EXPECT_FLOAT_EQ(f.fAtof("2.5x"), 2.5f);
  EXPECT_FLOAT_EQ(f.fAtof("x"), 0.0f);
  // The characters are XORed as hex digit values: 'A' (10) ^ '5' (5) = 15, giving 'F'. 'a' and 'A'
  // are both 10, giving '0'.
  EXPECT_EQ(f.cXorHexChar('A', '5'), 'F');
  EXPECT_EQ(f.cXorHexChar('a', 'A'), '0');
  EXPECT_EQ(f.cXorHexChar('G', '1'), '1');
  EXPECT_EQ(f.cValueToHexChar(16), static_cast<char>(0xFF));
}

TEST(OCommonFunctionTest, SeparatorsAndMaskCompare) {
  OCommonFunction& f = g_oCommonFunction;
  // Offsets are a0 FS1 b2 GS3 c4 FS5 d6, so the n-th FS is at 1 and 5 and the only GS is at 3. A
  // missing n-th separator gives -1.
  const char text[] = "a\x1C" "b\x1D" "c\x1C" "d";
  EXPECT_EQ(f.iFindFS(text, 1), 1);
  EXPECT_EQ(f.iFindFS(text, 2), 5);
  EXPECT_EQ(f.iFindFS("a\x1C" "b", 2), -1);
  EXPECT_EQ(f.iFindGS(text, 1), 3);
  EXPECT_EQ(f.iFindGS(text, 2), -1);
  // '?' in the mask matches any character and 0 means equal. A length of 0 gives 1, and a length
  // past both terminators still compares equal.
  EXPECT_EQ(f.iMaskCompare("1?3", "123", 3), 0);
  EXPECT_EQ(f.iMaskCompare("1?3", "124", 3), 1);
  EXPECT_EQ(f.iMaskCompare("1?3", "123", 0), 1);
  EXPECT_EQ(f.iMaskCompare("12", "12", 5), 0);
}

TEST(OCommonFunctionTest, AppendToFileKeepsBlocksInOrder) {
  OCommonFunction& f = g_oCommonFunction;
  std::string path = atm_test::MakeScratchDir("append") + "/data.bin";
  // With the last argument 0 blocks are appended; with 1 the file is emptied first. A null data or
  // path pointer returns 1 without writing.
  EXPECT_EQ(f.iAppendToFile("abc", 3, path.c_str(), 0), 0);
  EXPECT_EQ(f.iAppendToFile("de", 2, path.c_str(), 0), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "abcde");
  EXPECT_EQ(f.iAppendToFile("X", 1, path.c_str(), 1), 0);
  std::ifstream again(path, std::ios::binary);
  std::stringstream fresh;
  fresh << again.rdbuf();
  EXPECT_EQ(fresh.str(), "X");
  EXPECT_EQ(f.iAppendToFile(nullptr, 1, path.c_str(), 0), 1);
  EXPECT_EQ(f.iAppendToFile("X", 1, nullptr, 0), 1);
}

TEST(OCommonFunctionTest, RunAndWait) {
  char missing[] = "no_such_program_here.exe";
  // A program that cannot be started returns 1 instead of waiting out the timeout.
  EXPECT_EQ(g_oCommonFunction.iRunAndWait(missing, 1000), 1);

  if (access(atm_test::BinPath("win32_helper_process_child").c_str(), X_OK) != 0)
    GTEST_SKIP() << "the child program of the process tests is not built";
  // A program that runs to its end has ended when the call returns.
  const std::string out = atm_test::MakeScratchDir("runandwait") + "/report.txt";
  std::string report = "win32_helper_process_child.exe report " + out + " done";
  // The child writes "[done]" into the report file named on its command line, so finding it proves
  // the child ran to its end before the call returned.
  EXPECT_EQ(g_oCommonFunction.iRunAndWait(report.data(), 10000), 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[done]"), std::string::npos);
  // One that outlives the wait: 0 as well, without waiting for it.
  std::string slow = "win32_helper_process_child.exe sleep 2000";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(g_oCommonFunction.iRunAndWait(slow.data(), 50), 0);
  // A 2000 ms child with a 50 ms wait must return well before the child ends; 1500 ms leaves room
  // for a slow start.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

}  // namespace
