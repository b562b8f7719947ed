// A DDC chip card over the simulated card reader and chip: SC 99 powers the
// chip, SC 97 selects and loads its application through the kernel, and the
// @I request then carries the selected application's data with its flag.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "base/tests/config_fixture.h"
#include "emv/OEMVHandler.h"
#include "generic/tests/sim_card_reader.h"
#include "sim/emv_card.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "states/OMagneticCard.h"
#include "states/tests/ddc_state_text.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const char* kCardFile = ATM_SOURCE_DIR "/platform/sim/cards/emv_test_card.ini";
constexpr size_t kEmvData = 1359;     // the request's EMV data field
constexpr size_t kEmvFlag = 36214;    // its flag

class DdcChip : public ::testing::Test {
 protected:
  void SetUp() override {
    cfgtest::EnsureStore();
    run_ = atm_test::MakeScratchDir("ddcchip");
    char old[1024] = {};
    GetCurrentDirectoryA(sizeof old, old);
    oldDir_ = old;
    ASSERT_TRUE(SetCurrentDirectoryA(run_.c_str()));
    fs::create_directories(run_ / "ddcconfig" / "state");
    fs::create_directories(run_ / "ddcconfig" / "emvcfg");
    fs::create_directories(run_ / "hlxconfig" / "emvcfg");
    fs::create_directories(run_ / "DDCConfig");
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    g_oConfiguration.m_iProtocol = 1;
    g_oConfiguration.vSetConfigPaths();
    std::ofstream(run_ / "DDCConfig" / "ZEPConfig.ini") << "[Transaction]\r\nEMVMODE=3\r\n";
    std::ofstream(run_ / "ddcconfig" / "emvcfg" / "AppId_D.ini")
        << "[00]\r\nAID_Primary=A0000000031010\r\nAppVerHi_Primary=008C\r\n"
        << "Data_TransReq=9F02845A9F1A5F2A\r\n";
    std::ofstream(run_ / "hlxconfig" / "emvcfg" / "Term.ini") << "[01]\r\nData=77099F1A0208409F350114\r\n";
    std::ofstream(run_ / "hlxconfig" / "emvcfg" / "Currency.ini") << "[01]\r\nData=77095F2A0208405F360102\r\n";
    ASSERT_TRUE(reader_.Install(run_.string()));
    g_oConfiguration.m_aiHostOption[39] = 1;
    g_oConfiguration.m_aiHostOption[15] = 0;
    OEMVHandler& emv = OEMVHandler::GetInstance();
    emv.vResetTransaction();
    emv.vSetEmvCardFlag(0);
    emv.vSetChipActiveFlag(0);
    emv.iLoadContactlessConfig();  // the EMV mode, as at start
    ASSERT_EQ(1, emv.Initialize());
  }
  void TearDown() override {
    if (g_pCardReader) {
      tDevReturn ret[DEV_RETURN_COUNT];
      reader_.Device()->iReturn(ret);
      reader_.slot.TakeCard();
      reader_.Remove();
    }
    OEMVHandler& emv = OEMVHandler::GetInstance();
    emv.vSetEmvCardFlag(0);
    emv.vSetChipActiveFlag(0);
    emv.vResetTransaction();
    emv.m_iEmvMode = 0;
    OMagneticCard::GetInstance().vSetChipCard(false);
    g_oConfiguration.m_aiHostOption[39] = 0;
    g_oConfiguration.m_iProtocol = 0;
    SetCurrentDirectoryA(oldDir_.c_str());
  }
  // The chip card read at the idle state: its tracks and its chip mark.
  void InsertChipCard() {
    std::string error;
    auto chip = sim::EmvCard::Load(kCardFile, &error);
    ASSERT_TRUE(chip) << error;
    sim::Card card;
    card.track2 = chip->Track2();
    card.hasChip = true;
    card.atr = chip->Atr();
    card.emv = chip;
    ASSERT_TRUE(reader_.Intake(card));
    tDevReturn ret[DEV_RETURN_COUNT];
    OMagneticCard::GetInstance().vSetChipCard(false);
    OMagneticCard::GetInstance().iReadCardMessage(0, 0, ret);
  }
  void Table(const std::string& text) {
    std::ofstream(run_ / "ddcconfig" / "state" / "100.txt", std::ios::binary) << text;
    CStateManager::GetInstance().iReloadStateTables(1);
  }
  int Run(const std::string& text) {
    Table(text);
    OInService::GetInstance().vSetNextState(100);
    OInService::GetInstance().iProcessState();
    return OInService::GetInstance().iGetCurrentState();
  }
  // The full request record of an @I state.
  std::vector<char> Request() {
    Table("@I " + Fields({0, 30, 50, 0, 1, 2, 1, 1, 1, 1, 0, 51, 0, 66, 300, 65}));
    return FullRequestOf(100);
  }
  fs::path run_;
  std::string oldDir_;
  simreader::Reader reader_;
};

}  // namespace

TEST_F(DdcChip, TheRequestCarriesTheSelectedApplicationsDataAfterPowerUpAndSelection) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  ASSERT_EQ(emv.iGetEmvMode(), 3) << "the DDC EMV mode from the DDC settings";
  InsertChipCard();
  ASSERT_TRUE(OMagneticCard::GetInstance().bIsChipCard(1)) << "service code 201 marks the chip";

  // Before the chip is powered no application is selected: no data, no flag.
  std::vector<char> rec = Request();
  EXPECT_EQ(std::string(&rec[kEmvData]), "");
  EXPECT_EQ(rec[kEmvFlag], 0);

  EXPECT_EQ(Run("SC " + Fields({0, 99, 2, 3, 4, 5})), 2) << "the chip powers up";
  EXPECT_TRUE(emv.bIsChipActive());
  EXPECT_EQ(emv.iGetEmvCardFlag(), 1);
  EXPECT_EQ(Run("SC " + Fields({0, 97, 2, 3, 4})), 2) << "the application is selected and loaded";

  rec = Request();
  const std::string data(&rec[kEmvData]);
  EXPECT_EQ(rec[kEmvFlag], 50);
  // The DDC data field: "9077", the selected AID with its length, the entry
  // count, then tag and value per entry: the zero amount of the selection,
  // the selected application, the card number from the chip, the terminal's
  // country and currency among them.
  EXPECT_EQ(data.rfind("907714A0000000031010", 0), 0u) << data;
  for (const char* entry : {"\x1F" "9F02\x1F" "000000000000\x1F", "\x1F" "84\x1F" "A0000000031010\x1F",
                            "\x1F" "5A\x1F" "4761739001010010\x1F", "\x1F" "9F1A\x1F" "0840\x1F",
                            "\x1F" "5F2A\x1F" "0840\x1F"})
    EXPECT_NE(data.find(entry), std::string::npos) << entry << " in " << data;

  // Another EMV mode sends no EMV data for the same card.
  emv.m_iEmvMode = 0;
  rec = Request();
  EXPECT_EQ(std::string(&rec[kEmvData]), "");
  EXPECT_EQ(rec[kEmvFlag], 0);
}
