// The transaction request: its fields from Varnel's record, its MAC by mode,
// the copy the logs show, and its send.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Global.h"
#include "HLXDefs.h"
#include "HLXDlg.h"
#include "Log.h"
#include "Mac.h"
#include "TermToCntr.h"
#include "hlx_fixture.h"
#include "platform/clock.h"
#include "test_support.h"

using namespace hlx_test;

namespace {

using Record = TransRequest;

// Record::Mandatory() alone yields this message. In order, it holds: time variant 12345678, top of
// receipt '1' and MCN '7', track 2, track 3, operation code "AB  C   ", amount, PIN block, and
// buffers B and C. Every case below extends it.
const std::string kMandatory =
    "11<FS>000<FS><FS>12345678<FS>17<FS>4761739001010010=2212201<FS>TRACK3DATA<FS>AB  C   <FS>000000012000"
    "<FS>5F3A9C0D<FS>BUFB<FS>BUFC";

// The fixture lays out a scratch tree with HLX, VARNEL/hlxconfig, zepnetwork and com. It points
// the global log paths into that tree and installs the fake pipe and fake network. TearDown
// removes the MAC source, network, pipe and clock hooks so no test inherits another's.
class HostMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = atm_test::MakeScratchDir("hlx");
    // The loop runs in this order so that VARNEL exists before hlxconfig is made inside it.
    for (const char* d : {"/HLX", "/VARNEL", "/VARNEL/hlxconfig", "/zepnetwork", "/com"})
      mkdir((dir + d).c_str(), 0700);
    // HLX runs in its own folder; "..\zepnetwork" is beside it.
    ASSERT_EQ(chdir((dir + "/HLX").c_str()), 0);
    // app is the Windows form of the VARNEL path. Zep and the read-backs locate
    // hlxconfig\zepconfig.ini under it.
    app = WinPath(dir + "/VARNEL");
    // The trailing backslash puts the msgerr logs directly in dir, which is where MsgErrLog reads
    // them.
    snprintf(g_szLogXDCPath, sizeof(g_szLogXDCPath), "%s\\", WinPath(dir).c_str());
    snprintf(g_szComLogPath, sizeof(g_szComLogPath), "%s", WinPath(dir + "/com").c_str());
    HlxLog().SetLogPath(g_szComLogPath);
    SetControlPipe(&pipe);
    CHLXDlg::m_poNetwork = &net;
    // The application path is set before ReadTerminalConfig, which reads under it.
    CGlobal::SetAppPath(app.c_str());
    CGlobal::ReadTerminalConfig();
    // This flag is global and some tests leave it set, so each test starts with it at 0.
    g_bChipDataSent = 0;
  }
  void TearDown() override {
    CMac::SetSourceForTest(nullptr);
    CHLXDlg::m_poNetwork = nullptr;
    SetControlPipe(nullptr);
    platform::SetClock(nullptr);
  }
  // The configuration is re-read after every write, so a setting takes effect for the very next
  // build or send without any other step.
  void Zep(const char* section, const char* key, const char* value) {
    WritePrivateProfileStringA(section, key, value, (app + "\\hlxconfig\\zepconfig.ini").c_str());
    CGlobal::ReadTerminalConfig();
  }
  // The MAC service answers with these bytes (none: no answer) and records what it was asked.
  void UseMac(std::vector<unsigned char> answer) {
    // The lambda holds its own copy of answer and records every input. It returns min(answer size,
    // macSize), e.g. 4 bytes into an 8-byte slot gives 4. An empty answer returns 0, which the
    // builders treat as getting no MAC.
    CMac::SetSourceForTest([this, answer](const char* data, int length, unsigned char* mac, int macSize) {
      macInputs.emplace_back(data, static_cast<size_t>(length));
      int n = static_cast<int>(answer.size()) < macSize ? static_cast<int>(answer.size()) : macSize;
      if (n > 0) memcpy(mac, answer.data(), static_cast<size_t>(n));
      return n;
    });
  }
  // The output is pre-filled with 'X' and read back only up to the first NUL, so a missing
  // terminator would show up as trailing X's. A mask of 1 asks for the log copy.
  std::string Build(const Record& r, int mask, int* result = nullptr, int size = 10240) {
    std::vector<char> out(static_cast<size_t>(size), 'X');
    int got = CTermToCntr::CTransReq::CreateTransReqMsg(r.data(), out.data(), size, mask);
    if (result) *result = got;
    return std::string(out.data());
  }
  // The result is formatted from the two-digit year, month and day, e.g. 16 December 2026 with the
  // msgerr format gives "msgerr261216.log".
  std::string Today(const char* format) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char name[64];
    snprintf(name, sizeof(name), format, st.wYear - 2000, st.wMonth, st.wDay);
    return name;
  }
  std::string MsgErrLog() { return ReadFile(dir + Today("/msgerr%02d%02d%02d.log")); }
  std::string ComLog() { return ReadFile(dir + "/com" + Today("/COM%02d%02d%02d.log")); }

  std::string dir, app;
  FakePipe pipe;
  FakeNetwork net;
  std::vector<std::string> macInputs;
};

struct Case {
  const char* name;
  std::vector<std::pair<int, std::string>> fields;  // beside the mandatory ones
  std::vector<std::vector<const char*>> zep;       // section, key, value
  std::string expected;                             // after the mandatory fields
};

TEST_F(HostMessages, FieldsByWhatTheRecordHolds) {
  const std::string coins30(30, '7');
  // Case values as traced: in the last-status case the expected "20042300020000" is '2', then 0042
  // from 815, 3 from 820 and 00020000 from 821. Next come 25 zeros in place of the 30-character
  // coin text, then 0005 from 3171. In the o45 cases, 64 sets bit 0x40, and a 0 under HLXENPARAM_L
  // overrides it.
  const std::vector<Case> cases = {
      {"mandatory only", {}, {}, ""},
      {"track 1 alone", {{736, kTrack1}}, {}, std::string("<FS>1") + kTrack1},
      {"last status: long coin text as 25 zeros, notes deposited",
       {{815, "0042"}, {820, "3"}, {821, "00020000"}, {3491, coins30}, {3171, "0005"}},
       {},
       "<FS><FS>20042300020000" + std::string(25, '0') + "0005"},
      {"deposit detail only with bit 0x40 of o45 (the _L section wins even when 0)",
       {{815, "0042"}, {820, "3"}, {5861, "DETAIL"}},
       {{"HLXENPARAM", "o45", "64"}, {"HLXENPARAM_L", "o45", "0"}},
       "<FS><FS>200423"},
      {"deposit detail with o45 0x40", {{815, "0042"}, {820, "3"}, {5861, "DETAIL"}}, {{"HLXENPARAM", "o45", "64"}},
       "<FS><FS>200423DETAIL"},
      {"buffers U and V, barcode: bare FS for 12 and 13",
       {{861, "U123"}, {1117, "V456"}, {3554, "BAR"}},
       {},
       "<FS><FS><FS>U123<FS>V456<FS>eBAR"},
      {"biometric alone follows buffer C directly", {{10326, "FPTR|01TEMPLATE"}}, {}, "<FS>i01TEMPLATE"},
      {"voice field, cheque and field g", {{10321, "<12"}, {5602, "aCHEQUE"}, {5921, "GDATA"}}, {},
       "<FS><FS><FS>aCHEQUE<FS>gGDATA<FS><12"},
      {"voice field without '<' is left out", {{10321, "12"}}, {}, ""},
      {"CAM field in EMV mode 0", {{1373, "0001"}, {1378, "5A0847617390010100"}, {2402, "9F2701"}},
       {}, "<FS><FS><FS>5CAM00015A08476173900101009F2701"},
      {"CAM field in EMV mode 1", {{1373, "0001"}, {1378, "5A0847617390010100"}}, {{"Transaction", "EMVMODE", "1"}},
       "<FS><FS><FS>00015A0847617390010100"},
      {"no CAM field in EMV mode 2", {{1373, "0001"}, {1378, "5A08"}}, {{"Transaction", "EMVMODE", "2"}},
       "<FS><FS>"},
      {"cash-in data with the acceptor identifier", {{3235, "CASHIN"}}, {}, "<FS><FS><FS>wCASHIN"},
      {"coins dispensed with o79 1", {{3491, "00500" + std::string(19, '0') + "3"}},
       {{"HLXENPARAM", "o79", "1"}}, "<FS>f" + std::string(19, '0') + "3"},
      {"no coins field when all zero", {{3491, std::string(25, '0')}}, {{"HLXENPARAM", "o79", "1"}}, ""},
      {"ECB data only when enabled", {{14423, "ECBC"}, {14679, "ECBD"}}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // zepconfig.ini is deleted before each case so options set by an earlier case do not carry
    // over.
    std::remove((dir + "/VARNEL/hlxconfig/zepconfig.ini").c_str());
    for (const auto& z : c.zep) Zep(z[0], z[1], z[2]);
    Record r = Record::Mandatory();
    for (const auto& f : c.fields) r.Set(f.first, f.second);
    int result = 0;
    EXPECT_EQ(Build(r, 0, &result), Msg(kMandatory + c.expected));
    // Every case builds successfully, so the result is 1 whatever optional fields are present.
    EXPECT_EQ(result, 1);
  }
  // ECB data with its switches on; the chip result group of EMV mode 1 in field 13.
  WriteFile(dir + "/VARNEL/CommonConfig.ini", "[ECB]\nisEnable=1\n");
  std::remove((dir + "/VARNEL/hlxconfig/zepconfig.ini").c_str());
  Zep("Transaction", "EMVMODE", "1");
  Zep("TRANSACTION", "LASTEMVDATA", "9F2701");
  Zep("TRANSACTION", "LASTSCRIPTRESULT", "SCRIPT");
  Record r = Record::Mandatory();
  r.Set(815, "0042").Set(820, "3").Set(14423, "ECBC").Set(14679, "EC");
  // In EMV mode 1, the status field gains GS 'e' with LASTEMVDATA, then a 0x1E separator and
  // LASTSCRIPTRESULT, before the ECB field.
  EXPECT_EQ(Build(r, 0), Msg(kMandatory + "<FS><FS>200423<GS>e9F2701") + "\x1E" "SCRIPT" + Msg("<FS>cECBC"));
}

TEST_F(HostMessages, ChipFlagsAndLastValuesOnlyFromTheMessageSent) {
  Record r = Record::Mandatory();
  r.Set(1373, "0001").Set(1378, "9F2701").Set(3552, "1");
  g_bReplyChipDataRecv = 1;
  // The log copy (mask 1) leaves the chip flags and last values alone. Only the mask 0 build below
  // sets them.
  Build(r, 1);
  EXPECT_EQ(g_bChipDataSent, 0);
  EXPECT_EQ(g_bReplyChipDataRecv, 1);
  Build(r, 0);
  // Sending the chip data sets g_bChipDataSent and clears the reply flag. Field 3552 "1" sets
  // g_bChipDataNotRequired, and the top of receipt, MCN and amount are copied from the built
  // message.
  EXPECT_EQ(g_bChipDataSent, 1);
  EXPECT_EQ(g_bReplyChipDataRecv, 0);
  EXPECT_EQ(g_bChipDataNotRequired, 1);
  EXPECT_EQ(g_cLastTopOfReceipt, '1');
  EXPECT_EQ(g_cLastMCN, '7');
  EXPECT_STREQ(g_szLastAmount, "000000012000");
  r.Set(3552, "0");
  Build(r, 0);
  EXPECT_EQ(g_bChipDataNotRequired, 0);
}

TEST_F(HostMessages, MacByMode) {
  // The fixed clock makes the fresh time variant number 13420078 every run, so whole messages can
  // be compared exactly.
  platform::FakeClock clock(platform::LocalEpochMsOf(2026, 12, 16, 13, 5, 42, 78));
  platform::SetClock(&clock);
  UseMac({0x01, 0xAB, 0x00, 0xFF});
  Record r = Record::Mandatory();
  Zep("encryption", "macing", "1");
  // Whole message: a fresh time variant number, bare FS for fields 12 and 13.
  std::string body = Msg(
      "11<FS>000<FS><FS>13420078<FS>17<FS>4761739001010010=2212201<FS>TRACK3DATA<FS>AB  C   <FS>000000012000"
      "<FS>5F3A9C0D<FS>BUFB<FS>BUFC<FS><FS>");
  // The MAC covers exactly body, including the bare FS for fields 12 and 13. Its field is appended
  // after one more FS, in hex.
  EXPECT_EQ(Build(r, 0), body + Msg("<FS>01AB00FF"));
  ASSERT_EQ(macInputs.size(), 1u);
  EXPECT_EQ(macInputs[0], body);
  // The log copy asks for no MAC.
  std::string masked = Build(r, 1);
  // The log copy puts eight asterisks where the MAC would be and makes no MAC call, so the input
  // count stays at 1.
  EXPECT_EQ(masked.substr(masked.size() - 9), Msg("<FS>********"));
  EXPECT_EQ(macInputs.size(), 1u);

  // Selective: the MAC data takes three characters of LUNO even with the machine number.
  Zep("TRANS_REQ", "FullMacing", "2");
  Zep("TRANS_REQ", "d", "1");
  Zep("atm", "securitydata", "1");
  Zep("atm", "machinenum", "123456");
  std::string m = Build(r, 0);
  // The message carries LUNO and machine number together, "000123456". The 13 characters are "11",
  // FS, those nine digits and FS.
  EXPECT_EQ(m.substr(0, 13), Msg("11<FS>000123456<FS>"));
  ASSERT_EQ(macInputs.size(), 2u);
  // Selective MAC data joins, without separators, the three-character LUNO, the time variant,
  // track 2, the amount and the PIN block.
  EXPECT_EQ(macInputs[1], std::string("000") + "13420078" + kTrack2 + "000000012000" + "5F3A9C0D");
  EXPECT_EQ(m.substr(m.size() - 9), Msg("<FS>01AB00FF"));
  // The error log has the selective entries with the MAC input masked.
  std::string log = MsgErrLog();
  EXPECT_NE(log.find("Event: Data for MAC"), std::string::npos);
  EXPECT_NE(log.find("EPP RETURN MAC VALUE FOR SELECTIVE:[01 ab 00 ff]"), std::string::npos);
  EXPECT_EQ(log.find("5F3A9C0D"), std::string::npos);
  EXPECT_EQ(log.find(kTrack2), std::string::npos);

  // MSGRear: the MAC of track 2, operation code, amount and PIN; a failure still builds.
  Zep("atm", "securitydata", "0");
  // MSGRear is read from network.ini in zepnetwork, beside the HLX folder the test runs in.
  WriteFile(dir + "/zepnetwork/network.ini", "[Custom]\nMSGRear=1\n");
  m = Build(r, 0);
  ASSERT_EQ(macInputs.size(), 3u);
  // Under MSGRear the input is track 2, operation code, amount and PIN block, in that order.
  EXPECT_EQ(macInputs[2], std::string(kTrack2) + "AB  C   " + "000000012000" + "5F3A9C0D");
  EXPECT_EQ(m.substr(m.size() - 9), Msg("<FS>01AB00FF"));
  UseMac({});
  int result = 0;
  m = Build(r, 0, &result);
  EXPECT_EQ(result, 1);
  // Getting no MAC under MSGRear still returns 1, and the message ends with the bare FS pair and
  // no MAC field.
  EXPECT_EQ(m.substr(m.size() - 2), Msg("<FS><FS>"));
  EXPECT_EQ(MsgErrLog().find("5F3A9C0D"), std::string::npos);

  // Whole-message MAC failure: result 0, no MAC field; mode 0 has none and the record's time variant.
  std::remove((dir + "/zepnetwork/network.ini").c_str());
  Zep("TRANS_REQ", "FullMacing", "1");
  m = Build(r, 0, &result);
  EXPECT_EQ(result, 0);
  // When the whole-message MAC fails, the result is 0 and the message is exactly body, with no MAC
  // field added.
  EXPECT_EQ(m, body);
  EXPECT_NE(MsgErrLog().find("Can't get mac value"), std::string::npos);
  Zep("TRANS_REQ", "FullMacing", "0");
  // Mode 0 keeps the record's own time variant 12345678 and adds no MAC field.
  EXPECT_EQ(Build(r, 0, &result), Msg(kMandatory + "<FS><FS>"));
  // IgnoreSelectiveMacMsg MACs the whole message even in mode 0.
  Zep("Encryption", "IgnoreSelectiveMacMsg", "1");
  UseMac({0xDE, 0xAD, 0xBE, 0xEF});
  // IgnoreSelectiveMacMsg adds the MAC field in mode 0 but leaves the record's time variant in
  // place.
  EXPECT_EQ(Build(r, 0), Msg(kMandatory + "<FS><FS><FS>DEADBEEF"));
}

TEST_F(HostMessages, LogCopyHidesCardPinAndBiometricData) {
  Record r = Record::Mandatory();
  r.Set(736, kTrack1).Set(861, "U12345678").Set(1373, "0001").Set(1378, "5A084761739001010010");
  r.Set(10326, "FPTR|01TEMPLATEDATA");
  std::string masked = Build(r, 1);
  // Traced masks: the 24-character track 2 keeps 2 + 4 and stars 18. "TRACK3DATA" becomes
  // "TR****DATA". "U12345678" keeps "U1" and "5678". The CAM data keeps 6 leading and 2 trailing
  // characters. The biometric text keeps "01" and "DATA". The PIN block and buffers B and C are
  // starred in full.
  EXPECT_EQ(masked, Msg("11<FS>000<FS><FS>12345678<FS>17<FS>47" + std::string(18, '*') +
                        "2201<FS>TR****DATA<FS>AB  C   <FS>000000012000<FS>********<FS>****<FS>****<FS>1B4" +
                        std::string(29, '*') + "2212<FS><FS>U1***5678<FS>5CAM00015A0847" + std::string(12, '*') +
                        "10<FS>i01********DATA"));
  // Tracks of six characters or fewer appear empty; finger-vein data shows no digits and reads no file.
  r.Set(61, std::string(10, '\0')).Set(61, "SHORT3").Set(10326, "FVEIN|07/no/such/file" + std::string(20, '\0'));
  masked = Build(r, 1);
  EXPECT_NE(masked.find(Msg("<FS>AB  C   ")), std::string::npos);
  EXPECT_NE(masked.find(Msg("<FS><FS>AB  C   ")), std::string::npos);
  // In the log copy the finger-vein digits become "**" and the path text stays, so the path is not
  // read.
  EXPECT_NE(masked.find(Msg("<FS>i**/no/such/file")), std::string::npos);

  // The masker for messages the control application rewrote hides the same fields.
  std::string sent = Build(Record::Mandatory().Set(736, kTrack1).Set(861, "U12345678"), 0);
  // MaskTermMessage takes a finished message string instead of a record, for messages the control
  // application rewrote.
  std::string shown = MaskTermMessage(sent.c_str());
  for (const char* clear : {"4761739001010010", "5F3A9C0D", "BUFB", "CARDHOLDER", "U12345678"})
    EXPECT_EQ(shown.find(clear), std::string::npos) << clear;
  EXPECT_NE(shown.find(Msg("<FS>AB  C   <FS>000000012000<FS>")), std::string::npos);
  // A reply, a bare "11" and an "11" cut short after its fourth field all pass through unchanged.
  EXPECT_EQ(MaskTermMessage(Msg("22<FS>000<FS><FS>9").c_str()), Msg("22<FS>000<FS><FS>9"));
  EXPECT_EQ(MaskTermMessage("11"), "11");
  EXPECT_EQ(MaskTermMessage(Msg("11<FS>000<FS><FS>1").c_str()), Msg("11<FS>000<FS><FS>1"));
}

TEST_F(HostMessages, FingerVeinTemplateReadOnlyAboveSixThousandBytes) {
  // At 6000 bytes the path text is sent as is. Above that the file contents are sent, capped at
  // 8000, so 9000 bytes give 8000 'T's.
  for (size_t size : {6000u, 6001u, 9000u}) {
    SCOPED_TRACE(size);
    std::string path = dir + "/template.bin";
    WriteFile(path, std::string(size, 'T'));
    Record r = Record::Mandatory();
    r.Set(10326, "FVEIN|07" + WinPath(path));
    std::string m = Build(r, 0);
    size_t at = m.find(Msg("<FS>i07"));
    ASSERT_NE(at, std::string::npos);
    // at + 2 skips the FS and the 'i' field letter.
    std::string field = m.substr(at + 2);
    // Long strings compared as a whole, without printing them.
    if (size == 6000)
      EXPECT_EQ(field, "07" + WinPath(path));
    else
      EXPECT_TRUE(field == "07" + std::string(size < 8000 ? size : 8000, 'T')) << field.size();
  }
}

TEST_F(HostMessages, SendAndLogs) {
  Zep("TRANSACTION", "LASTEMVDATA", "9F2701");
  Zep("TRANSACTION", "SOLICITMSGDATA", "X");
  CTermToCntr t;
  Record r = Record::Mandatory();
  // The return value is the length of the message sent.
  int sent = t.SendTransactionRequest(r.bytes().data(), TRANS_REQUEST_RECORD_SIZE);
  ASSERT_EQ(net.Sent().size(), 1u);
  EXPECT_EQ(net.Sent()[0], Msg(kMandatory));
  EXPECT_EQ(sent, static_cast<int>(Msg(kMandatory).size()));
  // The review saw the message without track data and PIN block; the communication log the masked copy.
  ASSERT_EQ(pipe.requests.size(), 1u);
  // A pipe request starts with "00003302", and the message copy starts at offset 16.
  EXPECT_EQ(pipe.requests[0].substr(0, 8), "00003302");
  const std::string reviewed = pipe.requests[0].substr(16);
  // The copy sent over the pipe keeps the header and the amount but lacks track 2, track 3 and the
  // PIN block.
  EXPECT_EQ(reviewed.rfind(Msg("11<FS>000<FS><FS>"), 0), 0u);
  EXPECT_NE(reviewed.find("000000012000"), std::string::npos);
  for (const std::string& secret : {std::string(kTrack2), std::string("TRACK3DATA"), std::string("5F3A9C0D")})
    EXPECT_EQ(reviewed.find(secret), std::string::npos) << secret;
  std::string com = ComLog();
  EXPECT_NE(com.find("TRANSMIT: 11"), std::string::npos);
  EXPECT_EQ(com.find("5F3A9C0D"), std::string::npos);
  EXPECT_EQ(com.find(kTrack2), std::string::npos);
  char value[64] = "?";
  GetPrivateProfileStringA("TRANSACTION", "LASTEMVDATA", "?", value, sizeof(value),
                           (app + "\\hlxconfig\\zepconfig.ini").c_str());
  // After the send, LASTEMVDATA is emptied in zepconfig.ini.
  EXPECT_STREQ(value, "");

  // A rewritten message goes out as rewritten; the network log shows both masked.
  pipe.result = 2;
  pipe.replacement = Msg(kMandatory + "<FS>1" + kTrack1);
  t.SendTransactionRequest(r.bytes().data(), TRANS_REQUEST_RECORD_SIZE);
  EXPECT_EQ(net.Sent().back(), pipe.replacement);
  EXPECT_EQ(ComLog().find("CARDHOLDER"), std::string::npos);
  // The communication log shows the replacement's track 1 masked.
  EXPECT_NE(ComLog().find("1B4*****"), std::string::npos);
  std::vector<std::string> logged = net.Logged();
  ASSERT_GE(logged.size(), 4u);
  for (const std::string& text : logged) {
    EXPECT_EQ(text.find("5F3A9C0D"), std::string::npos) << text;
    EXPECT_EQ(text.find("CARDHOLDER"), std::string::npos) << text;
  }
  // A rewrite that keeps the fields it saw masked sends their real texts.
  pipe.replacement = reviewed + Msg("<FS>BUFX");
  t.SendTransactionRequest(r.bytes().data(), TRANS_REQUEST_RECORD_SIZE);
  EXPECT_EQ(net.Sent().back(), Msg(kMandatory + "<FS>BUFX"));
  // Discarded: nothing sent.
  pipe.result = 1;
  EXPECT_EQ(t.SendTransactionRequest(r.bytes().data(), TRANS_REQUEST_RECORD_SIZE), 0);
  EXPECT_EQ(net.Sent().size(), 3u);
  // A short record reads as empty fields; LogMask 0 logs the message as sent.
  pipe.result = 0;
  Zep("Options", "LogMask", "0");
  // With only 30 record bytes, track 2 stops at "476173900" and every later field is empty.
  t.SendTransactionRequest(r.bytes().data(), 30);
  EXPECT_EQ(net.Sent().back(), Msg("11<FS>000<FS><FS>12345678<FS>17<FS>476173900<FS><FS><FS><FS><FS><FS>"));
  EXPECT_NE(ComLog().find("TRANSMIT: 11\x1C" "000\x1C\x1C" "12345678\x1C" "17\x1C" "476173900"), std::string::npos);
  // LogMask is set back to 1 so the option does not outlast this test.
  Zep("Options", "LogMask", "1");
}

// Settings changed and time gone by while the request is built and sent: the log
// copy still shows the message sent, with its time variant number and its MAC field.
TEST_F(HostMessages, LogCopyShowsTheMessageAsSent) {
  platform::FakeClock clock(platform::LocalEpochMsOf(2026, 12, 16, 13, 5, 42, 78));
  platform::SetClock(&clock);
  Zep("encryption", "macing", "1");
  Record r = Record::Mandatory();
  // The expected log copy is built before the send, under macing 1 and the fixed clock.
  const std::string expected = Build(r, 1);
  ASSERT_EQ(expected.substr(expected.size() - 9), Msg("<FS>********"));
  // During the MAC call this source turns macing off and moves the clock 1.5 s on. The log copy
  // must still match expected, i.e. the message as it was built.
  CMac::SetSourceForTest([&](const char*, int, unsigned char* mac, int macSize) {
    Zep("encryption", "macing", "0");
    clock.Advance(1500);
    memset(mac, 0xAB, static_cast<size_t>(macSize < 4 ? macSize : 4));
    return 4;
  });
  CTermToCntr t;
  t.SendTransactionRequest(r.bytes().data(), TRANS_REQUEST_RECORD_SIZE);
  ASSERT_EQ(net.Sent().size(), 1u);
  const std::string sent = net.Sent()[0];
  // The first 19 characters run through the time variant and the following FS "17" (16 + 3), so
  // the time variant is the one taken before the clock moved.
  EXPECT_EQ(sent.substr(0, 19), expected.substr(0, 19));  // the same time variant number
  EXPECT_EQ(sent.substr(sent.size() - 9), Msg("<FS>ABABABAB"));
  EXPECT_NE(ComLog().find("TRANSMIT: " + expected), std::string::npos) << ComLog();
}

TEST_F(HostMessages, ARequestWithLongOptionalFieldsGoesOutWhole) {
  CTermToCntr t;
  Record r = Record::Mandatory();
  // Together these optional fields push the message past the 10240-byte default of Build.
  r.Set(5921, std::string(4399, 'g')).Set(3554, std::string(2047, 'b')).Set(10326, "FPTR|01" + std::string(4000, 'T'));
  t.SendTransactionRequest(r.bytes().data(), TRANS_REQUEST_RECORD_SIZE);
  ASSERT_EQ(net.Sent().size(), 1u);
  const std::string sent = net.Sent()[0];
  // The send is not held to 10240 characters, and the biometric field still ends the message
  // intact.
  EXPECT_GT(sent.size(), 10240u);
  EXPECT_EQ(sent.substr(sent.size() - 4003), "i01" + std::string(4000, 'T'));
}

TEST_F(HostMessages, ReportsFromVarnelGoOutWholeWhateverTheirLength) {
  CTermToCntr t;
  const std::string notes(3000, 'n');
  // The 3000-character text is sent whole in both reports.
  t.SendNotesDefinition(notes.c_str());
  t.SendExecuteResult(0, 'C', notes.c_str());
  ASSERT_EQ(net.Sent().size(), 2u);
  EXPECT_EQ(net.Sent()[0], Msg("22<FS>000<FS><FS>F<FS>t<FS>") + notes);
  EXPECT_EQ(net.Sent()[1], Msg("22<FS>000<FS><FS>R<FS>C") + notes);
}

TEST_F(HostMessages, MessageAndMacStayInsideTheBuffer) {
  Zep("encryption", "macing", "1");
  UseMac({1, 2, 3, 4});
  Record r = Record::Mandatory();
  r.Set(5921, std::string(4399, 'G')).Set(3554, std::string(2047, 'B')).Set(10326, "XX" + std::string(4000, 'I'));
  // With a 4096-byte buffer, the message is cut so that it plus its MAC field fill 4095 characters
  // and the NUL. The MAC field is still at the end.
  std::string m = Build(r, 0, nullptr, 4096);
  EXPECT_EQ(m.size(), 4095u);
  EXPECT_EQ(m.substr(m.size() - 9), Msg("<FS>01020304"));
}

TEST_F(HostMessages, SolicitedAndUnsolicitedMessages) {
  CTermToCntr t;
  // Record layout used here: two int32 counts at 0 and 4, then five 60-byte entries from offset 8
  // whose first characters are 'A' to 'E'. The entry count is an int32 at 308, and two-character
  // entries begin at 312.
  std::string supply(1012, '\0');
  const int32_t counts[] = {7, 12};
  memcpy(&supply[0], counts, sizeof(counts));
  for (int i = 0; i < 5; ++i) supply[8 + 60 * static_cast<size_t>(i)] = static_cast<char>('A' + i);
  const int32_t entries = 2;
  memcpy(&supply[308], &entries, sizeof(entries));
  memcpy(&supply[312], "E1E2", 4);
  const struct {
    const char* name;
    std::function<void()> send;
    std::string expected;
  } cases[] = {
      {"ready", [&] { t.SendReady(0); }, "22<FS>000<FS><FS>9"},
      {"specific reject -10 whatever o12", [&] { t.SendSolicitedStatus(-10, nullptr); }, "22<FS>000<FS><FS>C<FS>1"},
      {"-60 without o12 is a plain reject", [&] { t.SendSolicitedStatus(-60, nullptr); }, "22<FS>000<FS><FS>A"},
      {"command result", [&] { t.SendExecuteResult(21, 'C', "DONE"); }, "22<FS>000<FS><FS>R<FS>CDONE"},
      {"cash-in status", [&] { t.SendWincorCashInStatus("TEXT"); }, "22<FS>000<FS><FS>F<FS>r<FS>7<FS>0000<FS>TEXT"},
      {"encryptor data", [&] { t.SendEEKCLoaded("3KEYDATA"); }, "23<FS>000<FS><FS>3<FS>KEYDATA"},
      {"encryptor data for 5", [&] { t.SendEEKCLoaded("5IGNORED"); }, "23<FS>000<FS><FS>5<FS>"},
      {"encryptor not loaded", [&] { t.SendEEKCLoaded("0"); }, "22<FS>000<FS><FS>A"},
      {"encashment with empty files", [&] { t.SendEncashment(); },
       "51<FS>000<FS>0000000000000000N0000N:C:V:000000000000"},
      {"safe camera", [&] { t.SendSafeCameraChange("1"); }, "12<FS>000<FS><FS>M1"},
      {"safe camera without text", [&] { t.SendSafeCameraChange(nullptr); }, "12<FS>000<FS><FS>"},
      {"notes definition", [&] { t.SendNotesDefinition("N1"); }, "22<FS>000<FS><FS>F<FS>t<FS>N1"},
      {"recycler status", [&] { t.SendRecyclerStatus("R1"); }, "22<FS>000<FS><FS>F<FS>r<FS>R1"},
      {"recycler supply counters", [&] { t.SendRecyclerSupplyCounter(supply.data(), 1012); },
       "22<FS>000<FS><FS>F<FS>s<FS>00007<FS>00012<FS>A<FS>B<FS>C<FS>D<FS>E<FS>02E1E2"},
      {"short supply counter record", [&] { t.SendRecyclerSupplyCounter(supply.data(), 4); },
       "22<FS>000<FS><FS>F<FS>s<FS>00007<FS>00000<FS><FS><FS><FS><FS><FS>00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net.Clear();
    c.send();
    ASSERT_EQ(net.Sent().size(), 1u);
    EXPECT_EQ(net.Sent()[0], Msg(c.expected));
  }
  // With o12 the specific reject carries its qualifier and two digits; the power-up
  // shows "0000" under download mode whatever the configuration ID was.
  Zep("HLXENPARAM", "o12", "1");
  strcpy(g_TermConfig.szConfigId, "1234");
  net.Clear();
  // Under o12, -25 gives the specific reject "C" FS "B09", while -9 gives a plain reject.
  t.SendSolicitedStatus(-25, nullptr);
  t.SendSolicitedStatus(-9, nullptr);
  t.SendPowerUp();
  EXPECT_EQ(net.Sent(), (std::vector<std::string>{Msg("22<FS>000<FS><FS>C<FS>B09"), Msg("22<FS>000<FS><FS>A"),
                                                  Msg("12<FS>000<FS><FS>B0000")}));
}

TEST_F(HostMessages, SolicitedMacAndTimeVariant) {
  // The fixed clock makes the solicited time variant "00050009".
  platform::FakeClock clock(platform::LocalEpochMsOf(2026, 12, 16, 0, 0, 5, 9));
  platform::SetClock(&clock);
  UseMac({0x01, 0xAB, 0x00, 0xFF});
  Zep("encryption", "macing", "1");
  Zep("SOLICITED", "FullMacing", "1");
  CTermToCntr t;
  // Ready carries an empty time variant field, no MAC field and no MAC call, which is why three
  // sends below make only three MAC inputs.
  t.SendReady(0);
  t.SendSolicitedStatus(-10, nullptr);
  Zep("SOLICITED", "FullMacing", "2");
  for (const char* key : {"b_c", "d", "e", "f", "g1"}) Zep("SOLICITED", key, "1");
  // Mode 2 with fields b_c, d, e, f and g1 joins the selected texts without separators into
  // "2200000050009C1".
  t.SendSolicitedStatus(-10, nullptr);
  Zep("SOLICITED", "FullMacing", "0");
  Zep("Encryption", "IgnoreSelectiveMacMsg", "1");
  // Mode 0 with IgnoreSelectiveMacMsg MACs the whole "A" reject, which carries no time variant.
  t.SendSolicitedStatus(-60, nullptr);
  EXPECT_EQ(net.Sent(), (std::vector<std::string>{
                            Msg("22<FS>000<FS><FS><FS>9"),
                            Msg("22<FS>000<FS><FS>00050009<FS>C<FS>1<FS>01AB00FF"),
                            Msg("22<FS>000<FS><FS>00050009<FS>C<FS>1<FS>01AB00FF"),
                            Msg("22<FS>000<FS><FS>A<FS>01AB00FF"),
                        }));
  ASSERT_EQ(macInputs.size(), 3u);
  EXPECT_EQ(macInputs[0], Msg("22<FS>000<FS><FS>00050009<FS>C<FS>1"));
  EXPECT_EQ(macInputs[1], "2200000050009C1");
  EXPECT_EQ(macInputs[2], Msg("22<FS>000<FS><FS>A"));
}

TEST_F(HostMessages, ReadyCarriesTheChipCompletionData) {
  CTermToCntr t;
  const std::string zep = app + "\\hlxconfig\\zepconfig.ini";
  auto stored = [&](const char* key) {
    char v[64] = "?";
    GetPrivateProfileStringA("TRANSACTION", key, "?", v, sizeof(v), zep.c_str());
    return std::string(v);
  };
  // EMV mode 0: GS "CAM" and the data only when the reply carried chip data; the store is emptied either way.
  Zep("TRANSACTION", "LASTCOMPLETIONDATA", "5A084761739001010010");
  g_bChipDataSent = 1;
  g_bReplyChipDataRecv = 1;
  t.SendReady(1);
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>9<GS>CAM<GS>5A084761739001010010"));
  EXPECT_EQ(g_bChipDataSent, 0);
  EXPECT_EQ(g_bReplyChipDataRecv, 0);
  EXPECT_EQ(stored("LASTCOMPLETIONDATA"), "");
  std::string com = ComLog();
  EXPECT_EQ(com.find("4761739001010010"), std::string::npos);
  // In the communication log the completion data keeps 6 leading and 2 trailing characters.
  EXPECT_NE(com.find("CAM\x1D" "5A0847************10"), std::string::npos);
  // The previous ready cleared g_bReplyChipDataRecv, so this one carries no CAM part, yet the
  // stored completion data is still emptied.
  Zep("TRANSACTION", "LASTCOMPLETIONDATA", "ABC");
  g_bChipDataSent = 1;
  t.SendReady(1);
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>9"));
  EXPECT_EQ(stored("LASTCOMPLETIONDATA"), "");
  // EMV mode 1: FS 'e' and the solicited data (kept as LASTEMVDATA), or a bare FS without EMVcompletion;
  // the last amount goes once.
  Zep("Transaction", "EMVMODE", "1");
  Zep("TRANSACTION", "SOLICITMSGDATA", "9F2701");
  Zep("TRANSACTION", "LASTSCRIPTRESULT", "S1");
  // With g_nSendreadyAmount set, the amount goes as FS "MAmount=" and g_szLastAmount is emptied
  // afterwards.
  g_nSendreadyAmount = 1;
  snprintf(g_szLastAmount, sizeof(g_szLastAmount), "000000001000");
  g_bChipDataSent = 1;
  t.SendReady(1);
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>9<FS>e9F2701<GS>S1<FS>MAmount=000000001000"));
  EXPECT_EQ(stored("LASTEMVDATA"), "9F2701");
  EXPECT_STREQ(g_szLastAmount, "");
  // With EMVcompletion=0 only a bare FS stands for the chip part. The amount field is now empty
  // because the previous ready cleared it.
  WriteFile(dir + "/VARNEL/CommonConfig.ini", "[CUSTOMIZE]\nEMVcompletion=0\n");
  g_bChipDataSent = 1;
  t.SendReady(1);
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>9<FS><FS>MAmount="));
  g_nSendreadyAmount = 0;
  // The Wincor-style and recycler readies place their extra text by mode.
  g_bChipDataSent = 1;
  // The Wincor ready puts its text before the chip part. The recycler ready appends its text
  // directly to the '9' with no FS.
  t.SendReadyWincor("XTRA");
  // Its chip part ends with the script results read on their own, after those of the completion data.
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>9<FS>XTRA<FS>e9F2701<GS>S1<GS>S1"));
  g_bChipDataSent = 1;
  t.SendReadyRecycle("RC");
  EXPECT_EQ(net.Sent().back(), Msg("22<FS>000<FS><FS>9RC<FS>e9F2701<GS>S1"));
  EXPECT_EQ(g_bChipDataSent, 0);
}

TEST_F(HostMessages, MacFieldSelectionDefaultsAndHostStrings) {
  // These are the built-in defaults, before any selection string is set.
  for (const char* on : {"FullMacing", "e", "h", "k", "l", "bd"}) EXPECT_EQ(CMac::TransReq(on), 1) << on;
  for (const char* off : {"b_c", "d", "q_r", "aa", "ce"}) EXPECT_EQ(CMac::TransReq(off), 0) << off;
  for (const char* off : {"FullMacing", "b_c", "g5"}) EXPECT_EQ(CMac::Solicited(off), 0) << off;
  // Position 3 is not used; a FullMacing character other than '0' or '1' gives mode 0.
  CMac::SetSolicitedSelection("1110X");
  EXPECT_EQ(CMac::Solicited("FullMacing"), 2);
  EXPECT_EQ(CMac::Solicited("b_c"), 1);
  EXPECT_EQ(CMac::Solicited("d"), 1);
  EXPECT_EQ(CMac::Solicited("e"), 0);
  // The 52-character string replaces the defaults: a '7' first gives FullMacing 0, 'e', on by
  // default, reads 0, and "ce", off by default, reads 1.
  std::string host(52, '0');
  host[0] = '7';
  host[3] = '1';
  host[46] = '1';
  host[51] = '1';
  CMac::SetTransReqSelection(host.c_str());
  EXPECT_EQ(CMac::TransReq("FullMacing"), 0);
  EXPECT_EQ(CMac::TransReq("e"), 0);
  EXPECT_EQ(CMac::TransReq("bd"), 1);
  EXPECT_EQ(CMac::TransReq("ce"), 1);
  // A short string leaves the flags beyond it unchanged.
  CMac::SetTransRplSelection("01");
  EXPECT_EQ(CMac::TransReply("FullMacing", 1), 1);
  EXPECT_EQ(CMac::TransReply("b_c", 0), 1);
  EXPECT_EQ(CMac::TransReply("at", 1), 1);
  CMac::SetOtherMsgSelection("01");
  EXPECT_EQ(CMac::OtherMsg("Fit"), 0);
  EXPECT_EQ(CMac::OtherMsg("StateLoad"), 1);
}

TEST_F(HostMessages, CassetteOperationRequest) {
  auto build = [](const Record& r, int* result = nullptr) {
    std::vector<char> out(16384, 'X');
    int got = CTermToCntr::CTransReq::CreateTransReqMsg(CTermToCntr::CTransReq::CassetteOperation{}, r.data(),
                                                        out.data(), static_cast<int>(out.size()), 0);
    if (result) *result = got;
    return std::string(out.data());
  };
  // The operation request has an empty time variant field and no track 3. It always ends with one
  // more FS.
  const std::string head =
      "11<FS>000<FS><FS><FS>17<FS>4761739001010010=2212201<FS><FS>AB  C   <FS>000000012000<FS>5F3A9C0D<FS>BUFB"
      "<FS>BUFC";
  EXPECT_EQ(build(Record::Mandatory()), Msg(head + "<FS>"));
  // Track 1 only counts for its bare FS, never appears.
  EXPECT_EQ(build(Record::Mandatory().Set(736, kTrack1)), Msg(head + "<FS><FS>"));
  EXPECT_EQ(build(Record::Mandatory().Set(815, "0042").Set(820, "3").Set(821, "0002")),
            Msg(head + "<FS><FS>2004230002"));
  // Selective mode gives no MAC field; the whole-message mode does.
  Zep("encryption", "macing", "1");
  Zep("TRANS_REQ", "FullMacing", "2");
  EXPECT_EQ(build(Record::Mandatory()), Msg(head + "<FS>"));
  Zep("TRANS_REQ", "FullMacing", "1");
  UseMac({0xCA, 0xFE, 0x00, 0x01});
  EXPECT_EQ(build(Record::Mandatory()), Msg(head + "<FS><FS>CAFE0001"));
  // The MAC covers the request up to and including that final FS, and its field follows after
  // another FS.
  EXPECT_EQ(macInputs.back(), Msg(head + "<FS>"));
  UseMac({});
  int result = 1;
  EXPECT_EQ(build(Record::Mandatory(), &result), Msg(head + "<FS>"));
  // When no MAC comes back, the result is 0 and the message has no MAC field.
  EXPECT_EQ(result, 0);
  // Sent through the review; the log shows it masked.
  Zep("encryption", "macing", "0");
  CTermToCntr t;
  t.SendOperationRequest(Record::Mandatory().bytes().data(), TRANS_REQUEST_RECORD_SIZE);
  EXPECT_EQ(net.Sent().back(), Msg(head + "<FS>"));
  EXPECT_EQ(ComLog().find("5F3A9C0D"), std::string::npos);
}

TEST_F(HostMessages, DeviceStatusMessages) {
  WriteFile(dir + "/VARNEL/hlxconfig/device.ini",
            "[cashhandler]\ntransstatus=1234\nerrseverity=20000\ndiagstatus=D1\nsupplystatus=11111\n"
            "[BARCODE]\ntransstatus=7\nerrseverity=1\n[MLPDEPOSIT]\ndevicedescriptor=a\ntransstatus='33'\n"
            "[encryptor]\nerrseverity=40000\n");
  std::string msg, masked;
  // The solicited form lists transaction status, severity, diagnostic status and supplies, each
  // after an FS.
  ASSERT_EQ(CTermToCntr::CreateSolicitedDevFault('E', msg, masked), 1);
  EXPECT_EQ(msg, Msg("22<FS>000<FS><FS>8<FS>E1234<FS>20000<FS>D1<FS>11111"));
  // Chip completion data: EMV mode 1 after the supplies, mode 0 inside the status.
  Zep("Transaction", "EMVMODE", "1");
  Zep("TRANSACTION", "SOLICITMSGDATA", "ABC");
  g_bChipDataSent = 1;
  // In EMV mode 1 the chip data follows the supplies as FS 'e' and SOLICITMSGDATA, and the sent
  // flag is cleared.
  CTermToCntr::CreateSolicitedDevFault('E', msg, masked);
  EXPECT_EQ(msg, Msg("22<FS>000<FS><FS>8<FS>E1234<FS>20000<FS>D1<FS>11111<FS>eABC"));
  EXPECT_EQ(g_bChipDataSent, 0);
  Zep("Transaction", "EMVMODE", "0");
  Zep("TRANSACTION", "LASTCOMPLETIONDATA", "ABC");
  g_bChipDataSent = 1;
  g_bReplyChipDataRecv = 1;
  CTermToCntr::CreateSolicitedDevFault('E', msg, masked);
  EXPECT_EQ(msg, Msg("22<FS>000<FS><FS>8<FS>E1234<FS>20000<FS>D1<GS>CAM<GS>ABC<FS>11111"));
  // 'M' has no data here, so only the header and FS remain.
  CTermToCntr::CreateSolicitedDevFault('M', msg, masked);
  EXPECT_EQ(msg, Msg("22<FS>000<FS><FS>8<FS>"));
  // Unsolicited: the last dispense count as zeros, the short barcode form, the configured cash-in letter.
  CTermToCntr::CreateUnsolicitedDevFault('E', msg);
  EXPECT_EQ(msg, Msg("12<FS>000<FS><FS>E1000<FS>20000<FS>D1<FS>11111"));
  CTermToCntr::CreateUnsolicitedDevFault('T', msg);
  EXPECT_EQ(msg, Msg("12<FS>000<FS><FS>T7<FS>1"));
  CTermToCntr::CreateUnsolicitedDevFault('w', msg);
  // The cash-in letter is the MLPDEPOSIT devicedescriptor 'a', and the quotes around '33' are
  // dropped.
  EXPECT_EQ(msg, Msg("12<FS>000<FS><FS>a33<FS>00000<FS><FS>00000"));
  EXPECT_EQ(CTermToCntr::CreateUnsolicitedDevFault('Z', msg), 0);
  // The encryptor's severity of 40000 makes it not ready.
  EXPECT_EQ(CTermToCntr::IsEncryptorReady(), 0);

  // The send: a cash handler whose status begins with 5 goes unsolicited unless forced.
  CTermToCntr t;
  WriteFile(dir + "/VARNEL/hlxconfig/device.ini", "[cashhandler]\ntransstatus=5\n");
  // A transaction request is pending and a reply is in progress for these four sends.
  CGlobal::SetTransReqPending(1);
  CGlobal::SetReplyInProcess(1);
  // A transaction status starting with 5 goes unsolicited with '0' and solicited with '2'. 'D'
  // goes solicited. 'Z' builds nothing, so three messages are sent and a failure is logged.
  t.SendDevFault('E', '0');
  t.SendDevFault('E', '2');
  t.SendDevFault('D', '0');
  t.SendDevFault('Z', '0');
  CGlobal::SetReplyInProcess(0);
  CGlobal::SetTransReqPending(0);
  EXPECT_EQ(net.Sent(), (std::vector<std::string>{Msg("12<FS>000<FS><FS>E5<FS>00000<FS><FS>00000"),
                                                  Msg("22<FS>000<FS><FS>8<FS>E5<FS>00000<FS><FS>00000"),
                                                  Msg("22<FS>000<FS><FS>8<FS>D0<FS>00000<FS><FS>00000")}));
  EXPECT_NE(MsgErrLog().find("CreateMsg_DevFault return fail"), std::string::npos);

  // Sensor details after a safe door status 6: only the devices present.
  WriteFile(dir + "/VARNEL/hlxconfig/device.ini",
            "[DEVICES]\ndepository=0\nnightsafe=0\nstatementprinter=0\ncoindispenser=0\nmlpdeposit=0\ncheque=0\n"
            "RFREADER=0\n[CARDREADER]\nIDCType=52\n[RECEIPTPRINTER]\nRetractBins=1\n"
            "[TiSensors]\nTiSensorsStatus=0012345\n");
  net.Clear();
  // Status 6 adds the sensor details of the devices not marked absent; status 1 adds none.
  t.SendSafeDoorChange("6");
  t.SendSafeDoorChange("1");
  EXPECT_EQ(net.Sent(), (std::vector<std::string>{
                            Msg("12<FS>000<FS><FS>P6D0<GS>G011<GS>P001001002002003003004004<GS>d010010041111"),
                            Msg("12<FS>000<FS><FS>P1")}));

  // Terminal state replies: configuration ID, sensors (with their details under o24 2), local
  // configuration, an identifier without a piece, and the supply counters of an absent device.ini section.
  WriteFile(dir + "/VARNEL/hlxconfig/device.ini", "[TiSensors]\nTiSensorsStatus=0123456789ABCDEFGHIJ\n[DEVICES]\n"
            "cardreader=0\ndepository=0\nreceiptprinter=0\nnightsafe=0\nstatementprinter=0\ncoindispenser=0\n"
            "cashhandler=0\nmlpdeposit=0\ncheque=0\nRFREADER=0\n");
  net.Clear();
  // The configuration ID comes first, then sensors without and with o24 2, then local
  // configuration '7' '7'. '9' has no piece, and '4' '1' gives "2" and 111 zeros because
  // device.ini has no SUPPLYCOUNTERS section.
  t.SendTerminalState('3', '0');
  t.SendTerminalState('7', '4');
  Zep("HLXENPARAM", "o24", "2");
  t.SendTerminalState('7', '4');
  t.SendTerminalState('7', '7');
  t.SendTerminalState('9', '0');
  t.SendTerminalState('4', '1');
  EXPECT_EQ(net.Sent(), (std::vector<std::string>{
                            Msg("22<FS>000<FS><FS>F<FS>60000"),
                            Msg("22<FS>000<FS><FS>F<FS>KA12345<FS>B6789ABCDEFGH0"),
                            Msg("22<FS>000<FS><FS>F<FS>KA12345<FS>B6789ABCDEFGH0<FS>C<GS>P001002002003003004004005"),
                            Msg("22<FS>000<FS><FS>F<FS>MA0000000000000000"),
                            Msg("22<FS>000<FS><FS>F<FS>"),
                            Msg("22<FS>000<FS><FS>F<FS>2") + std::string(111, '0'),
                        }));
}

}  // namespace
