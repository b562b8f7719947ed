// Power-up mode, the device resets and the diagnosis report in this
// process, over simulated devices.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OPowerUp.h"
#include "deposit/CashDepositImp.h"
#include "base/tests/trace_reader.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "generic/tests/recording_window.h"
#include "sim/cash_in.h"
#include "sim/devices.h"
#include "test_support.h"

namespace {

// A card reader that does not answer its status read and a coin dispenser
// with a fault; nothing else configured.
struct PowerUpFixture : ::testing::Test {
  void SetUp() override {
    vCreateAppEvents();
    saved = g_oConfiguration.m_iCardReaderType;
    savedCoin = g_oConfiguration.m_iCoinDispenser;
    memcpy(savedResult, g_oConfiguration.m_aszDovraPath[13], sizeof savedResult);
    snprintf(g_oConfiguration.m_aszDovraPath[13], sizeof savedResult, "%s", "c:\\kibdevicecmdresult.ini");
    g_oConfiguration.m_iCardReaderType = 1;
    g_oConfiguration.m_iCoinDispenser = 1;
    g_pCardReader = new CCardReader();
    g_pCoinCDM = new ICDM();
    sim::Devices::Instance().SetFault("ICDM", -14);
  }
  void TearDown() override {
    sim::Devices::Instance().Reset();
    delete g_pCoinCDM;
    g_pCoinCDM = nullptr;
    delete g_pCardReader;
    g_pCardReader = nullptr;
    g_oConfiguration.m_iCardReaderType = saved;
    g_oConfiguration.m_iCoinDispenser = savedCoin;
    memcpy(g_oConfiguration.m_aszDovraPath[13], savedResult, sizeof savedResult);
    vCloseAppEvents();
  }
  static std::string Drive(const std::string& name) { return atm_test::RuntimeDir() + "/drive_c/" + name; }
  int saved = 0;
  int savedCoin = 0;
  char savedResult[1024];
};

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace

TEST_F(PowerUpFixture, DiagnosisNamesTheFailedDevicesInOrderAndResetsRecordEachDevice) {
  EXPECT_EQ(OPowerUp::GetInstance().iDiagnoseDevices(), 0);
  const std::string report = atm_test::ReadWhole(Drive("kibapi/kibdiagnoseresult.ini"));
  EXPECT_NE(report.find("status=1"), std::string::npos) << report;
  const size_t idc = report.find("Description=[IDC]:LogicErrorCode:");
  const size_t coin = report.find("||[COIN]:LogicErrorCode:-14,PhysicalErrorCode:");
  EXPECT_NE(idc, std::string::npos) << report;
  EXPECT_NE(coin, std::string::npos) << report;
  EXPECT_LT(idc, coin);
  EXPECT_EQ(report.find("[CDM]"), std::string::npos) << "an unconfigured device counts as good";

  EXPECT_EQ(OPowerUp::GetInstance().iResetDevices(), 0);
  const std::string result = atm_test::ReadWhole(Drive("kibdevicecmdresult.ini"));
  for (const char* line : {"IDC=0", "TTU=1", "SIU=1", "JRTR=1", "RPTR=1", "PIN=1", "CIM=1", "CDM=1", "COIN=0",
                           "BARCODE=1"})
    EXPECT_NE(result.find(line), std::string::npos) << line << "\n" << result;

  sim::Devices::Instance().Reset();
  delete g_pCardReader;
  g_pCardReader = nullptr;
  OPowerUp::GetInstance().iDiagnoseDevices();
  const std::string good = atm_test::ReadWhole(Drive("kibapi/kibdiagnoseresult.ini"));
  EXPECT_NE(good.find("status=0"), std::string::npos) << good;
  EXPECT_NE(good.find("Description="), std::string::npos) << good;
  EXPECT_EQ(good.find("[IDC]"), std::string::npos) << good;
}

// The devices are initialised on the first entry only; every entry tells the
// host link the application folder and goes off-line.
TEST_F(PowerUpFixture, SecondEntryKeepsTheDevicesAndSendsTheFolderAgain) {
  RecordingWindow hlx("Protocol Window");
  OPowerUp& powerUp = OPowerUp::GetInstance();
  powerUp.vSetDevicesInitialised(false);
  const size_t from = sim::Devices::Instance().Log().size();
  trace_test::Mark trace;
  EXPECT_EQ(powerUp.iDoPowerUp(), MODE_OFFLINE);
  // Without a rear screen its initialisation does nothing.
  const std::string lines = trace.Since();
  EXPECT_NE(lines.find("End ODScreen::oGetInstance()->dwInit"), std::string::npos);
  EXPECT_EQ(lines.find("Screen::dwInit NOT AVAILABLE"), std::string::npos);
  std::vector<std::string> log = sim::Devices::Instance().Log();
  log.erase(log.begin(), log.begin() + static_cast<long>(from));
  EXPECT_EQ(Count(log, "ICDM OpenDevice FAIL"), 1u) << "the coin dispenser is opened";
  EXPECT_TRUE(powerUp.bIsDevicesInitialised());

  EXPECT_EQ(powerUp.iDoPowerUp(), MODE_OFFLINE);
  std::vector<std::string> again = sim::Devices::Instance().Log();
  EXPECT_EQ(again.size(), from + log.size()) << "no device call on the second entry";

  std::vector<ULONG_PTR> codes;
  for (const RecordingWindow::Got& got : RecordingWindow::Received()) codes.push_back(got.code);
  EXPECT_EQ(codes, (std::vector<ULONG_PTR>{6, 6}));
}

// The device initialisation initialises the cash boxes through the cash-box
// model and reports what it did: no "Cash boxes initialized." when the
// model could not.
TEST_F(PowerUpFixture, CashBoxesAreInitialisedThroughTheCashBoxModel) {
  trace_test::Mark trace;
  OPowerUp::GetInstance().iInitDevices();
  const std::string lines = trace.Since();
  // No dispenser in this fixture: the model initialises nothing.
  EXPECT_EQ(lines.find("Cash boxes initialized."), std::string::npos);
  EXPECT_NE(lines.find("Devices initialization finished."), std::string::npos);
}

namespace {

// A cash-in module and a dispenser; the module's escrow as the case gives.
struct PowerUpCashInFixture : PowerUpFixture {
  void SetUp() override {
    PowerUpFixture::SetUp();
    savedCashIn = g_oConfiguration.m_iCashIn;
    g_oConfiguration.m_iCashIn = 1;
    g_pCIM = new ICIM();
    g_pCDM = new OCDM();
    CashDepositImp::SetInstance(new CashDepositImp());
  }
  void TearDown() override {
    delete CashDepositImp::GetInstance();
    CashDepositImp::SetInstance(nullptr);
    delete g_pCDM;
    g_pCDM = nullptr;
    delete g_pCIM;
    g_pCIM = nullptr;
    sim::CashInModule::Instance().Reset();
    g_oConfiguration.m_iCashIn = savedCashIn;
    PowerUpFixture::TearDown();
  }
  int savedCashIn = 0;
};

}  // namespace

// Notes still in the cash-in module after it opened are looked at twice and
// then retracted through the facade. The retract is not built, so the
// dispenser's retract-at-power-up flag stays clear.
TEST_F(PowerUpCashInFixture, NotesLeftInTheCashInModuleAreRetractedAfterASecondLook) {
  sim::CashInModule::Instance().SetEscrow(3);
  const size_t from = sim::Devices::Instance().Log().size();
  trace_test::Mark trace;
  OPowerUp::GetInstance().iInitDevices();
  std::vector<std::string> log = sim::Devices::Instance().Log();
  log.erase(log.begin(), log.begin() + static_cast<long>(from));
  EXPECT_EQ(Count(log, "ICIM GetStatus"), 2u);
  const std::string lines = trace.Since();
  EXPECT_NE(lines.find("CashDepositImp::Retract NOT AVAILABLE"), std::string::npos) << lines;
  EXPECT_EQ(CashDepositImp::GetInstance()->GetDeviceErrorText(), "POWERUP INIT CASH DEPOSIT\n");
  EXPECT_FALSE(g_pCDM->bRetractedAtPowerUp());
}
