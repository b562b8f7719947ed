// The in-service services other modes and modules call: the device checks
// with the cheque device and the module error mark, the chip mark, the PIN
// text's life time.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/OConfiguration.h"
#include "base/tests/config_fixture.h"
#include "base/tests/trace_text.h"
#include "states/OInService.h"
#include "states/OMagneticCard.h"
#include "states/OPIN.h"
#include "trans/OTransaction.h"

namespace {

class InServiceServices : public ::testing::Test {
 protected:
  void SetUp() override {
    cfgtest::EnsureStore();
    g_oConfiguration.m_iCardReaderType = 0;
    g_oConfiguration.m_iChequeType = 0;
    g_iDeviceCheckError = 0;
  }
  void TearDown() override {
    g_oConfiguration.m_iChequeType = 0;
    g_iDeviceCheckError = 0;
  }
  static size_t CountIn(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};

}  // namespace

TEST_F(InServiceServices, ChequeDeviceAndModuleErrorMarkFailTheDeviceChecks) {
  OInService& s = OInService::GetInstance();
  const size_t before = CountIn(TraceText(), "One or more Devices Error!!!");
  EXPECT_EQ(s.iCheckDevices("Dq"), 0) << "no cheque device: nothing to check";

  // A module check that found an error is reported once, then cleared.
  g_iDeviceCheckError = 1;
  EXPECT_EQ(s.iCheckDevices("Dq"), 1);
  EXPECT_EQ(g_iDeviceCheckError, 0);
  EXPECT_EQ(s.iCheckDevices("Dq"), 0);

  // A configured cheque device whose module is missing is not usable.
  g_oConfiguration.m_iChequeType = 1;
  EXPECT_EQ(s.iCheckDevice('q'), 1);
  EXPECT_EQ(s.iCheckDevices("q"), 1);
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("INSERVICE: CHECK DEVICE 'q'"), std::string::npos);
  EXPECT_NE(trace.find("CChequeImp::iCheckCHK NOT AVAILABLE"), std::string::npos);
  EXPECT_EQ(CountIn(trace, "One or more Devices Error!!!") - before, 2u);
}

TEST_F(InServiceServices, ChipMarkAndPinTextFollowTheCard) {
  OMagneticCard& card = OMagneticCard::GetInstance();
  card.vSetChipCard(true);
  EXPECT_TRUE(OInService::GetInstance().bIsICCard(1));
  card.vSetChipCard(false);
  EXPECT_FALSE(OInService::GetInstance().bIsICCard(1));

  OPIN& pin = OPIN::GetInstance();
  pin.vSetPinText(std::string(300, '*').c_str());
  EXPECT_EQ(std::string(pin.pszGetPinText()), std::string(255, '*')) << "kept within its buffer";
  pin.vSetPinText(nullptr);
  EXPECT_STREQ(pin.pszGetPinText(), "");
  pin.vSetPinText("****");
  g_oTransaction.vClearVar();
  EXPECT_STREQ(pin.pszGetPinText(), "") << "the transaction clean-up wipes it";
}
