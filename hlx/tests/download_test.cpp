// Customisation and EMV downloads through the converter's one entry: the
// files and INI sections each writes, the refusals, and the key records.
#include <gtest/gtest.h>

#include <platform/clock.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "CntrToTerm.h"
#include "converter_fixture.h"
#include "hlx_fixture.h"

using namespace hlx_test;

namespace {


// Each test starts from one global state: after the base set-up, SetUp points the script folder at
// the app's folder, selects terminal mode 2, clears the customisation parameter list and turns
// stateless mode off. The stateless test builds a parameter list across two messages, so a list
// left open would turn the next test's first screen into parameters.
class Download : public Converter {
 protected:
  void SetUp() override {
    Converter::SetUp();
    CGlobal::GetScriptFolder(app.c_str(), g_TermConfig.szScriptFolder, sizeof(g_TermConfig.szScriptFolder));
    CGlobal::SetTermMode(2);
    CCntrToTerm::CCustomisation::ResetParamList();
    g_nStatelessMode = 0;
  }
  std::string Ini(const std::string& file, const char* section, const char* key) {
    char v[1024] = "";
    GetPrivateProfileStringA(section, key, "<none>", v, sizeof(v), WinPath(file).c_str());
    return v;
  }
  std::string ZepKey(const char* section, const char* key) {
    return Ini(dir + "/VARNEL/hlxconfig/zepconfig.ini", section, key);
  }
  std::string Script(const std::string& name) { return ReadFile(dir + "/Vistel/script/000/" + name); }
  std::string Emv(const char* file, const char* section, const char* key) {
    return Ini(dir + "/VARNEL/hlxconfig/EmvCfg/" + file, section, key);
  }
  // Returns the last message sent to the host, or an empty string when nothing was sent. A
  // comparison with kReady or kReject then fails plainly instead of reading past an empty list.
  std::string Last() { return net.Sent().empty() ? std::string() : net.Sent().back(); }
};

TEST_F(Download, ScreensAreStoredByTheirNumberFormAndKeyboardMapsRecorded) {
  mkdir((dir + "/Vistel").c_str(), 0700);
  mkdir((dir + "/Vistel/script").c_str(), 0700);
  mkdir((dir + "/Vistel/script/000").c_str(), 0700);
  WriteFile(dir + "/Vistel/script/000/0012.txt", "old");
  WriteFile(dir + "/Vistel/script/000/123.txt", "old");
  const struct {
    const char* field;
    const char* file;
    const char* content;
  } stored[] = {{"012ABCDEF", "012.txt", "ABCDEF"},     {"U0123xyz", "0123.txt", "xyz"},
                {"E1234data", "E1234.txt", "data"},     {"c12data", "c12.txt", "data"},
                {"\"0456\"quoted", "0456.txt", "quoted"}, {"200", "200.txt", ""}};
  std::string msg = "3<FS>000<FS><FS>11";
  for (const auto& s : stored) msg += std::string("<FS>") + s.field;
  // Text after the GS is not part of screen 100, whose file holds only "screen". It is a keyboard
  // map, recorded in KeyboardDataMap.ini as screen 100 using map 001, with the B and G entries
  // checked below.
  msg += "<FS>K12skipped<FS>100screen<GS>0011820F521";
  Proc(msg);
  EXPECT_EQ(Last(), kReady);
  for (const auto& s : stored) {
    SCOPED_TRACE(s.file);
    EXPECT_EQ(Script(s.file), s.content);
  }
  EXPECT_NE(access((dir + "/Vistel/script/000/0012.txt").c_str(), F_OK), 0);
  EXPECT_NE(access((dir + "/Vistel/script/000/123.txt").c_str(), F_OK), 0);
  EXPECT_EQ(Script("100.txt"), "screen");
  const std::string map = dir + "/Vistel/script/000/KeyboardDataMap.ini";
  EXPECT_EQ(Ini(map, "Screen_KeyBoardNumber", "100"), "001");
  EXPECT_EQ(Ini(map, "001", "B"), "A");
  EXPECT_EQ(Ini(map, "001", "G"), "B");

  // With this option set, the quoted four-digit name "0789" is stored under the three-digit file
  // 789.txt.
  Zep("Hlx", "Is4DigitScrnTo3DigitScrn", "1");
  Proc("3<FS>000<FS><FS>11<FS>\"0789\"three");
  EXPECT_EQ(Script("789.txt"), "three");

  // Refusals: the screen of the refused field is not written.
  const struct {
    const char* field;
    const char* file;
  } refused[] = {{"E12", "E12.txt"}, {"1A2data", "1A2.txt"}, {"1/2data", "1/2.txt"}};
  // Each refused field gets kReject and leaves no file: an E with only two digits, a letter inside
  // the number, and a path separator.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.field);
    net.Clear();
    Proc(std::string("3<FS>000<FS><FS>11<FS>") + r.field);
    EXPECT_EQ(Last(), kReject);
    EXPECT_NE(access((dir + "/Vistel/script/000/" + r.file).c_str(), F_OK), 0);
  }
  // Letters are taken as screen numbers when so configured, but never separators.
  WritePrivateProfileStringA("CUSTOMIZE", "AcceptAlphaScreenname", "1", (app + "\\CommonConfig.ini").c_str());
  Proc("3<FS>000<FS><FS>11<FS>1A2data");
  EXPECT_EQ(Script("1A2.txt"), "data");
  net.Clear();
  Proc("3<FS>000<FS><FS>11<FS>1.\\data");
  EXPECT_EQ(Last(), kReject);
}

// The first three characters name the FIT file, and the body is padded with '0' to 123 characters.
// "0A7123" gives 0A7.txt holding "123" plus 120 zeros. "B12" has no body, so its file is 123
// zeros.
TEST_F(Download, ShortFitEntriesAreStoredByTheirFirstThreeLettersOrDigits) {
  Proc("3<FS>000<FS><FS>15<FS>0A7123<FS>B12");
  EXPECT_EQ(Last(), kReady);
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/fit/0A7.txt"), "123" + std::string(120, '0'));
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/fit/B12.txt"), std::string(123, '0'));
}

// In stateless mode a screen body starting with <ParamList> is read as parameters, not stored. The
// first part, padded with spaces to 95 characters, writes nothing and creates no 100.txt. The
// timer and option only reach HLXENPARAM once screen 101 closes the list.
TEST_F(Download, StatelessParameterListSpansScreenMessagesAndSetsTimersAndOptions) {
  g_nStatelessMode = 1;
  std::string first = "<ParamList><Timer Enable=\"1\"><Param Name=\"3\" Value=\"45\"/></Timer>";
  first += std::string(95 - first.size(), ' ');
  Proc("3<FS>000<FS><FS>11<FS>100" + first);
  EXPECT_EQ(ZepKey("HLXENPARAM", "t03"), "<none>");
  EXPECT_NE(access((dir + "/Vistel/script/000/100.txt").c_str(), F_OK), 0);
  Proc("3<FS>000<FS><FS>11<FS>101<Option Enable=\"1\"><Param Name=\"12\" Value=\"1\"/></Option></ParamList>");
  EXPECT_EQ(ZepKey("HLXENPARAM", "t03"), "45");
  EXPECT_EQ(ZepKey("HLXENPARAM", "o12"), "1");
  // The list is closed: the next screen is a screen again.
  Proc("3<FS>000<FS><FS>11<FS>102plain");
  EXPECT_EQ(Script("102.txt"), "plain");
}

// Each case pairs a class 13 or 1A message with the expected answer and what HLXENPARAM holds
// afterwards. The table records, for example, that a timer field "0A030" is refused, and that
// timer 3 reads 24 after "03030" in class 13 but 30 in class 1A.
TEST_F(Download, ParameterLoadsWriteOptionsTimersAndLuno) {
  const struct {
    const char* msg;
    const char* answer;  // "9" ready, "A" reject
    std::vector<std::pair<const char*, const char*>> keys;
  } cases[] = {
      {"3<FS>000<FS><FS>13<FS>1", "9", {{"o00", "1"}}},
      {"3<FS>000<FS><FS>13<FS>2000000000000012", "A", {{"o00", "2"}, {"o01", "<none>"}}},
      {"3<FS>000<FS><FS>13<FS>3000000000000009<FS><FS>03030010010A", "9",
       {{"o00", "3"}, {"o01", "9"}, {"t03", "24"}, {"t01", "0"}}},
      {"3<FS>000<FS><FS>13<FS>4<FS><FS>0A030", "A", {{"o00", "4"}}},
      {"3<FS>000<FS><FS>1A<FS><FS>12001<FS>03030", "9", {{"o12", "1"}, {"t03", "30"}}},
      {"3<FS>000<FS><FS>1A<FS><FS>12000", "9", {{"o12", "0"}}},
      {"3<FS>000<FS><FS>1A<FS>XY<FS>69002", "9", {{"o69", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    net.Clear();
    Proc(c.msg);
    EXPECT_EQ(Last(), Msg(std::string("22<FS>000<FS><FS>") + c.answer));
    for (const auto& k : c.keys) EXPECT_EQ(ZepKey("HLXENPARAM", k.first), k.second) << k.first;
  }
  // These globals are checked after the last case only. The error log must hold the "multiple of
  // 5" message produced by the timer field whose length is not a multiple of 5.
  EXPECT_EQ(g_TermConfig.nO12, 0);
  EXPECT_EQ(CGlobal::s_nOptionLevel2, 1);
  EXPECT_NE(MsgErrLog().find("The length should be multiple of 5"), std::string::npos);
  // With the LUNO on: a 2-character LUNO is refused, an empty one leaves it, three are stored.
  Zep("atm", "enableluno", "1");
  net.Clear();
  Proc("3<FS>000<FS><FS>1A<FS>12");
  EXPECT_EQ(Last(), kReject);
  Proc("3<FS>000<FS><FS>1A<FS>");
  EXPECT_EQ(ZepKey("HLXENPARAM", "luno"), "<none>");
  Proc("3<FS>000<FS><FS>13<FS>1<FS>123");
  EXPECT_EQ(ZepKey("HLXENPARAM", "luno"), "123");
  EXPECT_STREQ(g_TermConfig.szLuno, "123");
}

// Copies at most sizeof(tCntrKeyMsg) bytes into a zeroed struct, so a shorter record leaves the
// rest zero instead of reading past the buffer.
tCntrKeyMsg KeyOf(const CopyData& d) {
  tCntrKeyMsg k;
  memset(&k, 0, sizeof(k));
  memcpy(&k, d.data.data(), std::min(d.data.size(), sizeof(k)));
  return k;
}

// Six key loads each reach Varnel as a 4109-byte record. Class 31 turns 24 digits into 8 bytes,
// three digits per byte, so 001 becomes 1. In class 3A a GS splits the data into two parts. In the
// 4x loads the three characters before the data give its length in hex: 280 is 640, 030 is 48
// digits making 16 bytes of 111, and 031 takes 49 characters and drops "tail".
TEST_F(Download, KeyLoadsReachVarnelAsKeyRecordsAndNeverTheLogs) {
  Proc("3<FS>000<FS><FS>31<FS>001002003004005006007008");
  Proc("3<FS>000<FS><FS>3A<FS>PARTONE<GS>PARTTWO");
  Proc("3<FS>000<FS><FS>4B<FS>280" + std::string(640, 'k'));
  Proc("3<FS>000<FS><FS>41<FS>030" + std::string(48, '1'));
  Proc("3<FS>000<FS><FS>4M<FS>031" + std::string(49, 'm') + "tail");
  Proc("3<FS>000<FS><FS>4H<FS>ignored");
  std::vector<CopyData> got = varnel.WaitFor(6);
  ASSERT_EQ(got.size(), 6u);
  for (const CopyData& d : got) EXPECT_EQ(d.data.size(), 4109u);
  EXPECT_EQ(got[0].code, CNTR_LOADKEY);
  tCntrKeyMsg k = KeyOf(got[0]);
  EXPECT_EQ(static_cast<char>(k.modifier), '1');
  EXPECT_EQ(static_cast<int>(k.length1), 8);
  EXPECT_EQ(std::string(k.data1, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(static_cast<int>(k.last), 0);
  EXPECT_EQ(got[1].code, CNTR_RKL_KEYEX_WN);
  k = KeyOf(got[1]);
  EXPECT_EQ(std::string(k.data1), "PARTONE");
  EXPECT_EQ(static_cast<int>(k.length2), 7);
  EXPECT_EQ(std::string(k.data2), "PARTTWO");
  k = KeyOf(got[2]);
  EXPECT_EQ(static_cast<int>(k.length1), 640);
  EXPECT_EQ(static_cast<int>(k.last), 1);
  k = KeyOf(got[3]);
  EXPECT_EQ(static_cast<int>(k.length1), 16);
  EXPECT_EQ(static_cast<unsigned char>(k.data1[0]), 111);
  k = KeyOf(got[4]);
  EXPECT_EQ(static_cast<int>(k.length1), 49);
  EXPECT_EQ(std::string(k.data1), std::string(49, 'm'));
  EXPECT_EQ(static_cast<char>(KeyOf(got[5]).modifier), 'H');
  // A key load that succeeds gets no answer from the dispatcher.
  EXPECT_TRUE(net.Sent().empty());

  // Refusals: nothing reaches Varnel, the host gets the reject, the log no key digits.
  varnel.Clear();
  // The refused loads are 25 digits, a lower-case class, a hex length that does not match the
  // data, modifier U, and a length of 49 given 30 digits. Each is rejected, nothing reaches
  // Varnel, and the log names the step but holds none of the key digits or parts.
  const char* refused[] = {"3<FS>000<FS><FS>31<FS>9876543210987654321098765", "3<FS>000<FS><FS>3a<FS>123",
                           "3<FS>000<FS><FS>4B<FS>27F" "98765432109876543210", "3<FS>000<FS><FS>4U<FS>030",
                           "3<FS>000<FS><FS>41<FS>031" "987654321098765432109876543210"};
  for (const char* r : refused) {
    SCOPED_TRACE(r);
    net.Clear();
    Proc(r);
    EXPECT_EQ(Last(), kReject);
  }
  EXPECT_TRUE(varnel.Messages().empty());
  std::string log = MsgErrLog();
  EXPECT_NE(log.find("Getting key data"), std::string::npos);
  EXPECT_EQ(log.find("98765432109"), std::string::npos);
  EXPECT_EQ(log.find("PARTONE"), std::string::npos);
}

// Class 1B writes FullMacing and the per-message flags into zepconfig.ini. A SOLICITED value stays
// unwritten by this load.
TEST_F(Download, MacFieldSelectionIsAppliedOnlyAfterAWholeLoad) {
  Proc("3<FS>000<FS><FS>1B<FS>1<FS>0<FS><FS>111<FS>ABCDEFGH");
  EXPECT_EQ(Last(), kReady);
  EXPECT_EQ(ZepKey("TRANS_REQ", "FullMacing"), "2");
  EXPECT_EQ(ZepKey("TRANS_RPL", "FullMacing"), "1");
  EXPECT_EQ(ZepKey("SOLICITED", "FullMacing"), "<none>");
  EXPECT_EQ(ZepKey("OTHER_MSG", "Fit"), "1");
  EXPECT_EQ(ZepKey("OTHER_MSG", "StateLoad"), "1");
  // A ninth field, or one of 48 characters, refuses the load and changes nothing.
  const std::string refused[] = {"3<FS>000<FS><FS>1B<FS>0<FS>1<FS>1<FS>1<FS>1<FS>1<FS>1<FS>1<FS>1",
                                 "3<FS>000<FS><FS>1B<FS>0<FS>" + std::string(48, '1')};
  // Both refused loads must leave the FullMacing values from the first load in place, so checking
  // is done before anything is written.
  for (const std::string& r : refused) {
    net.Clear();
    Proc(r);
    EXPECT_EQ(Last(), kReject);
    EXPECT_EQ(ZepKey("TRANS_REQ", "FullMacing"), "2");
    EXPECT_EQ(ZepKey("TRANS_RPL", "FullMacing"), "1");
  }
}

// AwaitReply puts the converter into a state that accepts class 21. The keys after the class go to
// the record's keys, the timer field "030" arrives as 24, and the record is sent to Varnel with no
// host answer.
TEST_F(Download, InteractiveResponseReachesVarnelWithoutAnAnswer) {
  AwaitReply();
  Proc("3<FS>000<FS><FS>21ABC<FS>030<FS>screen");
  std::vector<CopyData> got = varnel.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, CNTR_INTERTRANS);
  ASSERT_EQ(got[0].data.size(), 8141u);
  tInteractiveTransMsg rec;
  // The size is asserted first, so the test stops before copying when the record has another size.
  memcpy(&rec, got[0].data.data(), sizeof(rec));
  EXPECT_EQ(static_cast<int>(rec.timer), 24);
  EXPECT_EQ(static_cast<char>(rec.display), '1');
  EXPECT_STREQ(rec.keys, "ABC");
  EXPECT_STREQ(rec.screen, "screen");
  EXPECT_TRUE(net.Sent().empty());
  // Each of these is refused: no keys, a non-digit timer, an empty screen, and a missing screen
  // field.
  for (const char* r : {"3<FS>000<FS><FS>21<FS>030<FS>s", "3<FS>000<FS><FS>21A<FS>0A0<FS>s",
                        "3<FS>000<FS><FS>21A<FS>030<FS>", "3<FS>000<FS><FS>21A<FS>030"}) {
    SCOPED_TRACE(r);
    net.Clear();
    Proc(r);
    EXPECT_EQ(Last(), kReject);
  }
}

// Class 1E carries a two-digit count and then 8-character entries, each stored in its own numbered
// file. Class 16 takes exactly four digits.
TEST_F(Download, SmallLoadsCassetteMapConfigIdClockAndXmlStore) {
  Proc("3<FS>000<FS><FS>1E<FS>0211USD02021USD100");
  EXPECT_EQ(Last(), kReady);
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/cassettemap/000.txt"), "11USD020");
  EXPECT_EQ(ReadFile(dir + "/VARNEL/hlxconfig/cassettemap/001.txt"), "21USD100");
  Proc("3<FS>000<FS><FS>16<FS>0123");
  EXPECT_EQ(ZepKey("CONFIGID", "configid"), "0123");
  EXPECT_STREQ(g_TermConfig.szConfigId, "0123");
  // The refused set is: a short last cassette entry, a letter in the count, a 3-digit or lettered
  // config id, an all-zero id, a clock with month 13, and a clock too short. None of them changes
  // szConfigId.
  for (const char* r : {"3<FS>000<FS><FS>1E<FS>0211USD02021USD1", "3<FS>000<FS><FS>1E<FS>0G11USD020",
                        "3<FS>000<FS><FS>16<FS>123", "3<FS>000<FS><FS>16<FS>12A4", "3<FS>000<FS><FS>16<FS>0000",
                        "3<FS>000<FS><FS>1C<FS>2613141530", "3<FS>000<FS><FS>1C<FS>26121415"}) {
    SCOPED_TRACE(r);
    net.Clear();
    Proc(r);
    EXPECT_EQ(Last(), kReject);
  }
  EXPECT_STREQ(g_TermConfig.szConfigId, "0123");
  // The host's clock moves the terminal's own clock only.
  platform::FakeClock clock(platform::LocalEpochMsOf(2026, 1, 2, 3, 4, 5));
  platform::SetClock(&clock);
  Proc("3<FS>000<FS><FS>1C<FS>9012141530");
  SYSTEMTIME st;
  GetLocalTime(&st);
  // The fake clock is a local, so it is unset before the checks to leave no dangling clock behind.
  platform::SetClock(nullptr);
  EXPECT_EQ(st.wYear, 1990);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wDay, 14);
  EXPECT_EQ(st.wHour, 15);
  EXPECT_EQ(st.wMinute, 30);
  EXPECT_EQ(st.wSecond, 5);

  // XML documents: a start creates the next file, a continuation appends, text after a GS is dropped.
  const std::string xml = dir + "/Vistel/reserved/HLX/";
  Proc("3<FS>000<FS><FS>1I<FS><?xml version=\"1.0\"?><a>");
  Proc("3<FS>000<FS><FS>1V<FS></a><GS>dropped");
  Proc("3<FS>000<FS><FS>1I<FS><?xml version=\"1.0\"?><b/>");
  EXPECT_EQ(ReadFile(xml + "HLXXML0.xml"), "<?xml version=\"1.0\"?><a></a>");
  EXPECT_EQ(ReadFile(xml + "HLXXML1.xml"), "<?xml version=\"1.0\"?><b/>");
}

// Each table opens with a two-digit entry count. Each entry has a two-digit id and then a tag-77
// block whose length counts bytes: 77 09 is followed by 18 hex characters. In term.ini the
// trailing "7" beyond the 3-byte block is not stored.
TEST_F(Download, EmvTablesAreWrittenWholeOrNotAtAll) {
  Proc("8<FS>000<FS>1<FS>010177095F2A0209785F360102");
  EXPECT_EQ(Last(), kReady);
  EXPECT_EQ(Emv("currency.ini", "Common", "NumOfEntry"), "1");
  EXPECT_EQ(Emv("currency.ini", "01", "Data"), "77095F2A0209785F360102");
  Proc("8<FS>000<FS>2<FS>0202770301020303770101");
  EXPECT_EQ(Emv("Trans.ini", "02", "Data"), "7703010203");
  EXPECT_EQ(Emv("Trans.ini", "03", "Data"), "770101");
  Proc("8<FS>000<FS>3<FS>01en10020000100A");
  EXPECT_EQ(Emv("Lang.ini", "01", "LangCode"), "en");
  EXPECT_EQ(Emv("Lang.ini", "01", "OpcodeVal"), "00A");
  Proc("8<FS>000<FS>4<FS>77031234567");
  EXPECT_EQ(Emv("term.ini", "01", "Data"), "7703123456");
  // A refused table leaves its file as it was: the second entry is bad after a good first one.
  const char* refused[] = {"8<FS>000<FS>1<FS>0201770101037001010000", "8<FS>000<FS>1<FS>0101770001",
                           "8<FS>000<FS>2<FS>0102770901", "8<FS>000<FS>3<FS>01en10020000100AB",
                           "8<FS>000<FS>4<FS>7704123456", "8<FS>000<FS>1<FS>02017701AB0277025D"};
  // Every refused table, including one with a good first entry and a bad second, must leave the
  // files as checked after the loop: one currency entry, no entry 02, and the Trans.ini entry 02
  // unchanged.
  for (const char* r : refused) {
    SCOPED_TRACE(r);
    net.Clear();
    Proc(r);
    EXPECT_EQ(Last(), kReject);
  }
  EXPECT_EQ(Emv("currency.ini", "Common", "NumOfEntry"), "1");
  EXPECT_EQ(Emv("currency.ini", "02", "Data"), "<none>");
  EXPECT_EQ(Emv("Trans.ini", "02", "Data"), "7703010203");
}

// In a class 8 table 5 entry, each field is a length followed by its data: AID 07 is 14 hex
// characters and label 04 is "VISA". Tag lists give a tag count and then the tags. Secondary AIDs
// each carry a one-byte length and are stored comma-joined, so 01A1 and 01A2 give "A1,A2,".
TEST_F(Download, EmvAidTablesOfBothForms) {
  const std::string entry = "0107A0000000031010" "04VISA" "003" "0084" "0096" "0000000000" "029F025F2A" "0195" "00"
                            "01" "00" "00";
  const std::string second = "0A07A0000000041010" "00" "003" "0001" "0002" "1111111111" "00" "00" "02" "01A1" "01A2";
  Proc("8<FS>000<FS>5<FS>" + entry + "<GS>" + second + "<FS>ABCDEF01");
  EXPECT_EQ(Last(), kReady);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } keys[] = {{"01", "AID_Primary", "A0000000031010"}, {"01", "DefaultAppLabel", "VISA"},
              {"01", "AppType_Primary", "003"},        {"01", "AppVerLo_Primary", "0084"},
              {"01", "AppVerHi_Primary", "0096"},      {"01", "TACDec_Primary", "0000000000"},
              {"01", "Data_TransReq", "9F025F2A"},     {"01", "Data_Completion", "95"},
              {"01", "AID_Secondary", "<none>"},       {"01", "Opt_AppSel", "01"},
              {"01", "Opt_Track2ForCntr", "00"},       {"01", "Opt_Track2ForTrans", "00"},
              {"0A", "AID_Secondary", "A1,A2,"},       {"0A", "Opt_AppSel", "00"},
              {"Common", "NumOfEntry", "2"}};
  for (const auto& k : keys) EXPECT_EQ(Emv("AppID_N.ini", k.section, k.key), k.value) << k.section << k.key;
  // A primary AID of 17 bytes fails in entry 0A: the reject names the entry.
  Zep("HLXENPARAM", "o12", "1");
  net.Clear();
  Proc("8<FS>000<FS>5<FS>0A11" + std::string(34, 'A') + "00" + std::string(23, '0'));
  EXPECT_EQ(Last(), Msg("22<FS>000<FS><FS>C<FS>0A"));
  EXPECT_EQ(Emv("AppID_N.ini", "0A", "AID_Primary"), "A0000000041010");

  // Class eA takes GS-separated fields into AppID_W.ini under the three-digit entry id.
  Proc("3<FS>000<FS><FS>eA<FS>001A0000000031010<GS>0084<GS>0096<GS>0000000000<GS>9F02<GS>9F27<GS>01<GS>VISA");
  EXPECT_EQ(Emv("AppID_W.ini", "001", "AID"), "A0000000031010");
  EXPECT_EQ(Emv("AppID_W.ini", "001", "Data_Solimsg"), "9F27");
  EXPECT_EQ(Emv("AppID_W.ini", "001", "DefaultAppLabel"), "VISA");
  EXPECT_EQ(Emv("AppID_W.ini", "Common", "NumOfEntry"), "1");
}

}  // namespace
