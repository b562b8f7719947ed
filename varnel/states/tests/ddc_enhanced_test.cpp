// The enhanced states of the DDC dialect, run through the in-service
// dispatcher from state files; the DDC request records, the enhanced reply
// and the buffer validation state.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "base/tests/config_fixture.h"
#include "base/tests/trace_text.h"
#include "Hardware/CCardReader.h"
#include "app/DeviceGlobals.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"
#include "states/CEnhanceTransReply.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "states/OMagneticCard.h"
#include "states/enhanced/CEnhanceStateProc.h"
#include "states/enhanced/CEnhanceStates.h"
#include "states/enhanced/CPinAndSetlanguage.h"
#include "states/enhanced/CTransRequestMsg_DDC.h"
#include "states/tests/ddc_state_text.h"
#include "test_support.h"
#include "trans/TransRecords.h"

namespace fs = std::filesystem;

namespace {

constexpr char GS = 0x1D;

class DDCStates : public ::testing::Test {
 protected:
  void SetUp() override {
    cfgtest::EnsureStore();
    root_ = atm_test::MakeScratchDir("ddcstates");
    run_ = root_ / "VARNEL";
    fs::create_directories(run_ / "ddcconfig" / "state");
    fs::create_directories(run_ / "DDCConfig");
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    g_oConfiguration.m_iProtocol = 1;
    g_oConfiguration.vSetConfigPaths();
  }
  void TearDown() override { g_oConfiguration.m_iProtocol = 0; }
  // Writes the states ("100" -> "@K 065...") and loads the table.
  void Table(const std::vector<std::pair<std::string, std::string>>& states) {
    for (const auto& s : states) std::ofstream(run_ / "ddcconfig" / "state" / (s.first + ".txt"), std::ios::binary) << s.second;
    CStateManager::GetInstance().iReloadStateTables(1);
  }
  // Runs state 100 once through the dispatcher; the next state.
  int Run(const std::string& text) {
    Table({{"100", text}});
    OInService::GetInstance().vSetNextState(100);
    OInService::GetInstance().iProcessState();
    return OInService::GetInstance().iGetCurrentState();
  }
  static void Set(int id, const char* text) { OBufferMgr::GetInstance().vSetBufferStr(id, text); }
  static std::string Get(int id) { return OBufferMgr::GetInstance().pszGetBuffer(id); }
  fs::path root_, run_;
};

}  // namespace

// The decoder: handled, known-but-unbuilt and unknown types.
TEST_F(DDCStates, DispatcherDecodesTypesAndClosesUnknownOnes) {
  struct Case {
    const char* text;
    int expect;
  } cases[] = {
      {"@Z 123", 123},                          // next state = field 0
      {"AU 001002", -999},                      // known, no handler
      {"AX 001002", -999},                      // known first letter, unknown second
      {"QQ 001002", -999},                      // unknown first letter
      {"@R 001002", -999},                      // '@' letter not in the table
      {"@T 001002", -999},                      // known, no handler
      {"@X 000001002", -999},                   // multi-tasking runs from the idle state only
      {"SC 000079002003", -999},                // an SC 7X operation outside 70-78
      {"SC 000098002003", 3},                   // an SC operation not allowed: field 3
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expect) << c.text;
}

TEST_F(DDCStates, ServiceCodeSelectsTheNextState) {
  struct Case {
    const char* track2;
    int position;
    int expect;
  } cases[] = {
      {"5622012345678904=25121011000012345", 1, 12},  // service code 101, '1' -> field 2
      {"5622012345678904=25121011000012345", 2, 11},  // '0' -> field 1
      {"5622012345678904=25121011000012345", 3, 12},
      {"5622012345678904=25121011000012345", 4, 10},  // bad position: field 0
      {"5622012345678904", 1, 21},                    // no '=': field 11
      {"5622012345678904=2512", 1, 21},               // four characters after '='
  };
  for (const Case& c : cases) {
    Set(89, c.track2);
    const std::string f = Fields({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 0, c.position});
    EXPECT_EQ(Run("SV " + f), c.expect) << c.track2 << " " << c.position;
  }
}

TEST_F(DDCStates, EncryptedPinChecksTheBlockLength) {
  struct Case {
    const char* pin;
    int expect;
  } cases[] = {{"0123456789:;<=>?", 11}, {"0123456789:;<=>", 12}, {"0123456789:;<=>?0", 12}, {"", 12}};
  for (const Case& c : cases) {
    Set(64, c.pin);
    EXPECT_EQ(Run("EP " + Fields({66, 11, 12})), c.expect) << c.pin;
    EXPECT_EQ(Get(66), c.pin) << "the target buffer takes the text whatever its length";
  }
}

TEST_F(DDCStates, IndirectNextStateByBufferOrFit) {
  // Index buffer 66, default 099, ten entries 010-019.
  const std::string list = Fields({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  struct Case {
    int buffer;
    const char* index;
    int fitDigit;
    int expect;
  } cases[] = {
      {66, "7", 0, 17},   {66, "07", 0, 17}, {66, "7A", 0, 99}, {66, "", 0, 99},
      {66, "12", 0, 99},  // beyond the list
      {64, "3", 5, 15},   // the PIN buffer is no index buffer: the FIT index
      {200, "3", 2, 12},  // neither is 91-255
      {0, "", -1, 99},    // a negative FIT index chooses nothing
  };
  for (const Case& c : cases) {
    Set(66, c.index);
    Set(64, c.index);
    g_oGeneric.m_iFitStateDigit = c.fitDigit;
    EXPECT_EQ(Run("@K " + Fields({c.buffer, 99}) + list), c.expect) << c.buffer << " " << c.index;
  }
  g_oGeneric.m_iFitStateDigit = 0;
  // A one-character index reaches only the first ten of a longer list.
  std::string longList;
  for (int i = 0; i < 20; ++i) longList += Fields({100 + i});
  Set(66, "15");
  EXPECT_EQ(Run("@K " + Fields({66, 99}) + longList), 115);
}

TEST_F(DDCStates, PrinterStateExits) {
  // No receipt printer in this test: a print or a cut fails.
  struct Case {
    int printer, operation;
    const char* data;
    int expect;
  } cases[] = {
      {1, 1, "", 15},       // empty buffer: no-data exit, even for a cut
      {1, 3, "", 15},
      {3, 1, "TEXT", 16},   // unknown printer: error exit
      {2, 3, "TEXT", 14},   // nothing to do: good exit
      {1, 1, "TEXT", 16},   // print fails without a printer
      {1, 2, "TEXT", 16},   // cut fails without a printer
  };
  for (const Case& c : cases) {
    Set(67, c.data);
    EXPECT_EQ(Run("PR " + Fields({c.printer, c.operation, 0, 0, 14, 15, 16, 0, 67})), c.expect)
        << c.printer << "/" << c.operation;
  }
}

TEST_F(DDCStates, TimeFieldConversion) {
  struct Case {
    int field, seconds;
  } cases[] = {{30, 24}, {0, 0}, {1, 0}, {255, 204}, {999, -1}, {300, 300}, {905, 30}};
  for (const Case& c : cases) EXPECT_EQ(CEnhanceStateProc::iConvertTimeout(c.field), c.seconds) << c.field;
  EXPECT_EQ(CEnhanceInfoEntryStateaD::iConvertTime(300), 0);
  EXPECT_EQ(CEnhanceInfoEntryStateaD::iConvertTime(30), 24);
}

TEST_F(DDCStates, CardReadConditions) {
  CCardReaderStateCR& cr = CCardReaderStateCR::GetInstance();
  struct Case {
    int t1, t2, t3, combined, c1;
    bool holds;
  } cases[] = {
      {1, 1, 0, 4, 0, true},  {1, 0, 1, 4, 0, false}, {0, 1, 1, 6, 0, true},  {0, 0, 1, 8, 0, true},
      {1, 0, 0, 15, 0, true}, {0, 1, 0, 15, 0, false}, {0, 1, 1, 15, 0, true}, {0, 0, 0, 11, 0, false},
      {0, 1, 1, 0, 3, true},  {0, 1, 0, 0, 3, false}, {1, 1, 1, 0, 0, false}, {1, 1, 1, 18, 0, false},
  };
  for (const Case& c : cases) {
    cr.m_bTrack1 = c.t1;
    cr.m_bTrack2 = c.t2;
    cr.m_bTrack3 = c.t3;
    cr.m_iReadCondition = c.combined;
    cr.m_iCondition1 = c.c1;
    cr.m_iCondition2 = cr.m_iCondition3 = cr.m_iCondition4 = 0;
    EXPECT_EQ(cr.bReadConditionHolds(), c.holds) << c.t1 << c.t2 << c.t3 << " " << c.combined << "/" << c.c1;
  }
}

TEST_F(DDCStates, SmartCardCommandTextAndBufferFromHost) {
  EXPECT_EQ(CEnExSmartCardStateSC_9X::strChipCommand(77, "065066"), "77024142");
  EXPECT_EQ(CEnExSmartCardStateSC_9X::strChipCommand(5, "0650661"), "0503414201");
  EXPECT_EQ(CEnhanceInfoEntryStateaD::strEncodePinBlock("3AF0123456789ABC"), "3:?0123456789:;<");
  // No command from a text that is not bytes in decimal, or from a buffer number of three digits.
  for (const char* bad : {"065A66", "256", "06-066"})
    EXPECT_EQ(CEnExSmartCardStateSC_9X::strChipCommand(77, bad), "") << bad;
  EXPECT_EQ(CEnExSmartCardStateSC_9X::strChipCommand(300, "065"), "");
}

// SC 90: the buffer's bytes go to the chip as a TLV text under the buffer
// number; the kernel keeps the data objects inside it.
TEST_F(DDCStates, SmartCardDataToTheChipThroughTheKernel) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  ASSERT_EQ(1, emv.Initialize());
  emv.vResetTransaction();
  // Template 77 holding 9F36 02 00 11, the bytes in decimal groups.
  Set(77, "159054002000017");
  EXPECT_EQ(Run("SC " + Fields({0, 90, 2, 3, 4, 0, 77})), 2);
  char value[64] = {};
  int length = sizeof value;
  ASSERT_EQ(0, emv.pGetConvertIntf()->iGetTagValue("9F36", value, &length));
  EXPECT_STREQ(value, "0011");
  Set(77, "159054009");  // a data object longer than the template
  EXPECT_EQ(Run("SC " + Fields({0, 90, 2, 3, 4, 0, 77})), 3) << "the kernel refuses it";
  Set(77, "1590x4002");
  EXPECT_EQ(Run("SC " + Fields({0, 90, 2, 3, 4, 0, 77})), 3) << "no bytes in the buffer";

  // The reply path: the reply's smart-card text, buffer 77, from the state in force.
  emv.vResetTransaction();
  Table({{"100", "SC " + Fields({0, 90, 2, 3, 4, 0, 77})}});
  OInService::GetInstance().vSetNextState(100);
  std::vector<char> record(sizeof(tTransReplyRecord), 0);
  auto* reply = reinterpret_cast<tTransReplyRecord*>(record.data());
  const char text[] = "159054002000018";
  memcpy(reply->szEnhanced, text, sizeof text);
  const int32_t operation = 90;
  memcpy(record.data() + 522428, &operation, sizeof operation);
  CEnExSmartCardStateSC_9X::GetInstance().vFlowProcess(1, reply);
  length = sizeof value;
  ASSERT_EQ(0, emv.pGetConvertIntf()->iGetTagValue("9F36", value, &length));
  EXPECT_STREQ(value, "0012");
  emv.vResetTransaction();
}

// SC 99: no smart card, a chip that does not power up, an active chip.
TEST_F(DDCStates, SmartCardPowerUpSetsTheChipActiveOnlyAfterAGoodPowerUp) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  OMagneticCard& card = OMagneticCard::GetInstance();
  const std::string sc99 = "SC " + Fields({0, 99, 2, 3, 4, 5});
  emv.vSetChipActiveFlag(0);
  g_oConfiguration.m_aiHostOption[39] = 1;
  card.vSetChipCard(true);
  EXPECT_EQ(Run(sc99), 5) << "no card reader";
  g_pCardReader = new CCardReader();
  g_oConfiguration.m_aiHostOption[39] = 0;
  EXPECT_EQ(Run(sc99), 5) << "option 39 off";
  g_oConfiguration.m_aiHostOption[39] = 1;
  card.vSetChipCard(false);
  EXPECT_EQ(Run(sc99), 5) << "a magnetic card";
  card.vSetChipCard(true);
  EXPECT_EQ(Run(sc99), 5) << "the chip does not power up";
  EXPECT_FALSE(emv.bIsChipActive());
  emv.vSetChipActiveFlag(1);
  const int next = Run(sc99);
  EXPECT_TRUE(next != 2 && next != 5) << next << ": an active chip is not powered again";
  emv.vSetChipActiveFlag(0);
  emv.vSetEmvCardFlag(0);
  card.vSetChipCard(false);
  g_oConfiguration.m_aiHostOption[39] = 0;
  delete g_pCardReader;
  g_pCardReader = nullptr;
}

// SC 95 with the chip as source: track 2 from tag 57, framed on request.
TEST_F(DDCStates, SmartCardTrack2FromTheChipIntoABuffer) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  ASSERT_EQ(1, emv.Initialize());
  emv.vResetTransaction();
  Set(300, "");
  EXPECT_EQ(Run("SC " + Fields({0, 95, 2, 3, 4, 2, 300, 1})), 4) << "no track 2 on the chip";
  const std::string tlv = "5711" "4761739001010010" "D3012201000000000F";
  ASSERT_EQ(0, emv.pGetConvertIntf()->iSetTLV(tlv.c_str(), static_cast<int>(tlv.size())));
  EXPECT_EQ(Run("SC " + Fields({0, 95, 2, 3, 4, 2, 300, 1})), 2);
  EXPECT_EQ(Get(300), ";4761739001010010=3012201000000000?");
  EXPECT_EQ(Run("SC " + Fields({0, 95, 2, 3, 4, 2, 300, 0})), 2);
  EXPECT_EQ(Get(300), "4761739001010010=3012201000000000") << "no sentinels asked";
  emv.vResetTransaction();
  // SC 97 without a card in the reader: the candidate list fails, field 4.
  const std::string trace = TraceText();
  EXPECT_EQ(Run("SC " + Fields({0, 97, 2, 3, 4})), 4);
  EXPECT_NE(TraceText().substr(trace.size()).find("Operation  97: iEmvXBuildAppCandidates failed"), std::string::npos);
}

// The request records by the state's fields.
TEST_F(DDCStates, FullRequestRecordByTheStatesOptions) {
  Set(89, "1234=5678");
  Set(88, "B5622012345678904^TEST/CARD^2512101");
  Set(90, "");
  Set(65, "");
  Set(66, "BUFB");
  Set(67, "BUFC");
  Set(8892, "A  B    ");
  Set(64, "0123456789:;<=>?");
  Set(300, "ENTRY300");
  g_oConfiguration.m_iAmountBufferLength = 8;
  g_oConfiguration.m_aiHostOption[15] = 0;
  // Full form: screen 0, time-out 30, next 050, form 0, track 2, track 1 only,
  // op code, amount, PIN, buffer B only, then extras, next 2 and three buffers.
  Table({{"100", "@I " + Fields({0, 30, 50, 0, 1, 2, 1, 1, 1, 1, 0, 51, 0, 66, 300, 65})}});
  std::vector<char> rec = FullRequestOf(100);
  CTransRequestMsg_DDC& ddc = CTransRequestMsg_DDC::GetInstance();
  auto text = [&rec](size_t at) { return std::string(&rec[at]); };
  EXPECT_EQ(text(21), ";1234=5678?");
  EXPECT_EQ(text(61), "") << "track 3 not asked";
  EXPECT_EQ(text(736), ";B5622012345678904^TEST/CARD^2512101?");
  EXPECT_EQ(text(168), "A  B    ");
  EXPECT_EQ(text(178), "00000000");
  EXPECT_EQ(Get(65), "00000000") << "the empty amount buffer is set";
  EXPECT_EQ(text(191), "0123456789:;<=>?");
  EXPECT_EQ(text(224), "BUFB");
  EXPECT_EQ(text(480), "") << "buffer C not asked";
  EXPECT_EQ(rec[19], '1');
  EXPECT_EQ(text(815), "") << "option o15 is 0: no last transaction block";
  int32_t count = 0;
  memcpy(&count, &rec[36137], 4);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(text(3241), "BUFB");
  int32_t id = 0;
  memcpy(&id, &rec[3241 + 1024], 4);
  EXPECT_EQ(id, 66);
  EXPECT_EQ(text(3241 + 1028), "ENTRY300");
  memcpy(&id, &rec[3241 + 2 * 1028 + 1024], 4);
  EXPECT_EQ(id, 65);
  int32_t reduced = 1;
  ddc.bIsReducedRecord(&reduced);
  EXPECT_EQ(reduced, 0);
  int32_t next2 = 0, timeout = 0, next = 0, screen = 0;
  ddc.vGetRequestParams(&next2, &timeout, &next, &screen);
  EXPECT_EQ(next2, 51);
  EXPECT_EQ(timeout, 30);
  EXPECT_EQ(next, 50);

  // A track 2 with its sentinels is sent as it stands.
  Set(89, ";1234=5678?");
  ddc.vBuildRequest();
  ddc.vCopyFullRecord(rec.data());
  EXPECT_EQ(text(21), ";1234=5678?");

  // An EMV card without a selected application sends no EMV data and no flag.
  OEMVHandler::GetInstance().vSetEmvCardFlag(1);
  OEMVHandler::GetInstance().m_iEmvMode = 3;
  ddc.vBuildRequest();
  ddc.vCopyFullRecord(rec.data());
  OEMVHandler::GetInstance().vSetEmvCardFlag(0);
  OEMVHandler::GetInstance().m_iEmvMode = 0;
  EXPECT_EQ(text(1359), "");
  EXPECT_EQ(rec[36214], 0);
}

TEST_F(DDCStates, ReducedRecordCarriesOnlyItsFields) {
  Set(89, "1234=5678");
  Set(66, "BUFB");
  Set(67, "BUFC");
  snprintf(g_oConfiguration.m_szLUNO, sizeof g_oConfiguration.m_szLUNO, "001");
  // Reduced form with 12 fields: buffer list field 4, last three 9-11.
  Table({{"100", "@I " + Fields({0, 30, 50, 1, 67, 0, 0, 0, 0, 7, 52, 8})}});
  CEnhanceStateProc::GetInstance().vSetStateNum(100);
  CEnhanceTransRequestStateaI& state = CEnhanceTransRequestStateaI::GetInstance();
  state.vLoad();
  EXPECT_EQ(state.m_iBufferCount, 1);
  EXPECT_EQ(state.m_iExtra1, 7);
  EXPECT_EQ(state.m_iNextState2, 52);
  EXPECT_EQ(state.m_iExtra2, 8);
  CTransRequestMsg_DDC& ddc = CTransRequestMsg_DDC::GetInstance();
  ddc.vBuildRequest();
  int32_t reduced = 0;
  ddc.bIsReducedRecord(&reduced);
  EXPECT_EQ(reduced, 1);
  std::vector<char> rec(sizeof(tDDCTransReqReduced));
  ddc.vCopyReducedRecord(rec.data());
  EXPECT_EQ(std::string(&rec[0]), "001") << "LUNO";
  EXPECT_EQ(rec[19], '1');
  EXPECT_EQ(std::string(&rec[367]), "BUFC");
  int32_t count = 0, id = 0;
  memcpy(&count, &rec[33263], 4);
  memcpy(&id, &rec[367 + 1024], 4);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(id, 67);
}

namespace {

// An enhanced reply record with the given entries and next state.
std::vector<char> Reply(int next, const std::vector<std::pair<char, std::string>>& entries) {
  std::vector<char> rec(CEnhanceTransReply::kRecordSize, 0);
  memcpy(&rec[5], &next, 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    rec[9 + 4097 * i] = entries[i].first;
    memcpy(&rec[10 + 4097 * i], entries[i].second.data(), entries[i].second.size());
  }
  return rec;
}

}  // namespace

TEST_F(DDCStates, EnhancedReplyRewritesFilesAndSetsBuffers) {
  fs::create_directories(root_ / "Vistel" / "script" / "000");
  Set(8898, "0");
  Set(210, "");
  Set(64, "PINBLOCK");
  Set(89, "");
  const std::string states = std::string("001A001002003004005006007008") + GS + "002J002000000000000000000000" + GS;
  const std::vector<char> rec = Reply(123, {{'5', states},
                                            {'6', "C01SCREEN TEXT"},
                                            {'8', "000" + std::string(40, '1')},
                                            {'9', std::string("210ABC") + GS + "064HACK" + GS + "089;999=1?"},
                                            {'5', "../ABC"},
                                            {'1', "0123"},
                                            {'4', "xxx005"},
                                            {'X', "ignored"}});
  CEnhanceTransReply& reply = CEnhanceTransReply::GetInstance();
  reply.vSetReplyData(rec.data(), static_cast<int>(rec.size()));
  EXPECT_EQ(reply.iParseFuncCmdMsg(), 9003);
  EXPECT_EQ(cfgtest::ReadFile(run_ / "ddcconfig" / "state" / "001.txt"), "A001002003004005006007008");
  EXPECT_EQ(cfgtest::ReadFile(run_ / "ddcconfig" / "state" / "002.txt"), "J002000000000000000000000");
  EXPECT_EQ(cfgtest::ReadFile(root_ / "Vistel" / "script" / "000" / "C01.txt"), "SCREEN TEXT");
  EXPECT_EQ(cfgtest::ReadFile(run_ / "ddcconfig" / "fit" / "000.txt"), std::string(40, '1'));
  EXPECT_FALSE(fs::exists(run_ / "ddcconfig" / "state" / "00A.txt.tmp"));
  EXPECT_FALSE(fs::exists(run_ / "ABC.txt")) << "a name outside [0-9A-Z@ ] builds no path";
  EXPECT_EQ(Get(210), "ABC");
  EXPECT_EQ(Get(64), "PINBLOCK") << "the PIN buffer is not loadable";
  EXPECT_EQ(Get(89), "") << "nor a track buffer";
  EXPECT_EQ(GetPrivateProfileIntA("CONFIGID", "configid", 0, g_oConfiguration.m_szZEPConfigPath), 123);
  EXPECT_EQ(GetPrivateProfileIntA("ReserverScrSetting", "MoreTimeScr", 0, g_oConfiguration.m_szZEPConfigPath), 5);
  EXPECT_EQ(GetPrivateProfileIntA("ReserverScrSetting", "offlineScr", -1, g_oConfiguration.m_szZEPConfigPath), -1);
  EXPECT_EQ(reply.bIsScriptUpdated(), 1);
  EXPECT_EQ(reply.iWriteFailures(), 0);
  EXPECT_EQ(OInService::GetInstance().iGetCurrentState(), 123);

  // A configuration id of three characters writes nothing; a FIT entry
  // longer than its record is refused; a failed write is counted.
  fs::remove_all(run_ / "ddcconfig" / "fit");
  std::ofstream(run_ / "ddcconfig" / "fit", std::ios::binary) << "a file where the folder belongs";
  const std::vector<char> second = Reply(7, {{'1', "999"}, {'8', "001" + std::string(320, '2')}, {'8', "002XYZ"}});
  reply.vSetReplyData(second.data(), static_cast<int>(second.size()));
  reply.iParseFuncCmdMsg();
  EXPECT_EQ(GetPrivateProfileIntA("CONFIGID", "configid", 0, g_oConfiguration.m_szZEPConfigPath), 123);
  EXPECT_EQ(reply.Groups(8).size(), 2u);
  EXPECT_EQ(reply.iWriteFailures(), 1) << "only the 002 write was tried, and it failed";
  EXPECT_EQ(OInService::GetInstance().iGetCurrentState(), 7);
}

// A download of files the terminal already holds leaves them as they are;
// any difference rewrites the file.
TEST_F(DDCStates, EnhancedReplyLeavesUnchangedFilesAlone) {
  const fs::path state = run_ / "ddcconfig" / "state" / "003.txt";
  CEnhanceTransReply& reply = CEnhanceTransReply::GetInstance();
  auto download = [&](const std::string& text) {
    const std::vector<char> rec = Reply(123, {{'5', "003" + text + GS}});
    reply.vSetReplyData(rec.data(), static_cast<int>(rec.size()));
    reply.iParseFuncCmdMsg();
    EXPECT_EQ(reply.bIsScriptUpdated(), 1) << text;
    EXPECT_EQ(cfgtest::ReadFile(state), text);
  };
  struct stat first {};
  download("A001002003004005006007008");
  ASSERT_EQ(stat(state.c_str(), &first), 0);
  struct stat now {};
  download("A001002003004005006007008");
  ASSERT_EQ(stat(state.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, first.st_ino) << "the same bytes: not written again";
  for (const char* text : {"A001002003004005006007009", "A00100200300400500600700", "A0010020030040050060070080"}) {
    download(text);
    ASSERT_EQ(stat(state.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, first.st_ino) << text << ": replaced";
    first = now;
  }
  EXPECT_EQ(reply.iWriteFailures(), 0);
}

TEST_F(DDCStates, GroupSplitting) {
  const std::string gs(1, GS);
  struct Case {
    std::string text;
    std::vector<std::string> keys;
  } cases[] = {
      {"001ABC", {"001"}},
      {"001A" + gs + "002B", {"001", "002"}},
      {"001A" + gs + "002B" + gs, {"001", "002"}},
      {"001A" + gs + "00", {"001"}},
      {"CI 101" + gs + "XX 5" + gs + "CI 102", {"CI ", "XX ", "CI "}},
      {"00", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys;
    for (const auto& g : CEnhanceTransReply::SplitGroups(c.text)) keys.push_back(g.key);
    EXPECT_EQ(keys, c.keys) << c.text;
  }
}

TEST_F(DDCStates, BufferValidationAgainstTheRuleSet) {
  const std::string rules =
      "<Root>"
      "<RuleSet ID=\"001\"/>"
      "<RuleSet ID=\"001\"><Rule Pattern=\"^[0-9]{4}$\"/></RuleSet>"
      "<RuleSet ID=\"abc\"><Rule Pattern=\".*\"/></RuleSet>"
      "<RuleSet ID=\"BAD\"><Rule Pattern=\"[\"/></RuleSet>"
      "<RuleSet ID=\"AMT\"><Rule Pattern=\"[1-9]\"/></RuleSet>"
      "</Root>";
  cfgtest::WriteFile(run_ / "RuleSet.xml", rules);
  struct Case {
    const char* set;
    int selector;
    const char* text;
    int expect;
  } cases[] = {
      {"001", 1, "1234", 11},   // the second set of the ID has the rule
      {"001", 1, "12345", 12},
      {"ABC", 1, "1234", 12},   // IDs are case-sensitive
      {"XYZ", 1, "1234", 12},   // no such set
      {"BAD", 1, "[", 12},      // the pattern does not compile
      {"AMT", 3, "000500", 11}, // a match anywhere in the amount
      {"AMT", 7, "5", 12},      // another selector: the empty text
  };
  for (const Case& c : cases) {
    Set(66, c.text);
    Set(65, c.text);
    EXPECT_EQ(Run(std::string("z") + Fields({9}) + c.set + Fields({c.selector, 11, 12})), c.expect)
        << c.set << " " << c.text;
  }
  fs::remove(run_ / "RuleSet.xml");
  Set(66, "1234");
  EXPECT_EQ(Run(std::string("z") + Fields({9}) + "001" + Fields({1, 11, 12})), 12) << "no rule file";
}

// The PIN and language selection state's pieces that need no PIN pad.
TEST_F(DDCStates, PinAndLanguageSelectionPieces) {
  CPinAndSetlanguage& m = CPinAndSetlanguage::GetInstance();
  struct OpCase {
    int code, positions;
    const char* before;
    const char* after;
  } ops[] = {{103, 234, "        ", "  A C   "}, {CStateManager::iStateNameToNum("X@Z"), 567, "        ", "     X Z"}};
  for (const OpCase& c : ops) {
    Set(8892, c.before);
    CPinAndSetlanguage::vSetOperationCode(c.code, c.positions);
    EXPECT_EQ(Get(8892), c.after) << c.code;
  }
  g_oConfiguration.m_iProtocol = 0;
  EXPECT_EQ(CPinAndSetlanguage::iSetLanguageBase(2), 2000);
  g_oConfiguration.m_iProtocol = 1;
  EXPECT_EQ(CPinAndSetlanguage::iSetLanguageBase(2), 2);

  // DDC: mask bit 7 makes F active with FDK1; the FDK extension state 200
  // names codes for slots 0 and 4 only.
  Table({{"100", "m" + Fields({10, 255, 20, 201, 200, 345, 0x81, 0})},
         {"200", "Z" + Fields({1, 255, 255, 255, 2, 255, 255, 255})},
         {"201", "Z" + Fields({30, 0, 31, 0, 32, 3, 0, 0x10})}});
  m.SetState(100);
  m.bResetEntryData();
  EXPECT_EQ(m.m_aiState[1], 20) << "the time-out next state takes the cancel one";
  m.SetPinCheckState();
  EXPECT_EQ(m.m_aiCheck[0], 30);
  m.SetValidStringByMask();
  EXPECT_STREQ(m.m_szValidFdks, "AF");
  EXPECT_NE(std::string(g_oConfiguration.m_szExtActiveFDKs).find("FDK1"), std::string::npos);
  // Default FDK mask bit 4 (slot 4, 'F'): code 002 at positions 3, 4, 5.
  Set(8892, "        ");
  EXPECT_EQ(m.bApplyDefaultFDK(), 1);
  EXPECT_EQ(Get(8892), "     B  ");
  m.m_aiCheck[7] = 0x0A;
  EXPECT_EQ(m.bApplyDefaultFDK(), 0) << "two bits: no default";
  g_oConfiguration.m_iExtPinKeysInUse = 0;

  // A missing PIN check state goes to the cancel next state; a state
  // number of no state to 0.
  Table({{"100", "m" + Fields({10, 21, 22, 255, 255, 0, 0, 0})}});
  OInService::GetInstance().vSetNextState(100);
  OInService::GetInstance().iProcessState();
  EXPECT_EQ(OInService::GetInstance().iGetCurrentState(), 22);
  m.vprocStateType42(255);
  EXPECT_EQ(OInService::GetInstance().iGetCurrentState(), 0);

  // Clear to cancel after three clears on an empty entry; a clear after a digit restarts.
  snprintf(g_oConfiguration.FDKtoClear, sizeof g_oConfiguration.FDKtoClear, "A");
  g_oConfiguration.CountForFDKClearToCancel = 3;
  m.m_iClearCount = 0;
  EXPECT_EQ(m.iCheckKey(0, 4, 'A'), 3);
  EXPECT_EQ(m.iCheckKey(0, 4, 'A'), 3);
  EXPECT_EQ(m.iCheckKey(2, 4, 'A'), 3);
  EXPECT_EQ(m.m_iClearCount, 0);
  EXPECT_EQ(m.iCheckKey(0, 4, 'A'), 3);
  EXPECT_EQ(m.iCheckKey(0, 4, 'A'), 3);
  EXPECT_EQ(m.iCheckKey(0, 4, 'A'), 1);
  EXPECT_EQ(m.iCheckKey(2, 4, '!'), 21);
  EXPECT_EQ(m.iCheckKey(0, 4, '!'), 0);
  g_oConfiguration.FDKtoClear[0] = 0;
  g_oConfiguration.CountForFDKClearToCancel = 0;

  const unsigned char block[8] = {0x1A, 0xF0, 0, 0, 0, 0, 0, 0};
  memcpy(m.m_acPinBlock, block, 8);
  m.vPinBlockToText();
  EXPECT_STREQ(m.m_acPinBlock, "1:?0000000000000");
}
