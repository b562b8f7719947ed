// Helpers, configuration, modes, the control application's exchange, the
// logs and the messages to Varnel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <platform/clock.h>

#include "CntrToTerm.h"
#include "Global.h"
#include "HLXApp.h"
#include "HLXDlg.h"
#include "Helper.h"
#include "Log.h"
#include "platform/path.h"
#include "hlx_fixture.h"
#include "test_support.h"

using namespace hlx_test;

namespace {

// GetFSField copies the field after the first FS into d and returns its length, or -1 when the
// field and its NUL do not fit the size. "ABC" needs 4 bytes, so size 3 fails, while the Trunc
// variant cuts to size-1 characters ("AB", 2). GetFSGSField stops at the next GS or FS, giving
// "AB".
TEST(Helper, FieldsAndConversions) {
  char d[8];
  std::string m = Msg("<FS>ABC<FS>DEF");
  EXPECT_EQ(CHelper::GetFSField(m.c_str(), d, 4), 3);
  EXPECT_STREQ(d, "ABC");
  EXPECT_EQ(CHelper::GetFSField(m.c_str(), d, 3), -1);
  EXPECT_EQ(CHelper::GetFSFieldTrunc(m.c_str(), d, 3), 2);
  EXPECT_STREQ(d, "AB");
  std::string g = Msg("<GS>AB<GS>CD<FS>EF");
  EXPECT_EQ(CHelper::GetFSGSField(g.c_str(), d, 8), 2);
  EXPECT_STREQ(d, "AB");
  struct {
    const char* s;
    int dec, hex, b36;
  } conv[] = {{"1A", -1, 26, 110}, {"A0", -1, 160, 100}, {"09", 9, 9, 9}, {"1-", -1, -1, -1}, {"Z9", -1, -1, 359}};
  for (const auto& c : conv) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(CHelper::DecToInt(c.s, 2), c.dec);
    EXPECT_EQ(CHelper::HexToInt(c.s, 2), c.hex);
    EXPECT_EQ(CHelper::Base36ToInt(c.s, 2), c.b36);
  }
  struct {
    const char* in;
    const char* out;
  } dates[] = {{"231231", "240101"}, {"240228", "240229"}, {"230228", "230301"}, {"991231", "000101"}};
  for (const auto& c : dates) {
    char out[8] = "";
    EXPECT_EQ(CHelper::GetNextDate(c.in, out), 1);
    EXPECT_STREQ(out, c.out);
  }
  EXPECT_EQ(ScreenNumberToInt("123"), 123);
  EXPECT_EQ(ScreenNumberToInt("A01"), 2071153);
  // Only the value of tag 5A is masked: its length is 08, so it holds 16 hex digits, and the first
  // two and last two are kept. The 9F02 tag after it is left alone.
  char emv[] = "5A0847617390010100199F02";
  MaskEMVTagData(emv, static_cast<int>(strlen(emv)));
  EXPECT_STREQ(emv, "5A0847************199F02");
  // Everything after the form feed, here the CR LF, is cut off; the form feed itself stays.
  std::string ff = Msg("ABC<FF>\r\n");
  CutAfterFormFeed(ff.data());
  EXPECT_STREQ(ff.c_str(), Msg("ABC<FF>").c_str());
  unsigned char bin[4] = {0};
  int n = 0;
  // Two hex digits make one byte and both letter cases are read, so "0aFf" gives 0x0A, 0xFF and a
  // count of 2.
  CHelper::HexToBin("0aFf", 4, bin, &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(bin[0], 0x0A);
  EXPECT_EQ(bin[1], 0xFF);
  // An odd number of digits (3) leaves the count as the caller set it (7).
  n = 7;
  CHelper::HexToBin("0aF", 3, bin, &n);
  EXPECT_EQ(n, 7);
}

// Codes are matched in upper case only: "fa" finds nothing and "25" has no letter. A miss returns
// 0 and leaves the output empty.
TEST(Helper, FunctionKeysAndFolders) {
  struct {
    const char* code;
    int found;
    const char* letter;
  } keys[] = {{"18", 1, "A"}, {"F5", 1, "B"}, {"22", 1, "C"}, {"F3", 1, "D"}, {"23", 1, "F"}, {"F8", 1, "G"},
              {"19", 1, "H"}, {"FA", 1, "I"}, {"fa", 0, ""},  {"25", 0, ""}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.code);
    char out[4] = "";
    EXPECT_EQ(CHelper::GetFDKLetter(k.code, out), k.found);
    EXPECT_STREQ(out, k.letter);
  }
  // GetFolder cuts at the last backslash or slash; a bare file name has no folder and gives "".
  EXPECT_EQ(CHelper::GetFolder("C:\\A\\B.ini"), "C:\\A");
  EXPECT_EQ(CHelper::GetFolder("a/b/c.ini"), "a/b");
  EXPECT_EQ(CHelper::GetFolder("c.ini"), "");
}

// The fake clock fixes the time part at 20240102_030405. The dump goes into the Log folder below
// the given folder, and its name carries the process and thread ids.
TEST(MiniDump, FileNameFromFolderTimeProcessThreadAndCleanedName) {
  platform::FakeClock clock(platform::LocalEpochMsOf(2024, 1, 2, 3, 4, 5, 0));
  platform::SetClock(&clock);
  char head[128];
  snprintf(head, sizeof(head), "D:\\HLX\\Log\\20240102_030405_P%ld_T%ld_", static_cast<long>(GetCurrentProcessId()),
           static_cast<long>(GetCurrentThreadId()));
  EXPECT_EQ(MiniDumpFileName("D:\\HLX", nullptr), std::string(head) + "MiniDump.dmp");
  EXPECT_EQ(MiniDumpFileName("D:\\HLX", "a:b|c\"d*e/f<g>h?i\\j"), std::string(head) + "a#b#c#d#e#f#g#h#i#j.dmp");
  // A name of 5000 characters is cut to 3000 before ".dmp" is added; a null name becomes
  // "MiniDump".
  EXPECT_EQ(MiniDumpFileName("D:\\HLX", std::string(5000, 'x').c_str()),
            std::string(head) + std::string(3000, 'x') + ".dmp");
  platform::SetClock(nullptr);
}

// Each test runs in its own scratch folder, made the current folder so that relative paths such as
// log\debuglog land in it. The application path is that same folder in Windows form. The test's
// FakePipe serves as the control pipe until TearDown removes it.
class Base : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = atm_test::MakeScratchDir("hlx");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    app = WinPath(dir);
    SetControlPipe(&pipe);
    CGlobal::SetAppPath(app.c_str());
  }
  void TearDown() override { SetControlPipe(nullptr); }
  // Makes the folder (under dir) the log's communication log folder.
  void UseComLogFolder(CLog& log, const std::string& name) {
    mkdir((dir + "/" + name).c_str(), 0700);
    // The low-disk test's file count reads the folder back from g_szComLogPath, so the global is
    // set as well as the log's own path.
    snprintf(g_szComLogPath, sizeof(g_szComLogPath), "%s", WinPath(dir + "/" + name).c_str());
    log.SetLogPath(g_szComLogPath);
  }
  std::string dir, app;
  FakePipe pipe;
};

// With no zepconfig.ini yet, ReadTerminalConfig still succeeds and fills in the defaults checked
// below.
TEST_F(Base, ConfigurationDefaultsAndLimits) {
  ASSERT_EQ(CGlobal::ReadTerminalConfig(), 1);
  EXPECT_STREQ(g_TermConfig.szLuno, "000");
  EXPECT_STREQ(g_TermConfig.szMachineNum, "000000");
  EXPECT_STREQ(g_TermConfig.szConfigId, "0000");
  EXPECT_EQ(g_TermConfig.nNoteDispensedByteCount, 2);
  EXPECT_EQ(g_TermConfig.nMaxDispenseCount, 40);
  EXPECT_EQ(g_TermConfig.nMaxCoinDispenseCount, 25);
  EXPECT_EQ(g_ConnConfig.nLogMask, 1);
  EXPECT_EQ(g_nEMVMode, 0);
  std::string zep = app + "\\hlxconfig\\zepconfig.ini";
  mkdir((dir + "/hlxconfig").c_str(), 0700);
  // NoteDispensedByteCount is held between 2 and 5: 0 and 1 are stored as 2, 4 is kept and 9 is
  // stored as 5.
  for (auto [value, stored] : {std::pair{"0", 2}, {"1", 2}, {"4", 4}, {"9", 5}}) {
    WritePrivateProfileStringA("atm", "NoteDispensedByteCount", value, zep.c_str());
    CGlobal::ReadTerminalConfig();
    EXPECT_EQ(g_TermConfig.nNoteDispensedByteCount, stored);
  }
  // EMVMODE 1 with FORCEDEMVMODE 0 still gives an EMV mode of 0.
  WritePrivateProfileStringA("Transaction", "EMVMODE", "1", zep.c_str());
  WritePrivateProfileStringA("Transaction", "FORCEDEMVMODE", "0", zep.c_str());
  EXPECT_EQ(CGlobal::GetEMVMode(), 0);
}

// After modes 3, 5 and 7 the previous mode is 3, two steps back. The rejection codes for message
// codes 25 and 16 follow from that history.
TEST_F(Base, ModeHistoryZeroStateAndRejectionCodes) {
  CGlobal::SetTermMode(3);
  CGlobal::SetTermMode(5);
  CGlobal::SetTermMode(7);
  EXPECT_EQ(CGlobal::GetPreMode(), 3);
  EXPECT_EQ(CCntrToTerm::GetPreModeRejectCode(25), -40);
  EXPECT_EQ(CCntrToTerm::GetPreModeRejectCode(16), -44);
  CGlobal::SetTermMode(4);
  // The zero state sets the in-service mode with its history.
  CGlobal::SetZeroState(1);
  // The zero state pushes mode 3 on top of 7 and 4, so 4 becomes the last mode and 7 the previous
  // one.
  EXPECT_EQ(CGlobal::GetTermMode(), 3);
  EXPECT_EQ(CGlobal::GetLastMode(), 4);
  EXPECT_EQ(CGlobal::GetPreMode(), 7);
  // -1 and -2 are not rejection codes; -36 is one.
  EXPECT_EQ(CGlobal::IsRejectCode(-1), 0);
  EXPECT_EQ(CGlobal::IsRejectCode(-2), 0);
  EXPECT_EQ(CGlobal::IsRejectCode(-36), 1);
  EXPECT_STREQ(CGlobal::GetErrorText(-5), "E_UNKNOWN");
  EXPECT_STREQ(CGlobal::GetErrorText(-70), "Function not supported by the software ");
  // After mode 2 and SetReplyInProcess(0), the [cutreceipt] supermode key in zepconfig.ini reads
  // 1.
  CGlobal::SetTermMode(2);
  CGlobal::SetReplyInProcess(0);
  char v[8] = "";
  GetPrivateProfileStringA("cutreceipt", "supermode", "", v, sizeof(v), (app + "\\hlxconfig\\zepconfig.ini").c_str());
  EXPECT_STREQ(v, "1");
}

// The request is the code and the message length, each as eight zero-padded digits, followed by
// the message. A result of 2 from the control application puts its replacement into the caller's
// buffer.
TEST_F(Base, ControlApplicationReviewKeepsReplacesOrDiscards) {
  char msg[32] = "22ABC";
  pipe.result = 2;
  pipe.replacement = "22REPLACED";
  EXPECT_EQ(CGlobal::SendToControlApp(3302, msg, 5, sizeof(msg)), 2);
  EXPECT_STREQ(msg, "22REPLACED");
  EXPECT_EQ(pipe.requests.back(), std::string("0000330200000005") + "22ABC");
  // A replacement longer than the caller's buffer is cut to it.
  char small[6] = "22ABC";
  pipe.replacement = "22TOOLONGTEXT";
  CGlobal::SendToControlApp(3302, small, 5, sizeof(small));
  // Six bytes hold five characters and the NUL, so "22TOOLONGTEXT" becomes "22TOO".
  EXPECT_STREQ(small, "22TOO");
  // An answer of exactly 24 bytes leaves the message unchanged.
  strcpy(msg, "22ABC");
  pipe.answerLength = 24;
  EXPECT_EQ(CGlobal::SendToControlApp(3302, msg, 5, sizeof(msg)), 2);
  EXPECT_STREQ(msg, "22ABC");
  // A 10-byte answer makes the call return 0.
  pipe.answerLength = 10;
  EXPECT_EQ(CGlobal::SendToControlApp(3302, msg, 5, sizeof(msg)), 0);
}

// SaveFile writes in text mode, so each \n goes out as \r\n: "A\nB" followed by the appended "C\n"
// reads back as "A\r\nBC\r\n". The missing out\deep folders are made on the way, and a second
// SaveFile replaces the file.
TEST_F(Base, FilesInTextModeFoldersAndTheReservedNameFallback) {
  std::string file = app + "\\out\\deep\\a.txt";
  ASSERT_EQ(CHelper::SaveFile(file.c_str(), "A\nB", 3, 0), 0);
  ASSERT_EQ(CHelper::AppendFile(file.c_str(), "C\n", 2), 0);
  EXPECT_EQ(ReadFile(dir + "/out/deep/a.txt"), "A\r\nBC\r\n");
  ASSERT_EQ(CHelper::SaveFile(file.c_str(), "Z", 1, 0), 0);
  EXPECT_EQ(ReadFile(dir + "/out/deep/a.txt"), "Z");
  // A name that cannot be opened (here a folder of that name) goes to the substitute folder.
  mkdir((dir + "/out/CON.txt").c_str(), 0700);
  std::string reserved = app + "\\out\\CON.txt";
  // With the last argument 0 the failure returns -1. With 1 the data goes to
  // hlxconfig\OS_Reserved_Named_State under the application path, with an underscore added to the
  // stem (CON_.txt).
  EXPECT_EQ(CHelper::SaveFile(reserved.c_str(), "S", 1, 0), -1);
  EXPECT_EQ(CHelper::SaveFile(reserved.c_str(), "S", 1, 1), 0);
  EXPECT_EQ(ReadFile(dir + "/hlxconfig/OS_Reserved_Named_State/CON_.txt"), "S");
  // CreateDirectoryTree makes every missing level and returns 1; IsDirectory gives 0 for a plain
  // file.
  EXPECT_EQ(CHelper::CreateDirectoryTree(WinPath(dir) + "/t1/t2/t3"), 1);
  EXPECT_EQ(CHelper::IsDirectory(WinPath(dir) + "/t1/t2/t3"), 1);
  EXPECT_EQ(CHelper::IsDirectory(file), 0);
  CHelper::DeleteFileIfExists(file.c_str());
  EXPECT_NE(access((dir + "/out/deep/a.txt").c_str(), F_OK), 0);
  CHelper::DeleteFileIfExists(file.c_str());
}

// The journal files are UTF-16 little-endian with a byte order mark. ReadEJBlock counts offset and
// length in characters, returns them as single bytes and sets eof to 1 when the block reaches the
// end of the file.
TEST_F(Base, JournalBlocksSkipNulBlocksAndReportTheEnd) {
  auto journal = [&](const std::string& name, const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    WriteFile(dir + "/" + name, bytes);
    return app + "\\" + name;
  };
  std::string ej = journal("EJ240102.log", u"ABCDEFGH");
  char out[16] = "";
  int eof = -1;
  EXPECT_EQ(CHelper::ReadEJBlock(ej.c_str(), 0, 4, out, &eof), 4);
  EXPECT_EQ(std::string(out, 4), "ABCD");
  EXPECT_EQ(eof, 0);
  EXPECT_EQ(CHelper::ReadEJBlock(ej.c_str(), 4, 4, out, &eof), 4);
  EXPECT_EQ(std::string(out, 4), "EFGH");
  EXPECT_EQ(eof, 1);
  // A block of NUL characters is passed over and remembered in device.ini.
  std::string nul = journal("EJ240103.log", std::u16string(4, u'\0') + u"WXYZ");
  EXPECT_EQ(CHelper::ReadEJBlock(nul.c_str(), 0, 4, out, &eof), 4);
  EXPECT_EQ(std::string(out, 4), "WXYZ");
  char name[400] = "";
  std::string device = app + "\\hlxconfig\\device.ini";
  GetPrivateProfileStringA("EJBLOCK", "EJHaveNullName", "", name, sizeof(name), device.c_str());
  EXPECT_EQ(std::string(name), nul);
  // NullPos reads 1 after the NUL block at offset 0 was passed over.
  EXPECT_EQ(GetPrivateProfileIntA("EJBLOCK", "NullPos", 0, device.c_str()), 1u);
  std::string missing = app + "\\EJ000000.log";
  // A missing journal returns -1 and also reports the end.
  EXPECT_EQ(CHelper::ReadEJBlock(missing.c_str(), 0, 4, out, &eof), -1);
  EXPECT_EQ(eof, 1);
}

// The chip field's tag 5A value would show the card digits in clear. Result 1 (discard) and result
// 2 (replace) both log to the network: six lines in all, with the discard note first and the
// modify note third. No line holds the digits 7390010100, and the last one holds the masked 5A
// value.
TEST_F(Base, ReviewedHostMessagesReachTheNetworkLogMasked) {
  FakeNetwork net;
  CHLXDlg::m_poNetwork = &net;
  std::string host = Msg("4<FS>000<FS><FS>1<FS>2<FS>3<FS>4<FS>5CAM5A084761739001010019");
  std::vector<char> msg(host.begin(), host.end());
  msg.resize(msg.size() + 64, 0);
  pipe.result = 1;
  EXPECT_EQ(CGlobal::SendToControlApp(3301, msg.data(), static_cast<int>(host.size()), static_cast<int>(msg.size())), 1);
  pipe.result = 2;
  pipe.replacement = host;
  EXPECT_EQ(CGlobal::SendToControlApp(3301, msg.data(), static_cast<int>(host.size()), static_cast<int>(msg.size())), 2);
  CHLXDlg::m_poNetwork = nullptr;
  std::vector<std::string> logged = net.Logged();
  ASSERT_EQ(logged.size(), 6u);
  EXPECT_EQ(logged[0], "From Html Discard Msg.");
  EXPECT_EQ(logged[2], "From Html Modify Msg. old Msg");
  for (const std::string& text : logged) EXPECT_EQ(text.find("7390010100"), std::string::npos) << text;
  EXPECT_NE(logged[5].find("5A0847************19"), std::string::npos);
}

// An entry is the time to the millisecond, then the text, prefixed with "RECEIVE: " for kind 1 and
// bare for kind 2. Each line ends in CR LF and each entry in an empty line, and the file is COM
// plus YYMMDD.log.
TEST_F(Base, CommunicationLogFormatAndSuppressedTransmit) {
  platform::FakeClock clock(platform::LocalEpochMsOf(2023, 3, 2, 10, 20, 30, 456));
  platform::SetClock(&clock);
  CLog log;
  UseComLogFolder(log, "com");
  log.WriteComLog("4ABC", 1);
  // With a nonstandard connection, a kind-0 entry is not written at all.
  g_nNonstandardConnection = 1;
  log.WriteComLog("22X", 0);
  g_nNonstandardConnection = 0;
  log.WriteComLog("BARE", 2);
  platform::SetClock(nullptr);
  EXPECT_EQ(ReadFile(dir + "/com/COM230302.log"),
            "2023-03-02 10:20:30.456\r\nRECEIVE: 4ABC\r\n\r\n2023-03-02 10:20:30.456\r\nBARE\r\n\r\n");
  // Encrypted entries read back with the inverse mapping.
  for (int c = 0; c < 128; ++c) EXPECT_EQ(CLog::Unscramble(CLog::Scramble(static_cast<char>(c))), c);
}

// The logs stay open between entries: every entry must still be in the file
// at once, land in the new day's file after midnight, and in a file made anew
// when the open one was moved away or removed.
TEST_F(Base, KeptOpenLogsShowEveryEntryAndFollowTheirFile) {
  // The clock starts 100 ms before midnight, so the Advance(200) below moves it to 00:00:00.100 on
  // 3 March.
  platform::FakeClock clock(platform::LocalEpochMsOf(2023, 3, 2, 23, 59, 59, 900));
  platform::SetClock(&clock);
  CLog log;
  UseComLogFolder(log, "com");
  const std::string day1 = dir + "/com/COM230302.log", day2 = dir + "/com/COM230303.log";
  const auto entry = [](const char* text) { return std::string("RECEIVE: ") + text + "\r\n\r\n"; };
  log.WriteComLog("A1", 1);
  EXPECT_NE(ReadFile(day1).find(entry("A1")), std::string::npos);  // seen while the log is open
  clock.Advance(200);                                               // midnight
  log.WriteComLog("B1", 1);
  EXPECT_EQ(ReadFile(day1).find(entry("B1")), std::string::npos);
  EXPECT_NE(ReadFile(day2).find(entry("B1")), std::string::npos);
  // After the day's file is renamed, the next entry goes to a new file at the old name, not to the
  // renamed one.
  ASSERT_EQ(rename(day2.c_str(), (day2 + ".old").c_str()), 0);
  log.WriteComLog("C1", 1);
  EXPECT_EQ(ReadFile(day2 + ".old").find(entry("C1")), std::string::npos);
  EXPECT_NE(ReadFile(day2).find(entry("C1")), std::string::npos);
  // After the unlink, the new file holds only D1.
  ASSERT_EQ(unlink(day2.c_str()), 0);
  log.WriteComLog("D1", 1);
  EXPECT_EQ(ReadFile(day2).find(entry("C1")), std::string::npos);
  EXPECT_NE(ReadFile(day2).find(entry("D1")), std::string::npos);
  // Another folder: the entries go there.
  UseComLogFolder(log, "com2");
  log.WriteComLog("E1", 1);
  EXPECT_NE(ReadFile(dir + "/com2/COM230303.log").find(entry("E1")), std::string::npos);
  EXPECT_EQ(ReadFile(day2).find(entry("E1")), std::string::npos);

  // The debug log, beside the current folder, stops with its folder and starts again with it.
  mkdir((dir + "/log").c_str(), 0700);
  mkdir((dir + "/log/debuglog").c_str(), 0700);
  const std::string debug = dir + "/log/debuglog/TESTLOG20230303.log";
  // Debug lines go to log\debuglog\TESTLOG plus YYYYMMDD.log below the current folder. Each line
  // has the text after a space and a tab and ends in CR LF.
  log.WriteDebugLog("FIRST\n");
  EXPECT_NE(ReadFile(debug).find(" \tFIRST\r\n"), std::string::npos);
  ASSERT_EQ(unlink(debug.c_str()), 0);
  ASSERT_EQ(rmdir((dir + "/log/debuglog").c_str()), 0);
  log.WriteDebugLog("GONE\n");
  // With its folder gone the line is dropped, and the folder is not made again.
  EXPECT_NE(access((dir + "/log/debuglog").c_str(), F_OK), 0);
  mkdir((dir + "/log/debuglog").c_str(), 0700);
  log.WriteDebugLog("AGAIN\n");
  EXPECT_EQ(ReadFile(debug).find("GONE"), std::string::npos);
  EXPECT_NE(ReadFile(debug).find(" \tAGAIN\r\n"), std::string::npos);
  // Another current folder (its folder spelt in another case): the lines go to its log, and back.
  const std::string other = dir + "/other", otherDebug = other + "/LOG/DebugLog/TESTLOG20230303.log";
  for (const std::string& d : {other, other + "/LOG", other + "/LOG/DebugLog"}) mkdir(d.c_str(), 0700);
  ASSERT_EQ(chdir(other.c_str()), 0);
  log.WriteDebugLog("THERE\n");
  log.WriteDebugLog("THERE TOO\n");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  log.WriteDebugLog("HOME\n");
  EXPECT_NE(ReadFile(otherDebug).find(" \tTHERE\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(otherDebug).find(" \tTHERE TOO\r\n"), std::string::npos);
  // Each line goes to the log of the folder that is current when it is written.
  EXPECT_EQ(ReadFile(otherDebug).find("HOME"), std::string::npos);
  EXPECT_EQ(ReadFile(debug).find("THERE"), std::string::npos);
  EXPECT_NE(ReadFile(debug).find(" \tHOME\r\n"), std::string::npos);
  // Moved away and another file made at the name: the lines go to the one at the name.
  struct Log {
    const char* name;
    std::string file;
    std::function<void(const char*)> write;
  };
  const Log logs[] = {
      {"debug", debug, [&](const char* t) { log.WriteDebugLog("%s\n", t); }},
      {"communication", dir + "/com2/COM230303.log", [&](const char* t) { log.WriteComLog(t, 1); }},
  };
  for (const Log& l : logs) {
    l.write("BEFORE");
    ASSERT_EQ(rename(l.file.c_str(), (l.file + ".old").c_str()), 0) << l.name;
    WriteFile(l.file, "");
    l.write("REPLACED");
    EXPECT_EQ(ReadFile(l.file + ".old").find("REPLACED"), std::string::npos) << l.name;
    EXPECT_NE(ReadFile(l.file).find("REPLACED"), std::string::npos) << l.name;
  }
  platform::SetClock(nullptr);
}

// Without log\debuglog in the current folder nothing is written and no folder is made.
TEST_F(Base, DebugLogOnlyWithItsFolderAndCleanUpOnLowDisk) {
  CLog log;
  log.WriteDebugLog("NOT WRITTEN\n");
  EXPECT_NE(access((dir + "/log").c_str(), F_OK), 0);
  mkdir((dir + "/log").c_str(), 0700);
  mkdir((dir + "/log/debuglog").c_str(), 0700);
  log.WriteDebugLog("LINE %d\n", 7);
  SYSTEMTIME st;
  GetLocalTime(&st);
  char name[64];
  snprintf(name, sizeof(name), "/log/debuglog/TESTLOG%04d%02d%02d.log", st.wYear, st.wMonth, st.wDay);
  EXPECT_NE(ReadFile(dir + name).find(" \tLINE 7\r\n"), std::string::npos);
  UseComLogFolder(log, "com");
  auto count = [&] {
    int n = 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((std::string(g_szComLogPath) + "\\*.txt").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do ++n;
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return n;
  };
  for (int i = 0; i < 9; ++i) WriteFile(dir + "/com/f" + std::to_string(i) + ".txt", "x");
  // With free space reported as 1000 bytes, CleanLogs leaves nine .txt files alone but brings
  // twenty-five down to fifteen.
  platform::SetDiskFreeBytesForTest(1000);
  log.CleanLogs();
  EXPECT_EQ(count(), 9);
  for (int i = 9; i < 25; ++i) WriteFile(dir + "/com/f" + std::to_string(i) + ".txt", "x");
  log.CleanLogs();
  EXPECT_EQ(count(), 15);
  platform::SetDiskFreeBytesForTest(-1);
}

// The sender runs on its own thread because IPCSendMsg waits between sends by the clock. The loop
// moves the fake clock 100 ms for every 2 ms of real time, for at most 2000 steps (200 s of clock
// time), until the call returns.
TEST_F(Base, LineDownGoesOutThreeTimesFiveSecondsApart) {
  VarnelWindow varnel;
  platform::FakeClock clock;
  platform::SetClock(&clock);
  std::atomic<int> result{1};
  std::thread sender([&] { result = CHLXDlg::IPCSendMsg(nullptr, CNTR_LINEDOWN, nullptr, 0); });
  // Time moves in steps of 100 ms; each delivery carries the time it came at.
  for (int step = 0; step < 2000 && result == 1; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    clock.Advance(100);
  }
  sender.join();
  platform::SetClock(nullptr);
  std::vector<CopyData> got = varnel.Messages();
  // Line-down goes out exactly three times, 5 to 7 s apart by the tick each delivery carried, and
  // then the call returns -2.
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_GE(got[i].tick - got[i - 1].tick, 5000u);
    EXPECT_LT(got[i].tick - got[i - 1].tick, 7000u);
  }
  EXPECT_EQ(result, -2);
  EXPECT_EQ(varnel.Messages().size(), 3u);
  // Any other code goes once.
  EXPECT_EQ(CHLXDlg::IPCSendMsg(nullptr, CNTR_LINEUP, nullptr, 0), 0);
  // WaitFor(4) also counts the three line-down messages.
  EXPECT_EQ(varnel.WaitFor(4).size(), 4u);
}

// With no VarnelWindow open, the call returns -1.
TEST_F(Base, WithoutVarnelsWindowNothingIsSent) {
  EXPECT_EQ(CHLXDlg::IPCSendMsg(nullptr, CNTR_LINEUP, nullptr, 0), -1);
}

// Only the window of VarnelWindow counts as the sender; neither a null handle nor another class's
// window does.
TEST_F(Base, TerminalMessagesAreTakenOnlyFromVarnelsWindow) {
  VarnelWindow varnel;
  EXPECT_TRUE(CHLXDlg::IsVarnelSender(varnel.hwnd()));
  EXPECT_FALSE(CHLXDlg::IsVarnelSender(nullptr));
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Intruder";
  RegisterClassA(&wc);
  HWND other = CreateWindowExA(0, "Intruder", "intruder", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(CHLXDlg::IsVarnelSender(other));
  DestroyWindow(other);
}

}  // namespace
