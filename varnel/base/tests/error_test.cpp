#include <gtest/gtest.h>

#include <cstring>

#include "app/OError.h"
#include "app/OMonitor.h"
#include "app/OPacketHandle.h"
#include "app/TextFileWriter.h"
#include "base/LOGMODULE/TLog.h"
#include "log_test_support.h"

#include <platform/path.h>

using logtest::ReadFile;
using logtest::RunFolder;

namespace {

TEST(SocketErrorMap, TableAndDefault) {
  OError error;
  const int cases[][2] = {{10004, 7015}, {10013, 7014}, {10014, 7007}, {10022, 7009}, {10035, 7021},
                          {10036, 7008}, {10038, 7013}, {10040, 7022}, {10045, 7019}, {10050, 7006},
                          {10052, 7010}, {10053, 7024}, {10054, 7025}, {10055, 7018}, {10057, 7012},
                          {10058, 7020}, {10060, 7099}, {10065, 7023}, {10093, 7005}, {10061, 7098},
                          {0, 7098}};
  for (const auto& c : cases) EXPECT_EQ(error.iMapSocketError(c[0]), c[1]) << c[0];
}

// OError writes to the process's trace log, whose folder was fixed at start-up.
class DevReturnTest : public ::testing::Test {
 protected:
  DevReturnTest() { memset(ret_, 0, sizeof(ret_)); }
  std::string NewTrace() {
    g_oTrace.vPrintRaw("--\n");  // opens the fake day's file
    const std::string all = ReadFile(platform::MapPath(g_oTrace.GetFullPath()));
    const std::string added = all.substr(seen_ < all.size() ? seen_ : all.size());
    seen_ = all.size();
    return added;
  }
  RunFolder run_{"devreturn"};
  size_t seen_ = 0;
  tDevReturn ret_[kDevReturnEntries];
};

TEST_F(DevReturnTest, ReportsEachNewFailureOnce) {
  OError error;
  NewTrace();
  EXPECT_EQ(error.vLogDevReturn(ret_), 0);  // nothing failed
  ret_[1].iLogicCode = -5;                  // only the second entry: the first still matches the pair 0/0
  error.vLogDevReturn(ret_);
  EXPECT_EQ(NewTrace(), "--\r\n");

  ret_[0].iLogicCode = -14;
  ret_[0].iHardware = 3;
  memset(ret_[0].acDescription, 'D', sizeof(ret_[0].acDescription));  // not terminated
  error.vLogDevReturn(ret_);
  error.vLogDevReturn(ret_);  // the same failure again
  EXPECT_EQ(NewTrace(), "2024-03-05 14:07:09.042 [ERROR] \r\n(" + std::string(128, 'D') + ")\r\n--\r\n");

  ret_[0].iHardware = 4;
  strcpy(ret_[0].acDescription, "PAPER OUT");
  error.vLogDevReturn(ret_);
  EXPECT_EQ(NewTrace(), "2024-03-05 14:07:09.042 [ERROR] \r\n(PAPER OUT)\r\n--\r\n");
}

TEST_F(DevReturnTest, ExceptionReportWithPrefix) {
  OError error;
  error.vSetExceptionPrefix("VARNEL ");
  NewTrace();
  EXPECT_EQ(error.vLogException("OVarnel::ExitInstance", "access violation", 12), 0);
  EXPECT_EQ(NewTrace(),
            "2024-03-05 14:07:09.042 [ERROR] \r\nVARNEL 0012 Exception in:OVarnel::ExitInstance Message:access "
            "violation\r\n--\r\n");
}

TEST(PacketFrame, BuildAndParse) {
  OPacketHandle packet;
  const unsigned char data[] = {0x41, 0x42, 0x43};
  unsigned char frame[16] = {0};
  int length = 0;
  EXPECT_EQ(packet.iBuildFrame(12, data, 3, frame, &length), 10);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(frame[0], 0x02);
  EXPECT_EQ(frame[1], 10);
  EXPECT_EQ(frame[2], 'c');
  EXPECT_EQ(frame[3], '1');
  EXPECT_EQ(frame[4], '2');
  EXPECT_EQ(frame[8], 0x03);
  EXPECT_EQ(frame[9], packet.bXorCheck(frame, 9));

  int command = -1, dataLength = -1;
  unsigned char out[16] = {0};
  EXPECT_EQ(packet.iParseFrame(&command, frame, length, out, &dataLength), 0);
  EXPECT_EQ(command, 12);
  EXPECT_EQ(dataLength, 3);
  EXPECT_EQ(memcmp(out, data, 3), 0);

  for (const auto& [cmd, ch] : std::vector<std::pair<int, char>>{{0, '0'}, {9, '9'}, {10, 'a'}, {35, 'z'}, {36, '0'}, {-1, '0'}}) {
    packet.iBuildFrame(cmd, data, 0, frame, &length);
    EXPECT_EQ(frame[2], ch) << cmd;
  }
}

TEST(PacketFrame, BadFramesAreRejected) {
  OPacketHandle packet;
  const unsigned char data[] = {1, 2, 3, 4};
  unsigned char frame[16];
  int length = 0, command = -1, dataLength = -1;
  unsigned char out[16];
  packet.iBuildFrame(5, data, 4, frame, &length);

  unsigned char bad[16];
  memcpy(bad, frame, sizeof(bad));
  bad[length - 1] ^= 0xFF;  // check byte
  EXPECT_EQ(packet.iParseFrame(&command, bad, length, out, &dataLength), 1);
  EXPECT_EQ(dataLength, 0);

  memcpy(bad, frame, sizeof(bad));
  bad[2] = 'A';  // command character
  bad[length - 1] = packet.bXorCheck(bad, length - 1);
  EXPECT_EQ(packet.iParseFrame(&command, bad, length, out, &dataLength), 1);
  EXPECT_EQ(command, 0);

  memcpy(bad, frame, sizeof(bad));
  bad[1] = 200;  // a length beyond the frame: nothing is copied
  bad[length - 1] = packet.bXorCheck(bad, length - 1);
  EXPECT_EQ(packet.iParseFrame(&command, bad, length, out, &dataLength), 1);
  EXPECT_EQ(packet.iParseFrame(&command, frame, 3, out, &dataLength), 1);
}

TEST(TextFile, WritesCreatesFoldersAndScrambles) {
  RunFolder run("textfile");
  EXPECT_EQ(iWriteTextFile({"plain text", "out\\sub\\a.txt", "w", 0}), 0);
  EXPECT_EQ(ReadFile(run.Path("out/sub/a.txt")), "plain text");
  EXPECT_EQ(iWriteTextFile({"more", "out\\sub\\a.txt", "a", 0}), 0);
  EXPECT_EQ(ReadFile(run.Path("out/sub/a.txt")), "plain textmore");

  EXPECT_EQ(iWriteTextFile({"AB\x80" "CD", "out\\s.txt", "w", 1}), 0);
  std::string scrambled = ReadFile(run.Path("out/s.txt"));
  ASSERT_EQ(scrambled.size(), 2u);  // ends before the character above 126
  EXPECT_NE(scrambled, "AB");
  TLog::vScrambleText(scrambled);
  EXPECT_EQ(scrambled, "AB");

  EXPECT_EQ(iWriteTextFile({"x", "out", "w", 0}), -1);  // a folder cannot be opened as a file
}

TEST(Monitor, MissingMonitorWindow) {
  RunFolder run("monitor");
  OMonitor monitor;
  EXPECT_EQ(monitor.bNotifyMonitor(1), 0);
}

}  // namespace
