// The host's cash-unit table and the cash handler's MDS status built from it.
#include "cash/OHostDevInfo.h"
#include "trans/OTransTools.h"
#include "trans_fixture.h"

using namespace transtest;

namespace {

class HostCashUnits : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    snprintf(g_oConfiguration.m_szDevicePath, sizeof g_oConfiguration.m_szDevicePath, "%s/Device.ini", dir_.c_str());
    std::ofstream(dir_ + "/Device.ini") << "";
    saved_ = g_oHostDevInfo;
  }
  void TearDown() override {
    g_oHostDevInfo = saved_;
    TransTest::TearDown();
  }
  static void Put(int at, const char* id, uint16_t type, uint16_t state, const char* status) {
    tHostCashUnit& u = g_oHostDevInfo.m_aUnits[at];
    snprintf(u.szId, sizeof u.szId, "%s", id);
    u.usType = type;
    u.usState = state;
    snprintf(u.acStatus, sizeof u.acStatus, "%s", status);
  }
  OHostDevInfo saved_;
};

}  // namespace

// Only the counted records are searched, by the first six characters of the
// id; the hopper digit stands where [CDM] HopperPos says.
TEST_F(HostCashUnits, LookupIsBoundedByTheCountAndTheHopperDigitFollowsHopperPos) {
  EXPECT_EQ(g_oHostDevInfo.pFindCashUnit("CASS01"), nullptr) << "an empty table";
  EXPECT_EQ(g_oHostDevInfo.cGetCashUnitStatus("CASS01"), '0');
  Put(0, "CASS01", 3, 0, "A1x");
  Put(1, "CASS02", 3, 8, "B2y");
  Put(2, "CASS03", 3, 0, "C3z");
  g_oHostDevInfo.m_iCount = 2;
  struct Case {
    const char* id;
    const tHostCashUnit* unit;
  } cases[] = {
      {"CASS02", &g_oHostDevInfo.m_aUnits[1]},
      {"CASS01-EXTRA", &g_oHostDevInfo.m_aUnits[0]},
      {"CASS03", nullptr},  // past the count
      {"CASS0", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(g_oHostDevInfo.pFindCashUnit(c.id), c.unit) << (c.id ? c.id : "null");
  EXPECT_EQ(g_oHostDevInfo.cGetCashUnitStatus("CASS02"), '2');
  Common("[CDM]\nHopperPos=3\n");
  EXPECT_EQ(g_oHostDevInfo.cGetCashUnitStatus("CASS02"), 'y');
  Common("[CDM]\nHopperPos=40\n");
  EXPECT_EQ(g_oHostDevInfo.cGetCashUnitStatus("CASS02"), '0') << "no digit outside the status characters";
  g_oHostDevInfo.m_iCount = 1000;
  EXPECT_EQ(g_oHostDevInfo.pFindCashUnit("NONE"), nullptr) << "a count beyond the table is cut to it";
}

// The cash handler's MDS status is the text of the tools' own unit when the
// host's table holds it, else the empty supply text.
TEST_F(HostCashUnits, CashHandlerMdsStatusFromTheTable) {
  Zep("[HLXENPARAM]\nmisc15=1\n");
  OTransTools tools;
  tools.m_sCashUnitId = "CASS02";
  const uint16_t ok[4] = {0, 0, 0, 0};
  const std::string code = OTransTools::GetDeviceCode(4);
  EXPECT_EQ(tools.strGetMDSStatus(4, ok), code + ":00:00:00");
  Put(0, "CASS02", 3, 8, "B2");
  g_oHostDevInfo.m_iCount = 1;
  EXPECT_EQ(tools.strGetMDSStatus(4, ok), code + ":3F:31:38");
}
