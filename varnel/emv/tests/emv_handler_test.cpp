// The EMV kernel owner's host data fields, the chip card information and
// the EMV file names.
#include "emv/OEMVHandler.h"
#include "trans/tests/trans_fixture.h"

using namespace transtest;

namespace {

// Initializes the EMV handler in a temporary run folder and keeps its conversion interface, which
// the tests fill with TLV data; TearDown clears the card flag, EMV mode and protocol that the
// tests set.
class EmvHandler : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    g_oConfiguration.vSetRunFolder(dir_.c_str());
    ASSERT_EQ(1, OEMVHandler::GetInstance().Initialize());
    kernel_ = OEMVHandler::GetInstance().pGetConvertIntf();
  }
  void TearDown() override {
    OEMVHandler::GetInstance().vSetEmvCardFlag(0);
    OEMVHandler::GetInstance().m_iEmvMode = 0;
    g_oConfiguration.m_iProtocol = 0;
    TransTest::TearDown();
  }
  OEMVConvertIntf* kernel_ = nullptr;
};

}  // namespace

TEST_F(EmvHandler, TagDataTrimmingAndTheMissingCdol1Tags) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  // TLV in hex: 9F02 with 6 bytes, 9C with 1 byte, and 8C (CDOL1) of 6 bytes listing 9F02 and
  // 9F03, each of length 6.
  const std::string data = "9F0206000000012000" "9C0101" "8C069F02069F0306";
  ASSERT_EQ(0, kernel_->iSetTLV(data.c_str(), static_cast<int>(data.size())));
  struct Case {
    const char* common;
    const char* list;
    const char* field;
  } cases[] = {
      {"", "9F029C9F53", "9F02060000000120009C0101"},
      {"[CUSTOMIZE]\nTrimTagWithZeroLen=0\n", "9F029F53", "9F020600000001200" "09F5300"},
      {"", "8C9F02", "8C069F02069F03069F0206000000012000"},
  };
  // In the first case 9F53 has no data and is dropped; TrimTagWithZeroLen=0 keeps it as 9F5300; in
  // the third case 8C comes out whole, followed by 9F02.
  for (const auto& c : cases) {
    Common(c.common);
    std::string out;
    EXPECT_EQ(1, emv.iBuildTagData(c.list, &out, true)) << c.list;
    EXPECT_EQ(out, c.field) << c.list;
  }
  // 8C lists 9F02 and 9F03, but the list 8C9F02 carries only 9F02, which leaves 9F03.
  EXPECT_STREQ(emv.m_szCdol1ExtraTags, "9F03") << "the CDOL1 tag the list does not carry";
  std::string out;
  // A null tag list returns 0.
  EXPECT_EQ(0, emv.iBuildTagData(nullptr, &out, false));
  char field[64] = "x";
  // Returns 1 and empties the field when no application is selected.
  EXPECT_EQ(1, emv.iGetTransReqObjTags(field, sizeof field)) << "no application selected";
  EXPECT_STREQ(field, "");
}

TEST_F(EmvHandler, ChipCardInformationRefusals) {
  OEMVProcFunc* process = OEMVProcFunc::oGetInstance();
  OEMVHandler& emv = OEMVHandler::GetInstance();
  emv.vSetEmvCardFlag(1);
  // Source 1000 is refused; the calls below use 3000.
  EXPECT_EQ(1, process->iGetCardInfo(1000, 1)) << "not the chip source";
  // 30 digits before the separator exceed the card number field, so the card is refused and the
  // refusal traced.
  Buffers().vSetBufferStr(89, (std::string(30, '4') + "=3012").c_str());
  const size_t before = TraceText().size();
  EXPECT_EQ(1, process->iGetCardInfo(3000, 0));
  EXPECT_NE(TraceText().substr(before).find("CARD NUMBER LONGER THAN ITS FIELD, REFUSED."), std::string::npos);
  // No FIT entry matches: the PIN lengths of an unknown card.
  Buffers().vSetBufferStr(89, "4761739001010010=3012201");
  EXPECT_EQ(1, process->iGetCardInfo(3000, 0));
  // With no FIT entry, buffers 8904 and 8905 take the PIN lengths 12 and 4.
  EXPECT_EQ(Buffer(8904), "12");
  EXPECT_EQ(Buffer(8905), "4");
  emv.vSetEmvCardFlag(0);
  EXPECT_EQ(1, process->iGetCardInfo(3000, 0)) << "no EMV transaction";
}

TEST_F(EmvHandler, FileNamesByModeAndDialect) {
  struct Case {
    int mode, protocol;
    const char* app;
    const char* lang;
  } cases[] = {
      {0, 0, "\\hlxconfig\\emvcfg\\AppId_N.ini", "HLXConfig\\EmvCfg\\Lang.ini"},
      {0, 1, "\\hlxconfig\\emvcfg\\AppId_N.ini", "DDCConfig\\EmvCfg\\Lang.ini"},
      {1, 0, "\\hlxconfig\\emvcfg\\AppId_W.ini", "HLXConfig\\EmvCfg\\Lang.ini"},
      {2, 1, "\\ddcconfig\\emvcfg\\AppId_W.ini", "DDCConfig\\EmvCfg\\Lang.ini"},
      {3, 1, "\\ddcconfig\\emvcfg\\AppId_D.ini", "DDCConfig\\EmvCfg\\Lang.ini"},
  };
  for (const auto& c : cases) {
    OEMVHandler::GetInstance().m_iEmvMode = c.mode;
    g_oConfiguration.m_iProtocol = c.protocol;
    EXPECT_EQ(OEMVProcFunc::strGetAppIdFile(), c.app) << c.mode;
    EXPECT_EQ(OEMVProcFunc::strGetLangFile(), c.lang) << c.mode;
    // The version file shares the language file's first 9 characters, the HLXConfig or DDCConfig
    // folder.
    EXPECT_EQ(OEMVProcFunc::strGetAppVersionFile().substr(0, 9), std::string(c.lang).substr(0, 9));
  }
}
