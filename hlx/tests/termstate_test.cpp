// The terminal state answers to the host's terminal commands, by status
// identifier and modifier, over one device.ini.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "converter_fixture.h"
#include "hlx_fixture.h"

using namespace hlx_test;

namespace {

// Every test starts from this device.ini. The [DEVICES] section marks the listed devices absent.
// The device sections give the identifiers, severities and supply statuses that the answers below
// echo, e.g. cashhandler supplystatus=43210 comes back in the "72" answer as "E43210".
// [SUPPLYCOUNTERS] feeds the "41" answer, where tsn=0042 stays "0042" and
// totaltransactioncount=123 is padded to "0000123".
const char kDeviceIni[] =
    "[DEVICES]\ncoindispenser=0\nmlpdeposit=0\ncheque=0\npalmvein=0\nbarcode=0\nRFREADER=0\nFingerprint=0\n"
    "camera=0\nnightsafe=0\nenvelopedispenser=0\nstatementprinter=0\ndepository=0\ndooraccess=0\ntamperbins=0\n"
    "[cardreader]\ndeviceid=D1\nerrseverity=10000\nsupplystatus=20000\n"
    "[cashhandler]\ndeviceid=E1\nerrseverity=01234\nsupplystatus=43210\n"
    "[receiptprinter]\ndeviceid=G1\nerrseverity=2\nsupplystatus=1234\n"
    "[encryptor]\ndeviceid=L1\nerrseverity=3\n"
    "[SUPPLYCOUNTERS]\ntsn=0042\ntotaltransactioncount=123\nnotesremained=12345\ncardscaptured=7\n"
    "NumOfCashInTrans=0012\n";

class TermState : public Converter {
 protected:
  // Converter::SetUp runs first, then device.ini is written under dir, and the terminal mode is
  // set to 2 last, so each case reads kDeviceIni in that mode.
  void SetUp() override {
    Converter::SetUp();
    WriteFile(dir + "/VARNEL/hlxconfig/device.ini", kDeviceIni);
    CGlobal::SetTermMode(2);
  }
};

TEST_F(TermState, EveryStatusIdentifierAndModifierIsAnswered) {
  // head is the prefix every terminal-state answer shares; z20 is a twenty-zero run that appears
  // three times in the "41" answer.
  const std::string z20(20, '0'), head = "22<FS>000<FS><FS>F<FS>";
  // fitness is shared by the "7" and "76" answers. The "76" answer carries extra zero groups after
  // it before its FS.
  const std::string fitness = "0001002000030001234000";
  // The command is what follows the request header. With prefix set, only the answer's leading
  // characters are fixed here, because the rest of that answer is not pinned by this table.
  const struct {
    const char* command;
    std::string answer;  // the whole message, or its beginning when prefix is set
    bool prefix;
  } cases[] = {
      {"3", head + "60000", false},
      {"41", head + "2" + "0042" + "0000123" + std::string(15, '0') + "12345" + z20 + z20 + z20 + "00007" + "00000" +
                 "0000000000",
       false},
      {"42", head + "7A00420000123<GS>B    7<GS>C001" + "12345" + std::string(20, '0') + "002" + std::string(25, '0') +
                 "003" + std::string(25, '0') + "004" + std::string(25, '0'),
       false},
      {"5A", head + "3A000101000000000000", false},
      {"6B", head + "4B00000101000000", false},
      {"7", head + "10000<FS>" + fitness + "<FS>", true},
      {"71", head + "HA0000<FS>B19<FS>CC00<GS>DD1<GS>EE1<GS>GG1<GS>H00<GS>LL1<GS>Q02<GS>a02", false},
      {"72", head + "IAD1<GS>E43210<GS>G1234<GS>H000", false},
      {"73", head + "JAA0<GS>B0<GS>C0<GS>D1<GS>E01234<GS>G2<GS>H0<GS>L3<GS>a0", false},
      {"74", head + "KA00000<FS>B0000000000000", false},
      {"75", head + "LA070000<FS>B         ", false},
      {"76", head + "10000<FS>" + fitness + "0000000" + "0" + "0000" + "000" + "0" + "<FS>", true},
      {"77", head + "MA0000000000000000", false},
      {"78", head + "NA", false},
      {"8", head + "50", true},
      {"4r", "22<FS>000<FS><FS>F<FS>r<FS>4<FS>0012<FS>00000<GS>00000<FS>00000<FS>000000000000000<FS>0000000", false},
      {"79", "22<FS>000<FS><FS>A", false},
  };
  // The network record is cleared before each command so that Sent()[0] is that command's answer,
  // and each command must produce exactly one message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    net.Clear();
    Proc(std::string("1<FS>000<FS><FS>") + c.command);
    ASSERT_EQ(net.Sent().size(), 1u);
    const std::string want = Msg(c.answer);
    if (c.prefix)
      EXPECT_EQ(net.Sent()[0].substr(0, want.size()), want);
    else
      EXPECT_EQ(net.Sent()[0], want);
  }
  // The full configuration form ends with the release part; the short form has none of the statement printer.
  net.Clear();
  // The configuration answer is taken again on its own so its tail can be compared before and
  // after the two options change.
  Proc("1<FS>000<FS><FS>7");
  const std::string full = net.Sent().at(0);
  // The 30 trailing characters are FS plus 12 digits, FS plus 6 digits, and FS plus the nine-space
  // release part: 1+12+1+6+1+9 = 30.
  EXPECT_EQ(full.substr(full.size() - 30), Msg("<FS>000000111111<FS>070000<FS>         "));
  // These two options switch command 7 to its short form, which the next comparison checks.
  Zep("atm", "sendZEPVersion", "0");
  Zep("atm", "sendShortConfigInfo", "1");
  net.Clear();
  Proc("1<FS>000<FS><FS>7");
  const std::string shortForm = net.Sent().at(0);
  EXPECT_EQ(shortForm.substr(shortForm.size() - 13), Msg("<FS>000000111111"));
  // 17 characters are dropped, namely FS plus "070000" plus FS plus nine spaces: 1+6+1+9 = 17.
  EXPECT_EQ(shortForm.size(), full.size() - 17);
}

TEST_F(TermState, CountersAndDevicesFollowTheirOptions) {
  // This replaces kDeviceIni with a file where the coin dispenser is present, the note counter is
  // twenty 1s, the BNACassetteCounts key is empty and the sensor string has twenty characters.
  WriteFile(dir + "/VARNEL/hlxconfig/device.ini",
            "[COINDISPENSER]\ndeviceid=Y1\nSingleDispenseMaxNum=1500\n[SUPPLYCOUNTERS]\ncoinsremained=7\n"
            "notesremained=" + std::string(20, '1') + "\nBNACassetteCounts=\n[CARDREADER]\nIDCType=52\n"
            "[TiSensors]\nTiSensorsStatus=0123456789ABCDEFGHIJ\n");
  // The device table is reloaded so the pieces below reflect the new file rather than the one
  // SetUp wrote.
  CTermToCntr::LoadDeviceTable();
  // With o79 and o76 unset, the coin dispenser entry reads "YY104999". After both options are set
  // to 1, the same entry reads "YY108999", and no reload happens in between.
  EXPECT_NE(CTermToCntr::HardwareConfig().find("\x1DYY104999"), std::string::npos);
  std::string counters = CTermToCntr::SupplyCountersPiece();
  // The coin counter 7 follows five GS and fills a 20-character group: "7" plus 19 zeros.
  EXPECT_NE(counters.find("\x1D\x1D\x1D\x1D\x1D" "7" + std::string(19, '0')), std::string::npos);
  Zep("HLXENPARAM", "o79", "1");
  Zep("HLXENPARAM", "o76", "1");
  EXPECT_NE(CTermToCntr::HardwareConfig().find("\x1DYY108999"), std::string::npos);
  std::string enhanced = CTermToCntr::EnhancedSupplyCountersPiece();
  // The enhanced counters hold group 004 followed by the start of the twenty-1 note counter.
  // Groups 005 and 007 are zero-filled, and there is no GS 'I' group.
  EXPECT_NE(enhanced.find("00411111"), std::string::npos);
  EXPECT_NE(enhanced.find("005" "00000"), std::string::npos);
  EXPECT_NE(enhanced.find("007" "00000"), std::string::npos);
  EXPECT_EQ(enhanced.find("\x1DI"), std::string::npos);
  Zep("HLXENPARAM", "o24", "2");
  const std::string sensors = Msg("KA12345<FS>B6789ABCDEFGH0<FS>CD0<GS>F");
  // Under o24 2, the K piece takes sensor characters 1 to 5 ("12345"). The B piece takes the next
  // twelve ("6789ABCDEFGH") plus a '0', and the C and F parts follow.
  EXPECT_EQ(CTermToCntr::SensorStatus(4000).substr(0, sensors.size()), sensors);
  // Deposit counters with the coin dispenser: three GS and ten FS.
  std::string deposit = CTermToCntr::DepositCountersMessage();
  EXPECT_EQ(std::count(deposit.begin(), deposit.end(), '\x1D'), 3);
  EXPECT_EQ(std::count(deposit.begin(), deposit.end(), '\x1C'), 10);
  std::string release = "V2.1R3|07";
  // The text is rewritten in place: "V2.1R3|07" becomes "R3P00N 07".
  CTermToCntr::FormatReleaseText(release);
  EXPECT_EQ(release, "R3P00N 07");
}

TEST_F(TermState, TheControlApplicationsCopyCarriesNoMac) {
  Zep("encryption", "macing", "1");
  Zep("SOLICITED", "FullMacing", "1");
  // Both builds below get the same four MAC bytes, so only the last argument separates them.
  UseMac({0xDE, 0xAD, 0xBE, 0xEF});
  std::string withMac, without;
  CTermToCntr::LoadDeviceTable();
  // The default last argument appends the MAC field. Passing false gives the copy without it. Both
  // calls still return 1.
  EXPECT_EQ(CTermToCntr::CreateMsg_TermStat('3', '0', withMac, 4096), 1);
  EXPECT_EQ(CTermToCntr::CreateMsg_TermStat('3', '0', without, 4096, false), 1);
  // The MAC field is FS plus the four bytes as eight upper-case hex digits, 9 characters in all.
  EXPECT_EQ(withMac.substr(withMac.size() - 9), Msg("<FS>DEADBEEF"));
  EXPECT_EQ(without.substr(without.size() - 5), "60000");
  CMac::SetSourceForTest([](const char*, int, unsigned char*, int) { return 0; });
  // A source that returns no bytes makes the MAC'd build return 0.
  EXPECT_EQ(CTermToCntr::CreateMsg_TermStat('3', '0', withMac, 4096), 0);
}

}  // namespace
