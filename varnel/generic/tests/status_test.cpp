// The all-devices update of the status file: neighbour refreshes in order,
// the card reader and cash handler keys, and the notes message by name.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/DeviceGlobals.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string Key(const char* section, const char* key) {
  char text[128] = {};
  GetPrivateProfileStringA(section, key, "<none>", text, sizeof(text), g_oConfiguration.m_szDevicePath);
  return text;
}

class StatusFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path run = atm_test::MakeScratchDir("statusfile");
    fs::create_directories(run / "VARNEL" / "HLXConfig");
    g_oConfiguration.vSetRunFolder((run / "VARNEL").string().c_str());
    g_oConfiguration.vSetConfigPaths();
  }
  void TearDown() override {
    delete g_pCDM;
    g_pCDM = nullptr;
    g_oConfiguration.m_iCashDispenser = 0;
    g_oGeneric.m_services = tHubServices{};
  }
};

TEST_F(StatusFile, AllDevicesRunTheNeighbourRefreshesInOrderWithTheirConditions) {
  std::vector<std::string> calls;
  tHubServices& s = g_oGeneric.m_services;
  s.refreshRFReader = [&] { calls.push_back("rf"); };
  s.refreshNightSafe = [&](char c) { calls.push_back(std::string("nightsafe ") + c); };
  s.refreshCashInDevice = [&] { calls.push_back("cashin-device"); };
  s.setChequeStatus = [&](char c, int n) { calls.push_back(std::string("cheque ") + c + std::to_string(n)); };
  s.setCashInStatus = [&] { calls.push_back("cashin-status"); };
  s.setCashInSupplyCounters = [&] { calls.push_back("cashin-counters"); };
  g_oConfiguration.m_iCashIn = 0;
  g_oConfiguration.m_iChequeType = 1;
  EXPECT_EQ(g_oGeneric.bUpdateDevFitnessToFile('x', '0', nullptr, nullptr, 1), 1);
  const std::vector<std::string> expected = {"rf", "nightsafe 0", "cheque U32", "cashin-status", "cashin-counters"};
  EXPECT_EQ(calls, expected) << "no cash-in feature: its device refresh is left out";
  g_oConfiguration.m_iChequeType = 0;
  // No device configured: the defaults.
  EXPECT_EQ(Key("CardReader", "ErrSeverity"), "0");
  EXPECT_EQ(Key("envelopedispenser", "DiagStatus"), "00010000");
}

TEST_F(StatusFile, CashHandlerWritesTheLogicalCassettesAndNotesByNameChecksTheName) {
  g_oConfiguration.m_iCashDispenser = 1;
  g_pCDM = new OCDM();
  g_oConfiguration.m_aDenomination[0].iDenomination = 100;
  EXPECT_EQ(g_oGeneric.bUpdateDevFitnessToFile('E', '1', nullptr, nullptr, 0), 1);
  const int cassettes = CLogicalCassetteMgr::GetInstance().iGetNoteCassetteCount();
  const size_t n = static_cast<size_t>(cassettes);
  // No logical cash box before the cash boxes are initialised.
  EXPECT_EQ(Key("CashHandler", "TransStatus"), "1" + std::string(2 * n, '0')) << "nothing dispensed";
  EXPECT_EQ(Key("CashHandler", "DoorStateCode"), "");
  EXPECT_EQ(Key("CashHandler", "SupplyStatus"), "1" + std::string(n, '0')) << "bins fine, no cassette";
  EXPECT_EQ(Key("HOPPER", "NotesRemained"), std::string(20, '0'));
  EXPECT_EQ(CLogicalCassetteMgr::GetInstance().iGetLogicalCassette("CASS1"), 0);
  EXPECT_EQ(g_oGeneric.iSendNotesMsg("NO-SUCH-UNIT", 10), 0) << "an unknown name sends nothing";
  tCashBox none[1] = {};
  EXPECT_EQ(g_oGeneric.iSendNotesMsg(none, 0), 1) << "an empty list gives 1";
}

}  // namespace
