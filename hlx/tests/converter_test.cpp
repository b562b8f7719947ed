// Host messages through the one entry: acceptance by terminal mode, the hold
// queue, terminal commands, downloads and the transaction reply record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>

#include "CntrToTerm.h"
#include "Global.h"
#include "HLXDlg.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"
#include "converter_fixture.h"
#include "hlx_fixture.h"
#include "test_support.h"

using namespace hlx_test;

namespace {


// One row of the acceptance table: the state the terminal is put in, the host message, and what
// must follow from it.
struct AcceptCase {
  const char* name;
  int mode;        // terminal mode before the message
  int zeroState;   // 1: the terminal is in its zero state
  int pending;     // 1: a transaction request awaits its reply
  const char* msg;
  std::vector<int> varnel;  // CNTR codes that reach Varnel
  const char* host;         // the answer to the host ("" none)
  int held;                 // messages in the hold queue afterwards
};

// Each row starts from an empty hold queue, network record and Varnel record. Host answers come
// back as "22<FS>000<FS><FS>" plus A (refused) or 9 (ready). A held message gets neither an answer
// nor a Varnel code.
TEST_F(Converter, EachCommandIsAcceptedHeldOrRefusedForTheTerminalMode) {
  const AcceptCase cases[] = {
      {"go in service off-line", 4, 0, 0, "1<FS>000<FS><FS>1", {CNTR_GOINSERVICE}, "", 0},
      {"go out of service off-line", 4, 0, 0, "1<FS>000<FS><FS>2", {CNTR_GOOUTOFSERVICE}, "", 0},
      {"go out of service during a transaction", 3, 0, 0, "1<FS>000<FS><FS>2", {}, "", 1},
      {"go in service in maintenance", 5, 0, 0, "1<FS>000<FS><FS>1", {}, "", 1},
      {"reply out of service", 2, 0, 0, "4<FS>000<FS><FS>001<FS>00<FS>00011<FS>10", {}, "A", 0},
      {"reply in service without request", 3, 1, 0, "4<FS>000<FS><FS>001<FS>00<FS>00011<FS>10", {}, "A", 0},
      {"unknown message class", 3, 1, 0, "2<FS>000<FS><FS>1", {}, "A", 0},
      {"command 5 without modifier", 4, 0, 0, "1<FS>000<FS><FS>5", {}, "A", 0},
      {"command 2 with a bad modifier", 4, 0, 0, "1<FS>000<FS><FS>2X", {}, "A", 0},
      {"remote key command D", 4, 0, 0, "1<FS>000<FS><FS>RD", {}, "A", 0},
      {"remote key command K", 4, 0, 0, "1<FS>000<FS><FS>RK", {CNTR_RKL_CMD_WN}, "", 0},
      {"recycler status", 4, 0, 0, "1<FS>000<FS><FS>r1", {CNTR_KIB_RECYCLERSTATUS}, "", 0},
      {"recycler r6 unknown", 4, 0, 0, "1<FS>000<FS><FS>r6", {}, "A", 0},
      {"cash-in status Wincor", 4, 0, 0, "1<FS>000<FS><FS>7r", {CNTR_WINCOR_CASHINSTATUS}, "", 0},
      {"send configuration id ready", 4, 0, 0, "1<FS>000<FS><FS>>", {}, "9", 0},
      {"state load in service refused", 3, 1, 0, "3<FS>000<FS><FS>12<FS>000A001002003004005006007008", {}, "A", 0},
      {"customisation 14 answered with ready", 2, 0, 0, "3<FS>000<FS><FS>14<FS>ANYTHING", {}, "9", 0},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.name);
    converter->ClearHoldMsg();
    net.Clear();
    varnel.Clear();
    CGlobal::SetTermMode(c.mode);
    CGlobal::SetZeroState(c.zeroState);
    CGlobal::SetTransReqPending(c.pending);
    // SetZeroState(1) puts the terminal in mode 3, so a row with another mode sets its mode again
    // after the zero state.
    if (c.mode != 3 && c.zeroState) CGlobal::SetTermMode(c.mode);
    Proc(c.msg);
    varnel.WaitFor(c.varnel.size(), 2000);
    EXPECT_EQ(VarnelCodes(), c.varnel);
    std::vector<std::string> sent = net.Sent();
    if (*c.host) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], Msg(std::string("22<FS>000<FS><FS>") + c.host));
    } else {
      // sent[0] is only read for the failure text, that is, when sent is not empty.
      EXPECT_TRUE(sent.empty()) << sent[0];
    }
    EXPECT_EQ(CCntrToTerm::HoldQueueSize(), c.held);
  }
}

// The key command reaches Varnel as a whole tCntrKeyMsg with 'K' at byte 4; the note id command
// becomes a 21-byte tNoteIdRecord.
TEST_F(Converter, RemoteKeyAndNoteIdRecordsReachVarnelWithTheirBytes) {
  CGlobal::SetTermMode(4);
  Proc("1<FS>000<FS><FS>RK");
  Proc("1<FS>000<FS><FS>r2<FS>01USD0005KAA00001X;");
  std::vector<CopyData> got = varnel.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].code, CNTR_RKL_CMD_WN);
  ASSERT_EQ(got[0].data.size(), sizeof(tCntrKeyMsg));
  EXPECT_EQ(got[0].data[4], 'K');
  ASSERT_EQ(got[1].code, CNTR_KIB_NOTEIDCONFIG);
  ASSERT_EQ(got[1].data.size(), 21u);
  tNoteIdRecord r;
  memcpy(&r, got[1].data.data(), sizeof(r));
  // The members are copied into plain locals before the comparisons, which take their arguments by
  // reference.
  const int32_t id = r.id, value = r.value, number = r.number;
  EXPECT_EQ(id, 1);
  EXPECT_STREQ(r.currency, "USD");
  EXPECT_EQ(value, 5000);
  EXPECT_STREQ(r.code, "AA");
  EXPECT_EQ(number, 1);
  EXPECT_EQ(r.flag, 'X');
}

// HoldThreeCommands sends its commands in mode 3 outside the zero state, so all three are held.
// Once the zero state is set, one ProcHoldMsg sends them to Varnel in arrival order and leaves
// reception enabled.
TEST_F(Converter, CommandsHeldDuringATransactionRunInOrderAfterwards) {
  HoldThreeCommands();
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 3);
  EXPECT_TRUE(varnel.Messages().empty());
  CGlobal::SetZeroState(1);
  converter->ProcHoldMsg();
  varnel.WaitFor(3);
  EXPECT_EQ(VarnelCodes(), (std::vector<int>{CNTR_GOINSERVICE, CNTR_WINCOR_CASHINSTATUS, CNTR_KIB_RECYCLERSTATUS}));
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 0);
  EXPECT_EQ(g_nRecvEnabled, 1);
}

// Passes are counted by the "Exit proc hold message." lines in today's debug log, and threads by
// the entries of /proc/self/task.
TEST_F(Converter, HeldMessagesRunOnOneKeptThreadOnePassPerStartTakenWhileIdle) {
  mkdir((dir + "/log").c_str(), 0700);
  mkdir((dir + "/log/debuglog").c_str(), 0700);
  char day[32];
  SYSTEMTIME st;
  GetLocalTime(&st);
  snprintf(day, sizeof(day), "TESTLOG%04d%02d%02d.log", st.wYear, st.wMonth, st.wDay);
  const std::string debugLog = dir + "/log/debuglog/" + day;
  const auto passes = [&] {
    std::string text = ReadFile(debugLog);
    size_t n = 0;
    for (size_t at = text.find("Exit proc hold message."); at != std::string::npos;
         at = text.find("Exit proc hold message.", at + 1))
      ++n;
    return n;
  };
  const auto waitPasses = [&](size_t n) {
    // Polls up to 500 times, 10 ms apart, until the pass count is reached and the hold thread
    // reports itself idle.
    for (int i = 0; i < 500 && (passes() < n || g_bHoldThreadIdle != 1); ++i) Sleep(10);
    return passes();
  };
  const auto threads = [] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
    return n;
  };
  CHoldRunner runner(*converter);
  HoldThreeCommands();
  ASSERT_EQ(CCntrToTerm::HoldQueueSize(), 3);
  CGlobal::SetZeroState(1);
  runner.Start();
  varnel.WaitFor(3);
  EXPECT_EQ(VarnelCodes(), (std::vector<int>{CNTR_GOINSERVICE, CNTR_WINCOR_CASHINSTATUS, CNTR_KIB_RECYCLERSTATUS}));
  ASSERT_EQ(waitPasses(1), 1u);
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 0);
  EXPECT_EQ(g_nRecvEnabled, 1);
  // Later passes run on the same thread; each start taken while idle is one pass.
  const size_t kept = threads();
  varnel.Clear();
  CGlobal::SetZeroState(0);
  Proc("1<FS>000<FS><FS>1");
  ASSERT_EQ(CCntrToTerm::HoldQueueSize(), 1);
  CGlobal::SetZeroState(1);
  runner.Start();
  ASSERT_EQ(waitPasses(2), 2u);
  runner.Start();
  EXPECT_EQ(waitPasses(3), 3u);
  EXPECT_EQ(VarnelCodes(), std::vector<int>{CNTR_GOINSERVICE});
  EXPECT_EQ(threads(), kept);
  // A start while a pass runs is not taken; after the stop none is.
  CGlobal::SetZeroState(0);
  Proc("1<FS>000<FS><FS>1");
  ASSERT_EQ(CCntrToTerm::HoldQueueSize(), 1);
  CGlobal::SetZeroState(1);
  // Marking the thread busy around Start makes that start be ignored. After Stop the thread has
  // ended, so the count drops by one and the last Start runs no pass.
  g_bHoldThreadIdle = 0;
  runner.Start();
  g_bHoldThreadIdle = 1;
  runner.Stop();
  runner.Start();
  // There are still three passes and the message is still queued, so it is cleared by hand before
  // the fixture ends.
  EXPECT_EQ(passes(), 3u);
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 1);
  EXPECT_EQ(threads(), kept - 1);
  converter->ClearHoldMsg();
}

// With FilterExistMsg=1 in the current folder's hlx.ini and the terminal in maintenance, a second
// go-in-service is not queued. Neither is go-out-of-service while one service command is held, but
// the recycler command is.
TEST_F(Converter, HoldFilterKeepsOneServiceCommandAndLineDownClearsTheQueue) {
  WritePrivateProfileStringA("TermCfg", "FilterExistMsg", "1", ".\\hlx.ini");
  CGlobal::SetTermMode(5);
  Proc("1<FS>000<FS><FS>1");
  Proc("1<FS>000<FS><FS>1");
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 1);
  Proc("1<FS>000<FS><FS>2");
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 1);
  // A refused message waits behind those already held.
  Proc("1<FS>000<FS><FS>r1");
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 2);
  converter->ClearHoldMsg();
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 0);
  EXPECT_TRUE(net.Sent().empty());
}

// With HoldMSG=0, a message that would be held is dropped: no queue entry, no host answer and
// nothing to Varnel.
TEST_F(Converter, HoldDeclinedByHoldMsgZeroDropsTheMessageSilently) {
  WritePrivateProfileStringA("TermCfg", "HoldMSG", "0", ".\\hlx.ini");
  CGlobal::SetTermMode(5);
  Proc("1<FS>000<FS><FS>1");
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 0);
  EXPECT_TRUE(net.Sent().empty());
  EXPECT_TRUE(varnel.Messages().empty());
}

// ProcHoldMsg returns after holding the message once more, and it stays the only queue entry.
TEST_F(Converter, AMessageHeldAgainAndAgainDoesNotLoopForever) {
  CGlobal::SetTermMode(5);
  Proc("1<FS>000<FS><FS>1");
  converter->ProcHoldMsg();  // still in maintenance: held again each time
  EXPECT_EQ(CCntrToTerm::HoldQueueSize(), 1);
  EXPECT_EQ(g_nRecvEnabled, 1);
}

// Each state entry is a three-character number followed by up to 25 characters of data, padded
// with '0' to 25 and saved as state\<number>.txt. An empty field between entries is passed over,
// and one ready answers the whole message.
TEST_F(Converter, StateTableDownloadWritesOneFilePerEntryAndAnswersReady) {
  CGlobal::SetTermMode(2);
  Proc("3<FS>000<FS><FS>12<FS>000A001002003004005006007008<FS><FS>123K<FS>CON");
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/state/000.txt"), "A001002003004005006007008");
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/state/123.txt"), "K" + std::string(24, '0'));
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/state/CON.txt"), std::string(25, '0'));
  ASSERT_EQ(net.Sent().size(), 1u);
  EXPECT_EQ(net.Sent()[0], kReady);
}

// Every row is refused with A and writes no file. The rows are: names with a lowercase letter,
// path characters, a two-character entry, the FIT entry 0A7 with twelve digits, and a message with
// no entry at all.
TEST_F(Converter, DownloadEntriesThatWouldNameBadFilesAreRefused) {
  struct Case {
    const char* msg;
    const char* reject;  // as the host gets it
    const char* notWritten;
  } cases[] = {
      {"3<FS>000<FS><FS>12<FS>1a0AAAA", "A", "state/1a0.txt"},
      {"3<FS>000<FS><FS>12<FS>..\\AAAA", "A", "state/..\\.txt"},
      {"3<FS>000<FS><FS>12<FS>AB", "A", "state/AB.txt"},
      {"3<FS>000<FS><FS>15<FS>../123", "A", "fit/../.txt"},
      {"3<FS>000<FS><FS>15<FS>0a7123", "A", "fit/0a7.txt"},
      {"3<FS>000<FS><FS>15<FS>0A7" "123456789012", "A", "fit/0A7.txt"},
      {"3<FS>000<FS><FS>12", "A", ""},
  };
  CGlobal::SetTermMode(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    net.Clear();
    Proc(c.msg);
    ASSERT_EQ(net.Sent().size(), 1u);
    EXPECT_EQ(net.Sent()[0], kReject);
    if (*c.notWritten) {
      EXPECT_NE(access((dir + "/VARNEL/hlxconfig/" + c.notWritten).c_str(), F_OK), 0);
    }
  }
}

// A FIT entry's data is padded with '0' or cut to 123 characters: "123" gets 120 zeros, and 200
// sevens keep 123.
TEST_F(Converter, FitDownloadStoresExactly123CharactersPerEntry) {
  CGlobal::SetTermMode(2);
  std::string digits(200, '7');
  Proc("3<FS>000<FS><FS>15<FS>007123<FS>009" + digits);
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/fit/007.txt"), "123" + std::string(120, '0'));
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/fit/009.txt"), std::string(123, '7'));
  EXPECT_EQ(net.Sent().back(), kReady);
}

// The trailer is compared with the MAC bytes 12 34 AB CD as uppercase hex. "1234abcd" is refused
// with C<FS>1 and nothing is saved; "1234ABCD" passes and is not stored as an entry.
TEST_F(Converter, StateLoadMacTrailerIsCheckedInUpperCase) {
  Zep("encryption", "macing", "1");
  Zep("OTHER_MSG", "StateLoad", "1");
  UseMac({0x12, 0x34, 0xAB, 0xCD});
  CGlobal::SetTermMode(2);
  Proc("3<FS>000<FS><FS>12<FS>001J<FS>1234abcd");
  EXPECT_NE(access((dir + "/VARNEL/hlxconfig/state/001.txt").c_str(), F_OK), 0);
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>C<FS>1"));
  Proc("3<FS>000<FS><FS>12<FS>001J<FS>1234ABCD");
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/state/001.txt"), "J" + std::string(24, '0'));
  EXPECT_EQ(net.Sent().back(), kReady);
  EXPECT_NE(access((dir + "/VARNEL/hlxconfig/state/123.txt").c_str(), F_OK), 0);
}

// Each row clears the state and fit folders, then sets MSGRear, macing, the download's OTHER_MSG
// selection and securitydata. An eight-character last field is a trailer, while seven (1234ABC)
// make entry 123 with data 4ABC. Security data 1 drops 12345678; with 0 it is stored as entry 123.
// MSGRear 1 removes the last field first. FIT selection 2 keeps 1234ABCD as entry 123.
TEST_F(Converter, DownloadTrailersBySettings) {
  struct Case {
    const char* name;
    const char* macing;
    const char* selectionKey;
    const char* selection;
    const char* securityData;
    const char* msgRear;
    const char* msg;
    const char* file;     // below hlxconfig
    std::string content;  // empty: not written
    const char* answer;
  } cases[] = {
      {"state trailer removed unchecked", "1", "StateLoad", "0", "0", "0",
       "3<FS>000<FS><FS>12<FS>001J<FS>1234ABCD", "state/123.txt", "", "9"},
      {"state last field of 7 is a state", "1", "StateLoad", "0", "0", "0",
       "3<FS>000<FS><FS>12<FS>001J<FS>1234ABC", "state/123.txt", "4ABC" + std::string(21, '0'), "9"},
      {"state MAC data field with security data", "0", "StateLoad", "0", "1", "0",
       "3<FS>000<FS><FS>12<FS>001J<FS>12345678", "state/123.txt", "", "9"},
      {"state MAC data field stored without security data", "0", "StateLoad", "0", "0", "0",
       "3<FS>000<FS><FS>12<FS>001J<FS>12345678", "state/123.txt", "45678" + std::string(20, '0'), "9"},
      {"rear trailer removed first", "0", "StateLoad", "0", "0", "1",
       "3<FS>000<FS><FS>12<FS>001J<FS>xxxxxxxx", "state/001.txt", "J" + std::string(24, '0'), "9"},
      {"FIT trailer kept with selection 2", "1", "Fit", "2", "0", "0",
       "3<FS>000<FS><FS>15<FS>007<FS>1234ABCD", "fit/123.txt", "4ABCD" + std::string(118, '0'), "9"},
      {"FIT trailer removed unchecked with selection 0", "1", "Fit", "0", "0", "0",
       "3<FS>000<FS><FS>15<FS>007<FS>1234ABCD", "fit/123.txt", "", "9"},
  };
  CGlobal::SetTermMode(2);
  // network.ini is read from zepnetwork beside the scratch folder, one level up.
  std::string network = dir + "/../zepnetwork";
  mkdir(network.c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir + "/VARNEL/hlxconfig/state");
    std::filesystem::remove_all(dir + "/VARNEL/hlxconfig/fit");
    WriteFile(network + "/network.ini", std::string("[Custom]\nMSGRear=") + c.msgRear + "\n");
    Zep("encryption", "macing", c.macing);
    Zep("OTHER_MSG", c.selectionKey, c.selection);
    Zep("atm", "securitydata", c.securityData);
    net.Clear();
    Proc(c.msg);
    std::string path = dir + "/VARNEL/hlxconfig/" + c.file;
    if (!c.content.empty()) {
      EXPECT_EQ(ReadFile(path), c.content);
    } else {
      EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
    ASSERT_EQ(net.Sent().size(), 1u);
    // The answer carries the LUNO field given by CTermToCntr::LunoField.
    EXPECT_EQ(net.Sent()[0], Msg("22<FS>" + CTermToCntr::LunoField() + "<FS><FS>" + c.answer));
  }
  WriteFile(network + "/network.ini", "");
  Zep("atm", "securitydata", "0");
}

// With macing and the Cmds selection on, two messages are refused with C<FS>1: one with no trailer
// and a one-character LUNO, and one whose trailer ends in 3D instead of 3C. Only the matching
// trailer lets the command reach Varnel.
TEST_F(Converter, TerminalCommandMacIsCheckedOnceBeforeTheCommandRuns) {
  Zep("encryption", "macing", "1");
  Zep("OTHER_MSG", "Cmds", "1");
  UseMac({0x0F, 0x1E, 0x2D, 0x3C});
  CGlobal::SetTermMode(4);
  const char* const refused[] = {"1<FS>0<FS><FS>1", "1<FS>000<FS><FS>1<FS>0F1E2D3D"};
  for (const char* m : refused) {
    SCOPED_TRACE(m);
    net.Clear();
    Proc(m);
    ASSERT_EQ(net.Sent().size(), 1u);
    EXPECT_EQ(net.Sent()[0], Msg("22<FS>000<FS><FS>C<FS>1"));
  }
  Proc("1<FS>000<FS><FS>1<FS>0F1E2D3C");
  EXPECT_EQ(varnel.WaitFor(1).size(), 1u);
  EXPECT_EQ(VarnelCodes(), std::vector<int>{CNTR_GOINSERVICE});
}

// UnpackTransReplyMsg is called directly on a reply whose optional field 7 carries the chip data.
// In mode 0 the field starts with "5CAM": tag 8A with two bytes gives arc 0x3030, tag 91 gives the
// IAD and tag 72 the scripts, as hex text. A 91 of 5 bytes or an 8A of 3 bytes fails with -13.
// Once chip data was sent, a reply with no field, or with the other mode's field, fails with -36
// unless host EMV data is ignored.
TEST_F(Converter, ReplyChipDataByEmvMode) {
  struct Case {
    const char* name;
    int emvMode;
    int chipSent;
    const char* ignoreFlag;  // [CUSTOMIZE] IgnoreHostEmvDataFlag
    const char* field;       // field 7 ("" none)
    int result;
    int arc;
    const char* iad;
    const char* scripts;
  } cases[] = {
      {"mode 0 ARC", 0, 0, "0", "5CAM8A023030", 0, 0x3030, "", ""},
      {"mode 0 IAD and script", 0, 0, "0", "5CAM91080102030405060708720301020389", 0, -2, "0102030405060708",
       "7203010203"},
      {"mode 0 IAD of 5 bytes", 0, 0, "0", "5CAM91050102030405", -13, 0, nullptr, nullptr},
      {"mode 0 ARC of 3 bytes", 0, 0, "0", "5CAM8A03303030", -13, 0, nullptr, nullptr},
      {"mode 1 declined without IAD", 1, 0, "0", "ed9100", 0, 0x3035, "", ""},
      {"mode 1 approved without IAD", 1, 0, "0", "ea9100", 0, 0x3030, "", ""},
      {"no field after chip data sent", 0, 1, "0", "", -36, 0, nullptr, nullptr},
      {"field of the other mode after chip data sent", 1, 1, "0", "5CAM8A023030", -36, 0, nullptr, nullptr},
      {"no field, host EMV data ignored", 0, 1, "1", "", 0, -3, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_nEMVMode = c.emvMode;
    g_bChipDataSent = c.chipSent;
    g_bChipDataNotRequired = 0;
    g_nIgnoreHostEmvDataFlag = atoi(c.ignoreFlag);
    g_cLastMCN = '1';
    std::string m = Msg(std::string("4<FS>000<FS><FS>001<FS>00<FS>00011<FS>10") + (*c.field ? "<FS>" : "") + c.field);
    std::vector<char> buf(m.begin(), m.end());
    buf.push_back(0);
    auto rec = std::make_unique<tTransReplyRecord>();
    memset(rec.get(), 0, sizeof(*rec));
    EXPECT_EQ(converter->m_TransReply.UnpackTransReplyMsg(buf.data(), rec.get(), 0), c.result);
    if (c.result == 0) {
      EXPECT_EQ(rec->arc, c.arc);
      EXPECT_STREQ(rec->iad, c.iad);
      EXPECT_STREQ(rec->scripts, c.scripts);
    }
  }
  g_bChipDataSent = 0;
  g_nIgnoreHostEmvDataFlag = 0;
  // With MAC checking on, a reply too short for its trailer fails in both MAC modes.
  Zep("encryption", "macing", "1");
  for (const char* full : {"1", "0"}) {
    Zep("TRANS_RPL", "FullMacing", full);
    // The literal is split after each \x1C so that the escape does not take the following hex
    // digit into it.
    char shortReply[] = "4\x1C" "0\x1C\x1C" "1";
    auto rec = std::make_unique<tTransReplyRecord>();
    // A reply too short to hold a trailer fails with -10 whether FullMacing is 1 or 0.
    EXPECT_EQ(converter->m_TransReply.UnpackTransReplyMsg(shortReply, rec.get(), 0), -10) << full;
  }
}

TEST_F(Converter, AReplyOfManyEmptyFieldsIsReadToItsLastField) {
  g_cLastMCN = '1';
  g_bChipDataSent = 0;
  // 100,000 empty optional fields, then a Q field: read, once, in one pass.
  std::string m = Msg("4<FS>000<FS><FS>001<FS>00<FS>00011<FS>10") + std::string(100000, '\x1C') + "QLAST";
  std::vector<char> buf(m.begin(), m.end());
  buf.push_back(0);
  auto rec = std::make_unique<tTransReplyRecord>();
  memset(rec.get(), 0, sizeof(*rec));
  // The Q field is found after all the empty fields, setting qFlag and keeping "LAST" as its text.
  EXPECT_EQ(converter->m_TransReply.UnpackTransReplyMsg(buf.data(), rec.get(), 0), 0);
  const int qFlag = rec->qFlag;
  EXPECT_EQ(qFlag, 1);
  EXPECT_STREQ(rec->qText, "LAST");
}

// Each row clears the zero state and sets the modes in order, so the history is as named.
// CheckAccept then gives a positive action for acceptance or a negative refusal code.
// autoRetPremode and bit 2 of o01 decide whether a terminal that left maintenance is judged by the
// mode it had before.
TEST_F(Converter, AcceptanceActionsAndRefusalCodesByModeHistory) {
  struct Case {
    const char* name;
    std::vector<int> modes;  // SetTermMode in this order
    int zeroState, pending;
    const char* autoRet;  // [ATM] autoRetPremode
    const char* o01;      // [HLXENPARAM] o01
    int code;
    int expected;
  } cases[] = {
      {"power-up takes everything", {1}, 0, 0, "1", "0", 25, 1},
      {"key load during a transaction", {3}, 0, 0, "1", "0", 16, -44},
      {"key load in the zero state", {3}, 1, 0, "1", "0", 16, 1},
      {"recycler command during a transaction", {3}, 0, 0, "1", "0", 88, -42},
      {"reply 26 without a request", {3}, 0, 0, "1", "0", 26, -40},
      {"reply 26 with a request", {3}, 0, 1, "1", "0", 26, 1},
      {"reply 26 in maintenance entered from service", {3, 5}, 0, 0, "1", "0", 26, 2},
      {"reply 26 in maintenance entered out of service", {2, 5}, 0, 0, "1", "0", 26, -41},
      {"recycler command in maintenance", {5}, 0, 0, "1", "0", 89, -41},
      {"interactive reply off-line", {4}, 0, 0, "1", "0", 14, -1},
      {"reply out of service", {2}, 0, 0, "1", "0", 25, -41},
      {"journal command during a transaction", {3}, 0, 0, "1", "0", 61, 2},
      {"code without a row", {3}, 0, 0, "1", "0", 86, 1},
      {"encashment without a row", {5}, 0, 0, "1", "0", 93, 1},
      {"left maintenance, judged as in service", {3, 5, 7}, 0, 0, "1", "0", 13, -42},
      {"left maintenance, judged as out of service", {3, 5, 7}, 0, 0, "0", "0", 13, 1},
      {"left maintenance, o01 bit 2 judges as before", {3, 5, 7}, 0, 0, "0", "2", 13, -42},
      {"left maintenance, reply without request", {3, 5, 7}, 0, 0, "1", "0", 25, -40},
      {"left maintenance entered out of service", {2, 5, 7}, 0, 0, "1", "0", 25, -41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zep("ATM", "autoRetPremode", c.autoRet);
    Zep("HLXENPARAM", "o01", c.o01);
    CGlobal::SetZeroState(0);
    for (int m : c.modes) CGlobal::SetTermMode(m);
    if (c.zeroState) {
      CGlobal::SetZeroState(1);
    }
    CGlobal::SetTransReqPending(c.pending);
    EXPECT_EQ(converter->CheckAccept(c.code), c.expected);
  }
}

// ReadTagList reads count tags from hex text. A first byte whose low five bits are all set (9F,
// DF) starts a two-byte tag, so "9F025A" read as two tags is 3 bytes. Too few tags ("5A" for two)
// or a cut tag ("9F0") returns 0 and leaves out empty.
TEST_F(Converter, StoresAndSharedReaders) {
  struct TagCase {
    int count;
    const char* text;
    const char* out;
    int bytes;
  } tags[] = {{2, "9F025A", "9F025A", 3}, {1, "DF0182", "DF01", 2}, {2, "5A", "", 0}, {1, "9F0", "", 0}};
  for (const TagCase& t : tags) {
    SCOPED_TRACE(t.text);
    std::string out;
    EXPECT_EQ(CCntrToTerm::CEMVCmd::ReadTagList(t.count, t.text, out), t.bytes);
    EXPECT_EQ(out, t.out);
  }
  std::string zep = app + "\\hlxconfig\\zepconfig.ini", device = app + "\\hlxconfig\\device.ini";
  auto key = [](const char* section, const char* name, const std::string& file) {
    char v[64] = "";
    GetPrivateProfileStringA(section, name, "", v, sizeof(v), file.c_str());
    return std::string(v);
  };
  // SetTimer stores t05 and t06 in [HLXENPARAM], and its last argument decides whether 30 is
  // written as 30 or as 24.
  CCntrToTerm::SetTimer(5, 30, zep.c_str(), 0);
  CCntrToTerm::SetTimer(6, 30, zep.c_str(), 1);
  CCntrToTerm::SetOption(7, 3, zep.c_str());
  EXPECT_EQ(key("HLXENPARAM", "t05", zep), "24");
  EXPECT_EQ(key("HLXENPARAM", "t06", zep), "30");
  EXPECT_EQ(key("HLXENPARAM", "o07", zep), "3");
  // ResetReplyState records 3 as lastsendready and writes the serial 12 as four digits in both
  // files. It also sets the four last-dispense counters to twenty zeros.
  EXPECT_EQ(ResetReplyState(3, 12), 0);
  EXPECT_EQ(key("transaction", "lastsendready", zep), "3");
  EXPECT_EQ(key("SupplyCounters", "tsn", device), "0012");
  EXPECT_EQ(key("transaction", "LastTransactionSn", zep), "0012");
  const std::string zeros(20, '0');
  EXPECT_EQ(key("TRANSACTION", "LASTDISPENSE", zep), zeros);
  EXPECT_EQ(key("TRANSACTION", "LASTCOINDISPENSE", zep), zeros);
  EXPECT_EQ(key("SupplyCounters", "lastcoinsdispensed", device), zeros);
  EXPECT_EQ(key("SupplyCounters", "LastNotesDispensed", device), zeros);

  // The stateless parameter list: timers and options as written, a name that
  // would break the INI line passed over, nothing at all when timers are off.
  mkdir((dir + "/VARNEL/Stateless").c_str(), 0700);
  mkdir((dir + "/VARNEL/Stateless/download").c_str(), 0700);
  std::string xml = dir + "/VARNEL/Stateless/download/StatelessParamLoad.xml";
  WriteFile(xml,
            "<ParamList><Timer Enable=\"1\"><Param Name=\"3\" Value=\"45\"/><Param Name=\"12\" Value=\"7\"/>"
            "<Param Name=\"9=x\" Value=\"1\"/></Timer><Option Enable=\"1\"><Param Name=\"5\" Value=\"2\"/>"
            "</Option></ParamList>");
  // The Param names give the tNN and oNN keys, so Name 3 becomes t03 and Name 5 becomes o05.
  CCntrToTerm::ProcStatelessParam();
  EXPECT_EQ(key("HLXENPARAM", "t03", zep), "45");
  EXPECT_EQ(key("HLXENPARAM", "t12", zep), "7");
  EXPECT_EQ(key("HLXENPARAM", "o05", zep), "2");
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/zepconfig.ini").find("9=x"), std::string::npos);
  WriteFile(xml,
            "<ParamList><Timer Enable=\"0\"><Param Name=\"4\" Value=\"1\"/></Timer><Option Enable=\"1\">"
            "<Param Name=\"8\" Value=\"1\"/></Option></ParamList>");
  CCntrToTerm::ProcStatelessParam();
  EXPECT_EQ(key("HLXENPARAM", "t04", zep), "");
  EXPECT_EQ(key("HLXENPARAM", "o08", zep), "");
}

// With FullMacing 0 the MAC covers only the selected fields, and a trailer ending in 0C instead of
// 0B is refused with C<FS>1.
TEST_F(Converter, SelectiveReplyMacCoversTheSelectedFields) {
  Zep("encryption", "macing", "1");
  Zep("TRANS_RPL", "FullMacing", "0");
  std::string macData;
  UseMac({0x01, 0x02, 0x0A, 0x0B}, &macData);
  AwaitReply();
  // Default selection: fields 2, 3 and 4 whole, the serial number and the function identifier.
  Proc("4<FS>LUNO<FS>F2<FS>123<FS>0102<FS>12341SCR<FS>111HELLO<FS>01020A0B");
  // From field 5, "12341SCR", only the serial 1234 and the function identifier 1 are taken.
  EXPECT_EQ(macData, "F2123" "0102" "1234" "1");
  ASSERT_EQ(varnel.WaitFor(1).size(), 1u);
  EXPECT_TRUE(net.Sent().empty());
  varnel.Clear();
  Proc("4<FS>LUNO<FS>F2<FS>123<FS>0102<FS>12341SCR<FS>111HELLO<FS>01020A0C");
  EXPECT_TRUE(varnel.Messages().empty());
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>C<FS>1"));
}

// Transaction replies: the record Varnel gets, by golden offsets.
struct Field {
  size_t offset;
  int width;  // 4: int32, 1: byte, 0: NUL-ended text
  int value;
  const char* text;
};

struct ReplyCase {
  const char* name;
  const char* reply;
  std::vector<Field> fields;
};

// memcpy reads the four bytes without needing alignment, in host byte order.
int32_t Int32At(const std::string& r, size_t at) {
  int32_t v;
  memcpy(&v, r.data() + at, 4);
  return v;
}

// Every reply must reach Varnel as one CNTR_TRANSREPLY of 571544 bytes and send nothing to the
// host. Print elements start at offset 0 and are 2067 bytes apart, with the group code at +2 and
// the text at +14; a second element area starts at 528103. Line feeds become CR LF in the first
// area but stay as sent in the second. A form feed starts the next element, and groups 8 and 2
// appear only in the second area.
TEST_F(Converter, TransactionReplyBecomesTheReplyRecordAtItsOffsets) {
  const ReplyCase cases[] = {
      {"dispense and print",
       "4<FS>000<FS><FS>A05<FS>0102<GS>0103<FS>12341001<FS>111HELLO\nWORLD<FS>KKEYTEXT<FS>LTEXT<FS>QTXT",
       {{516750, 4, 2071157, nullptr},
        {516754, 4, 1, nullptr},
        {516758, 4, 2, nullptr},
        {516786, 4, 1, nullptr},
        {516790, 4, 3, nullptr},
        {516818, 4, 1234, nullptr},
        {516822, 4, 0, nullptr},
        {516826, 0, 0, "1001"},
        {520922, 0, 0, "KEYTEXT"},
        {521001, 0, 0, "TEXT"},
        {521200, 4, -3, nullptr},
        {522255, 1, '1', nullptr},
        {0, 1, 1, nullptr},
        {2, 4, '1', nullptr},
        {14, 0, 0, "HELLO\r\nWORLD"},
        {2062, 1, '1', nullptr},
        {2063, 4, 255, nullptr},
        {528103 + 2, 4, '1', nullptr},
        {528103 + 14, 0, 0, "HELLO\nWORLD"},
        {571523, 4, -3, nullptr},
        {571527, 4, 1, nullptr},
        {571531, 0, 0, "TXT"}}},
      {"card returned, chip ARC, text fields",
       "4<FS>000<FS><FS>123<FS><FS>0007A<FS>00<FS>4FOUR<FS>5CAM8A023030<FS>aALPHA",
       {{516750, 4, 123, nullptr},
        {516818, 4, 7, nullptr},
        {516822, 4, 1, nullptr},
        {516826, 0, 0, "A"},
        {521041, 0, 0, "FOUR"},
        {521200, 4, 0x3030, nullptr},
        {522255, 1, '0', nullptr},
        {522412, 0, 0, "ALPHA"},
        // nothing left over from the reply before
        {520922, 0, 0, ""},
        {521001, 0, 0, ""},
        {571531, 0, 0, ""}}},
      {"form feed ends a record, b and d entries",
       "4<FS>000<FS><FS><FS>10<FS>00021<FS>101AB<FF>CD<FS>b001022XXXXdata1<FS>d0123456789<GS>001USD12.50",
       {{516750, 4, 0, nullptr},
        {516754, 4, 10, nullptr},
        {14, 0, 0, "AB"},
        {1, 1, 1, nullptr},
        {2067 + 14, 0, 0, "CD"},
        {524501, 0, 0, "001"},
        {524505, 0, 0, "02"},
        {524508, 1, '2', nullptr},
        {524509, 0, 0, "data1"},
        {528101, 1, 1, nullptr},
        {569999, 4, 1, nullptr},
        {570003, 0, 0, "USD"}}},
      {"groups 8, a, b and an empty one: only a and b make elements",
       "4<FS>000<FS><FS>001<FS>00<FS>00031<FS>111HELLO<GS>8SKIP<GS>aX<GS>bRAW\nTEXT<GS>2",
       {{0, 1, 1, nullptr},
        {14, 0, 0, "HELLO"},
        {2067, 1, 1, nullptr},
        {2067 + 2, 4, 'a', nullptr},
        {2067 + 14, 0, 0, ""},
        {2 * 2067, 1, 1, nullptr},
        {2 * 2067 + 2, 4, 'b', nullptr},
        {2 * 2067 + 14, 0, 0, "RAW\nTEXT"},
        {3 * 2067, 1, 0, nullptr},
        {528103, 1, 0, nullptr},
        {528103 + 2067 + 2, 4, '8', nullptr},
        {528103 + 2067 + 14, 0, 0, "SKIP"},
        {528103 + 4 * 2067 + 2, 4, '2', nullptr},
        {528103 + 5 * 2067 + 2, 4, 0, nullptr}}},
  };
  // EMV mode 0 makes the second reply's 5CAM field give arc 0x3030 at offset 521200.
  Zep("Transaction", "EMVMODE", "0");
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    varnel.Clear();
    net.Clear();
    AwaitReply();
    Proc(c.reply);
    std::vector<CopyData> got = varnel.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].code, CNTR_TRANSREPLY);
    ASSERT_EQ(got[0].data.size(), 571544u);
    const std::string& r = got[0].data;
    for (const Field& f : c.fields) {
      SCOPED_TRACE(f.offset);
      if (f.width == 4) {
        EXPECT_EQ(Int32At(r, f.offset), f.value);
      } else if (f.width == 1) {
        EXPECT_EQ(static_cast<unsigned char>(r[f.offset]), f.value);
      } else {
        EXPECT_STREQ(r.c_str() + f.offset, f.text);
      }
    }
    EXPECT_TRUE(net.Sent().empty());
  }
}

// Each bad reply is refused with A and nothing reaches Varnel; still, device.ini ends with tsn
// 0010, the serial number of the last reply.
TEST_F(Converter, BadTransactionRepliesAreRejectedAndRecordTheirSerialNumber) {
  struct Case {
    const char* reply;
    const char* host;  // what the host gets after "22<FS>000<FS><FS>"
  } cases[] = {
      {"4<FS>000<FS><FS>001<FS>2025<FS>00051<FS>10", "A"},      // notes above 40
      {"4<FS>000<FS><FS>001<FS>010<FS>00061<FS>10", "A"},       // not a multiple of 2
      {"4<FS>000<FS><FS>001<FS>00<GS>1016<FS>00071<FS>10", "A"},  // coins above 25
      {"4<FS>000<FS><FS>001<FS>00<FS>0008D<FS>10", "A"},         // function identifier D
      {"4<FS>000<FS><FS>001<FS>00<FS>00091<FS>20", "A"},         // co-ordination number 2, last 1
      {"4<FS>000<FS><FS>001<FS>00<FS>0010+<FS>10", "A"},         // "+" without palm data
  };
  Zep("o12", "o12", "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    net.Clear();
    varnel.Clear();
    AwaitReply();
    Proc(c.reply);
    ASSERT_EQ(net.Sent().size(), 1u);
    EXPECT_EQ(net.Sent()[0], Msg(std::string("22<FS>000<FS><FS>") + c.host));
    EXPECT_TRUE(varnel.Messages().empty());
  }
  char tsn[16] = "";
  GetPrivateProfileStringA("SupplyCounters", "tsn", "", tsn, sizeof(tsn), (app + "\\hlxconfig\\device.ini").c_str());
  EXPECT_STREQ(tsn, "0010");
}

// "deadbeef" does not match DE AD BE EF as uppercase hex, so it is refused with C<FS>1, while the
// uppercase trailer passes. The error log records the mismatch but shows the trailer after its FS
// as eight asterisks.
TEST_F(Converter, ReplyMacIsCheckedAndNeverLoggedInClear) {
  Zep("encryption", "macing", "1");
  UseMac({0xDE, 0xAD, 0xBE, 0xEF});
  AwaitReply();
  Proc("4<FS>000<FS><FS>001<FS>00<FS>00111<FS>10<FS>deadbeef");
  EXPECT_TRUE(varnel.Messages().empty());
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>C<FS>1"));
  Proc("4<FS>000<FS><FS>001<FS>00<FS>00111<FS>10<FS>DEADBEEF");
  ASSERT_EQ(varnel.WaitFor(1).size(), 1u);
  // The error log shows messages with their MAC trailer masked.
  std::string log = MsgErrLog();
  EXPECT_NE(log.find("MAC Value mismatch"), std::string::npos);
  EXPECT_EQ(log.find("\x1C" "deadbeef"), std::string::npos);
  EXPECT_NE(log.find("\x1C********"), std::string::npos);
}

// With chip data sent and no setting, the reply's chip field is added to the MAC data after the
// serial number and the function identifier.
TEST_F(Converter, SelectiveReplyMacTakesTheChipFieldAndRefusesAShortFirstPrintGroup) {
  Zep("encryption", "macing", "1");
  Zep("TRANS_RPL", "FullMacing", "0");
  Zep("Transaction", "EMVMODE", "0");
  std::string macData;
  UseMac({0x01, 0x02, 0x0A, 0x0B}, &macData);
  AwaitReply();
  g_bChipDataSent = 1;
  // Without a setting the chip field of the reply is in the MAC data.
  Proc("4<FS>LUNO<FS>F2<FS>123<FS>0102<FS>12341SCR<FS>111HELLO<FS>5CAM8A023030<FS>01020A0B");
  EXPECT_EQ(macData, "F2123" "0102" "1234" "1" "5CAM8A023030");
  ASSERT_EQ(varnel.WaitFor(1).size(), 1u);
  EXPECT_TRUE(net.Sent().empty());
  // A first print group of one character under the q_r selection is a malformed field 6.
  Zep("TRANS_RPL", "q_r", "1");
  varnel.Clear();
  Proc("4<FS>LUNO<FS>F2<FS>123<FS>0102<FS>12341SCR<FS>1<FS>01020A0B");
  EXPECT_TRUE(varnel.Messages().empty());
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>A"));
}

// Currency data holding a ] and a line break, or a [ in its section number, must make no section.
// The well-formed c02 block writes [02] with Data=7703ABCDEF.
TEST_F(Converter, ReplyCurrencyBlockWritesOnlyWellFormedSections) {
  AwaitReply();
  const std::string ini = dir + "/VARNEL/hlxconfig/EmvCfg/currency.ini";
  Proc("4<FS>000<FS><FS>123<FS>01<FS>12341<FS>111HI<FS>c017703AB]\n[ZZ");
  Proc("4<FS>000<FS><FS>123<FS>01<FS>12341<FS>111HI<FS>c0[7703ABCDEF");
  Proc("4<FS>000<FS><FS>123<FS>01<FS>12341<FS>111HI<FS>c027703ABCDEF00");
  ASSERT_EQ(varnel.WaitFor(3).size(), 3u);
  std::string text = ReadFile(ini);
  EXPECT_EQ(text.find("[ZZ"), std::string::npos);
  EXPECT_EQ(text.find("[0["), std::string::npos);
  EXPECT_NE(text.find("[02]"), std::string::npos);
  EXPECT_NE(text.find("Data=7703ABCDEF"), std::string::npos);
}

// iSendData returns 1 for a message whose first character is not a digit and sends nothing. It
// logs the refusal with the card number showing only its first six and last four digits.
TEST_F(Converter, AMessageRefusedForItsFirstCharacterIsLoggedMasked) {
  CTermToCntr t;
  std::string m = Msg("X1<FS>000<FS><FS>12345678<FS>1A<FS>4761739001010010=2212201");
  std::vector<char> buf(m.begin(), m.end());
  buf.push_back(0);
  EXPECT_EQ(t.iSendData(0, 0, 0, buf.data(), static_cast<int>(m.size()), 2000, static_cast<int>(buf.size())), 1);
  EXPECT_TRUE(net.Sent().empty());
  std::string log = MsgErrLog();
  EXPECT_NE(log.find("The first data is not digital"), std::string::npos);
  EXPECT_EQ(log.find("4761739001010010"), std::string::npos);
  EXPECT_NE(log.find("476173******0010"), std::string::npos);
}

// MaskHostMessage masks the tag 5A value in the chip field as the EMV masking does, and it
// replaces the whole key field of a class 3, field 3 load with asterisks.
TEST(HostMessageMask, CardDataInChipFieldsAndKeyLoadsAreMasked) {
  std::string m = MaskHostMessage(Msg("4<FS>0<FS><FS>1<FS>2<FS>3<FS>4<FS>5CAM5A0847617390010100198A023030").c_str());
  EXPECT_NE(m.find("5A0847************198A023030"), std::string::npos);
  std::string k = MaskHostMessage(Msg("3<FS>000<FS><FS>3<FS>0123456789ABCDEF").c_str());
  EXPECT_EQ(k, Msg("3<FS>000<FS><FS>3<FS>****************"));
}

}  // namespace
