// The journal upload over UTF-16 journal files: the host's start, acknowledge
// and stop commands, resends, the retry limit, day stepping and resume.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "EJ.h"
#include "converter_fixture.h"
#include "hlx_fixture.h"

using namespace hlx_test;

namespace {

// A journal file as Varnel writes it: UTF-16LE with its byte-order mark.
void WriteJournal(const std::string& path, const std::string& text) {
  // Each character becomes a UTF-16LE code unit by appending a zero byte after the FF FE mark, so
  // "AB" is written as FF FE 41 00 42 00; this holds for ASCII text, and the tests count block
  // positions in characters (260 characters make a 522-byte file).
  std::string bytes = "\xFF\xFE";
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  WriteFile(path, bytes);
}

// "EJyymmdd.log" of today minus days.
std::string JournalName(int daysAgo) {
  // The date arithmetic goes through FILETIME, which counts 100 ns units, so a day is 24 × 3600 ×
  // 10^7 = 864000000000 units; month and year ends roll over correctly, e.g. one day before the
  // first of a month gives the previous month's last day.
  SYSTEMTIME st;
  GetLocalTime(&st);
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  u.QuadPart -= static_cast<ULONGLONG>(daysAgo) * 864000000000ULL;
  ft.dwLowDateTime = u.LowPart;
  ft.dwHighDateTime = u.HighPart;
  FileTimeToSystemTime(&ft, &st);
  char name[32];
  // Taking wYear % 100 keeps the last two digits of the year.
  snprintf(name, sizeof(name), "EJ%02d%02d%02d.log", st.wYear % 100, st.wMonth, st.wDay);
  return name;
}

// Each test starts with an empty upload position, block size 200, no retries and an ack time of
// 255.
class Journal : public Converter {
 protected:
  void SetUp() override {
    Converter::SetUp();
    mkdir((dir + "/ej").c_str(), 0700);
    snprintf(g_szEJPath, sizeof(g_szEJPath), "%s\\", WinPath(dir + "/ej").c_str());
    CEJUpload& u = EJUpload();
    // The wait thread is stopped before the upload fields are reset, so a thread left over from an
    // earlier test cannot write them while they are cleared.
    u.StopWaitThread();
    u.fileName[0] = 0;
    u.position = u.ackedLength = u.endOfFile = u.dayChanged = 0;
    u.blockLength = 200;
    // Seven bytes copy the six digits and the terminating zero.
    memcpy(u.positionText, "000000", 7);
    g_nEJBlockSize = 200;
    g_nEJRetryThreshold = 0;
    g_nEJAckTime = 255;
    // The tests run in term mode 2; the retry test switches to 5 to show that a time-out then
    // sends nothing.
    CGlobal::SetTermMode(2);
  }
  void TearDown() override {
    EJUpload().StopWaitThread();
    Converter::TearDown();
  }
  void Device(const std::string& text) { WriteFile(dir + "/VARNEL/hlxconfig/device.ini", text); }
  // A missing key reads as an empty string.
  std::string DeviceKey(const char* key) {
    char v[64] = "";
    GetPrivateProfileStringA("EJBLOCK", key, "", v, sizeof(v), WinPath(dir + "/VARNEL/hlxconfig/device.ini").c_str());
    return v;
  }
  // The blocks sent: previous end, block end, length and data (the header's clock fields left out).
  std::vector<std::string> Blocks() {
    std::vector<std::string> out;
    for (const std::string& m : net.Sent()) {
      // A block message starts with the 12 bytes "61", four field separators and "000000"; bytes
      // 12 to 23 are skipped. Any other message, such as Msg("22<FS>000<FS><FS>A"), or one shorter
      // than 39 bytes, is kept whole.
      if (m.compare(0, 12, Msg("61<FS><FS><FS><FS>000000")) == 0 && m.size() >= 39)
        out.push_back(m.substr(24, 6) + " " + m.substr(30, 6) + " " + m.substr(36, 3) + " " + m.substr(39));
      else
        out.push_back(m);
    }
    return out;
  }
  std::string ej() const { return dir + "/ej/"; }
};

TEST_F(Journal, BlocksGoOutOneAcknowledgementAtATimeUntilTheHostStops) {
  WriteJournal(ej() + JournalName(0), std::string(200, 'A') + std::string(60, 'B'));
  Device("[EJBLOCK]\nSendReadyAfterEJCmd=1\n");
  // The start command sends the first 200-character block, 000000 to 000200. An acknowledgement of
  // 000200 then releases the last 60 characters.
  Proc("6<FS>000<FS><FS>1");
  Proc("6<FS>000<FS><FS>1000123");  // not the block last sent: nothing
  Proc("6<FS>000<FS><FS>1000200");
  Proc("6<FS>000<FS><FS>10001");    // a position of another length
  // The stop command ends the wait thread. It leaves 260 as the last acknowledged end and 60 as
  // the last block length in device.ini.
  Proc("6<FS>000<FS><FS>2000260");
  EXPECT_EQ(Blocks(), (std::vector<std::string>{"000000 000200 200 " + std::string(200, 'A'),
                                                 "000200 000260 060 " + std::string(60, 'B'), Msg("22<FS>000<FS><FS>A"),
                                                 Msg("22<FS>000<FS><FS>9")}));
  EXPECT_FALSE(EJUpload().ThreadRuns());
  EXPECT_EQ(DeviceKey("LASTNAME"), JournalName(0));
  EXPECT_EQ(DeviceKey("LASTPOS"), "260");
  EXPECT_EQ(DeviceKey("LASTLEN"), "60");
}

TEST_F(Journal, AnUnacknowledgedBlockIsSentAgainUpToTheRetryLimit) {
  WriteJournal(ej() + JournalName(0), "HELLO");
  Device("[EJBLOCK]\nACKTimer=1\nRetryThreshold=3\n");
  Proc("6<FS>000<FS><FS>1");
  // Only three identical copies are expected, the first send and its resends, so RetryThreshold=3
  // caps the total.
  std::this_thread::sleep_for(std::chrono::milliseconds(3600));
  const std::string block = "000000 000005 005 HELLO";
  EXPECT_EQ(Blocks(), (std::vector<std::string>{block, block, block}));
  // In maintenance a time-out sends nothing.
  net.Clear();
  Device("[EJBLOCK]\nACKTimer=1\nRetryThreshold=2\n");
  Proc("6<FS>000<FS><FS>1");
  // With the first wait stopped, the second start adds one more copy. After the switch to mode 5,
  // the 1.5 s sleep must add none, so the count stays at 2.
  EJUpload().StopWaitThread();
  Proc("6<FS>000<FS><FS>1");
  CGlobal::SetTermMode(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Blocks().size(), 2u);
}

TEST_F(Journal, APastDayIsPaddedAndTheUploadStepsToTheNextDay) {
  WriteJournal(ej() + JournalName(1), "ABC");
  WriteJournal(ej() + JournalName(0), "XYZ");
  Device("[EJBLOCK]\nLASTNAME=" + JournalName(1) + "\nPadding=#\n");
  Proc("6<FS>000<FS><FS>1");
  ASSERT_EQ(Blocks().size(), 1u);
  // The first 18 characters are the header "000000 000200 200 ". Yesterday's file is sent as a
  // full 200-character block of "AB\n", 40 '#', "\r\n", and so on, ending in "\r\n".
  std::string padded = Blocks()[0].substr(18);
  ASSERT_EQ(padded.size(), 200u);
  EXPECT_EQ(Blocks()[0].substr(0, 18), "000000 000200 200 ");
  EXPECT_EQ(padded.substr(0, 3), "AB\n");
  EXPECT_EQ(padded.substr(3, 40), std::string(40, '#'));
  EXPECT_EQ(padded.substr(43, 2), "\r\n");
  EXPECT_EQ(padded.substr(198), "\r\n");
  // Without padding the next day's file follows from its start once the day is acknowledged.
  net.Clear();
  EJUpload().StopWaitThread();
  Device("[EJBLOCK]\nLASTNAME=" + JournalName(1) + "\n");
  EJUpload().fileName[0] = 0;
  EJUpload().ackedLength = 0;
  memcpy(EJUpload().positionText, "000000", 7);
  Proc("6<FS>000<FS><FS>1");
  // Acknowledging 000003 completes yesterday's three characters. The upload then opens today's
  // file and starts again from 000000.
  Proc("6<FS>000<FS><FS>1000003");
  EXPECT_EQ(Blocks(), (std::vector<std::string>{"000000 000003 003 ABC", "000000 000003 003 XYZ"}));
}

TEST_F(Journal, AnUploadResumesWhereTheHostLastAcknowledged) {
  WriteJournal(ej() + JournalName(0), std::string(200, 'A') + "REST");
  Device("[EJBLOCK]\nLASTNAME=" + JournalName(0) + "\nLASTPOS=200\nLASTLEN=200\n");
  // The saved end 200 makes the upload send only the remaining four characters, from 000200 to
  // 000204.
  Proc("6<FS>000<FS><FS>1");
  EXPECT_EQ(Blocks(), (std::vector<std::string>{"000200 000204 004 REST"}));
  // A saved file name that is not a journal name is not taken.
  net.Clear();
  EJUpload().StopWaitThread();
  EJUpload().fileName[0] = 0;
  EJUpload().ackedLength = 0;
  Device("[EJBLOCK]\nLASTNAME=..\\..\\secret.txt\n");
  Proc("6<FS>000<FS><FS>1");
  // A saved name that does not have the journal form is ignored, and today's journal is used
  // instead.
  EXPECT_EQ(std::string(EJUpload().fileName), JournalName(0));
}

TEST_F(Journal, OptionsSetTheBlockAndRestartTheUpload) {
  WriteJournal(ej() + JournalName(0), std::string(20, 'Q'));
  const struct {
    const char* msg;
    int block, retry, ack;
    bool rejected;
  } cases[] = {
      {"6<FS>000<FS><FS>360500", 200, 0, 255, false},   {"6<FS>000<FS><FS>36001061003<FS>60030", 10, 3, 30, false},
      {"6<FS>000<FS><FS>36001061003<FS>60", 10, 3, 255, false}, {"6<FS>000<FS><FS>362100", 10, 3, 255, true},
      {"6<FS>000<FS><FS>360100<FS>61030", 100, 3, 255, true},   {"6<FS>000<FS><FS>36010", 100, 3, 255, true},
  };
  // The option globals are not reset between cases, so each expected value builds on the case
  // before. For example, a rejected case leaves 10, 3 and 255 from the previous case. The
  // third-to-last case sets the block to 100 and is still rejected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    EJUpload().StopWaitThread();
    net.Clear();
    Proc(c.msg);
    EXPECT_EQ(g_nEJBlockSize, c.block);
    EXPECT_EQ(g_nEJRetryThreshold, c.retry);
    EXPECT_EQ(g_nEJAckTime, c.ack);
    // Each option command draws exactly one reply. A rejected command draws the "A" reply.
    ASSERT_EQ(net.Sent().size(), 1u);
    EXPECT_EQ(net.Sent()[0] == Msg("22<FS>000<FS><FS>A"), c.rejected);
  }
}

}  // namespace
