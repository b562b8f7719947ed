// Device status texts and MDS codes of the status message tools.
#include "trans/OTransTools.h"
#include "trans_fixture.h"

using namespace transtest;

namespace {

class StatusTools : public TransTest {
 protected:
  // Points the device path at an empty Device.ini in the test folder, so statuses written by the
  // tools can be read back through Device().
  void SetUp() override {
    TransTest::SetUp();
    snprintf(g_oConfiguration.m_szDevicePath, sizeof g_oConfiguration.m_szDevicePath, "%s/Device.ini", dir_.c_str());
    std::ofstream(dir_ + "/Device.ini") << "";
  }
  std::string Device(const char* section, const char* key) {
    char value[256] = "";
    // With "" as the default, a key that was never written reads as an empty string.
    GetPrivateProfileStringA(section, key, "", value, sizeof value, g_oConfiguration.m_szDevicePath);
    return value;
  }
};

// Builds a cash unit whose id is "CASS" followed by the hopper character, so a unit has a
// non-empty id unless a test clears it.
tMdsCashUnit Unit(int type, int status, char hopper, char letter) {
  tMdsCashUnit u{};
  u.iType = type;
  u.iStatus = status;
  u.cHopper = hopper;
  u.cLetter = letter;
  snprintf(u.szId, sizeof u.szId, "CASS%c", hopper);
  return u;
}

}  // namespace

TEST_F(StatusTools, UnsolicitedTexts) {
  OTransTools tools;
  struct Case {
    int id;
    uint16_t fault, supply;
    const char* text;
  } cases[] = {
      {1, 0, 0, "80"},     {1, 6, 0, "80"},     {1, 2, 0, "82"},     {2, 3, 0, "010000"}, {2, 0, 2, "010080"},
      {2, 0, 1, "810020"}, {2, 0, 4, "800000"}, {3, 3, 0, "020000"}, {3, 0, 2, "022000"}, {3, 0, 1, "828000"},
      {3, 0, 0, "800000"}, {6, 1, 0, "02"},     {6, 0, 0, "00"},     {14, 0, 0, "60"},    {4, 0, 0, ""},
      {9, 0, 0, ""},
  };
  for (const auto& c : cases) {
    // Only word 0 (fault) and word 2 (supply) of the four status words are set. Device ids 4 and 9
    // give no text.
    const uint16_t status[4] = {c.fault, 0, c.supply, 0};
    EXPECT_EQ(tools.sUnsolicitedText(c.id, status), c.text) << c.id << "/" << c.fault << "/" << c.supply;
  }
  // Of the three bits set, only bit 12 changes the text, which reads "0004". As the message says,
  // bits 8 and 9 of an element and elements past the end change nothing.
  tStatusBits bits(2);
  bits.vSet(28);
  bits.vSet(19);
  bits.vSet(12);
  EXPECT_EQ(bits.sText(), "0004") << "bits 8 and 9 of an element and elements past the end change nothing";

  const uint16_t journalLow[4] = {0, 0, 1, 0};
  // The unsolicited status is written to the JOURNALPRINTER section. MDSStatus is written only
  // while misc15 is on, so here it stays empty.
  tools.vSetUnsolicitedStatus(2, journalLow);
  EXPECT_EQ(Device("JOURNALPRINTER", "unsolicitedstatus"), "810020");
  EXPECT_EQ(Device("JOURNALPRINTER", "MDSStatus"), "") << "misc15 off";
}

TEST_F(StatusTools, MdsStatusAndCashUnitTexts) {
  OTransTools tools;
  // misc15 is 0 by default, and then strGetMDSStatus gives "" even for a null status. After
  // misc15=1 is set, codes are produced and also written to the device's section, such as
  // CARDREADER.
  EXPECT_EQ(OTransTools::iGetMiscParam(15), 0);
  EXPECT_EQ(tools.strGetMDSStatus(6, nullptr), "");
  Zep("[HLXENPARAM]\nmisc15=1\n");
  const uint16_t ok[4] = {0, 0, 0, 0}, fault3[4] = {3, 0, 0, 0}, fault2[4] = {2, 0, 0, 0}, supply3[4] = {0, 0, 3, 0};
  EXPECT_EQ(tools.strGetMDSStatus(6, ok), "EP01:00:00:00");
  EXPECT_EQ(tools.strGetMDSStatus(3, fault3), "PR01:39:40:01");
  EXPECT_EQ(tools.strGetMDSStatus(1, fault2), "CR01:38:nn:nn");
  EXPECT_EQ(tools.strGetMDSStatus(1, supply3), "CR01:3E:44:40");
  EXPECT_EQ(Device("CARDREADER", "MDSStatus"), "CR01:3E:44:40");
  EXPECT_EQ(tools.strGetMDSStatus(9, ok), "");
  EXPECT_EQ(OTransTools::GetSectionName(9), "");
  EXPECT_EQ(OTransTools::GetDeviceCode(14), "000MNT");

  struct Case {
    tMdsCashUnit unit;
    const char* mds;
    int code;
  } cases[] = {
      {Unit(3, 3, '2', 'B'), ":2D:02:00", 0},
      {Unit(3, 8, '2', 'B'), ":3F:31:38", 185},
      {Unit(3, 5, '3', 'C'), ":3F:31:37", 195},
      {Unit(2, 1, '1', 'A'), ":3D:37:38", 782},
      {Unit(12, 4, '9', 'Z'), ":3D:0m:0n", 999},
      {Unit(3, 0, '1', 'A'), ":00:00:00", 0},
  };
  for (const auto& c : cases) {
    // Each cash unit's type and status give both an MDS suffix and a numeric code. A unit with
    // status 0 gives zeros for both.
    EXPECT_EQ(OTransTools::sCashUnitMDS(c.unit), c.mds) << c.mds;
    EXPECT_EQ(OTransTools::iCashUnitCode(c.unit), c.code) << c.mds;
  }
}

TEST_F(StatusTools, SolicitedStatusOfTheCashHandler) {
  OTransTools tools;
  const uint16_t ok[4] = {0, 0, 0, 0}, fault[4] = {1, 0, 0, 0};
  std::vector<tMdsCashUnit> units = {Unit(3, 0, '1', 'A'), Unit(3, 3, '2', 'B'), Unit(12, 6, '3', 'C'),
                                     Unit(2, 0, '4', 'D')};
  const std::string text = tools.sSolicitedText(ok, units);
  // 40 characters: a 4-character header and then one 9-character entry for each of the four units.
  EXPECT_EQ(text.size(), 40u);
  EXPECT_EQ(text, "0004" "1A0000000" "2b0000000" "3@0000000" "4@0000000");
  EXPECT_EQ(tools.sSolicitedText(fault, {}).substr(0, 4), "0903");
  // Clearing the id and setting status 8 on the first unit changes the header from "0004" to
  // "0175".
  units[0].szId[0] = '\0';  // the tools' own (empty) cash-unit id
  units[0].iStatus = 8;
  EXPECT_EQ(tools.sSolicitedText(ok, units).substr(0, 4), "0175");
  tools.vSetSolictedStatus(4, ok);
  // The solicited text for device 4 is written to the CASHHANDLER section with the same
  // 40-character length.
  EXPECT_EQ(Device("CASHHANDLER", "solicitedstatus").size(), 40u);
}
