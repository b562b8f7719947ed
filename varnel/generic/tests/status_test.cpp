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
#include "Hardware/OJournalDev.h"
#include "base/tests/trace_reader.h"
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
    // Deleting g_pCDM and clearing the flags, the journal pointer and the simulated paper and
    // fault leaves no device for the next test.
    delete g_pCDM;
    g_pCDM = nullptr;
    g_oConfiguration.m_iCashDispenser = 0;
    g_oConfiguration.m_iJournalPrinterType = 0;
    g_pJournalDev = nullptr;
    ptr_sim::SetJournalPaper(0);
    ptr_sim::SetJournalFault(0);
  }
};

TEST_F(StatusFile, AllDevicesRunTheNeighbourRefreshesInOrderWithTheirConditions) {
  g_oConfiguration.m_iCashIn = 0;
  g_oConfiguration.m_iChequeType = 1;
  g_oConfiguration.m_iNightSafe = 1;
  g_oConfiguration.m_iContactless = 1;
  trace_test::Mark trace;
  // The arguments 'x', '0' and the trailing 1 make this the all-devices update; it returns 1.
  EXPECT_EQ(g_oGeneric.bUpdateDevFitnessToFile('x', '0', nullptr, nullptr, 1), 1);
  const std::string lines = trace.Since();
  // Each find gives the first match, so the comparisons below check the order in which the three
  // refreshes first appear.
  const size_t rf = lines.find("CRFReader::vWriteStatusToIni ErrSeverity=0");
  const size_t night = lines.find("CNightSafeDeposit::vUpdateDevStatus NOT AVAILABLE");
  const size_t cheque = lines.find("CChequeImp::SetChequeStatus NOT AVAILABLE");
  ASSERT_NE(rf, std::string::npos);
  ASSERT_NE(night, std::string::npos);
  ASSERT_NE(cheque, std::string::npos);
  EXPECT_LT(rf, night);
  EXPECT_LT(night, cheque);
  // With m_iCashIn set to 0, neither the cash-in device refresh nor the cash-in status is traced.
  EXPECT_EQ(lines.find("CashDepositImp::RefreshDeviceStatus"), std::string::npos)
      << "no cash-in feature: its device refresh is left out";
  EXPECT_EQ(lines.find("OGeneric::vSetCashInStatus"), std::string::npos);
  // The flags are reset before the key checks, so later tests do not inherit cheque, night-safe or
  // contactless devices.
  g_oConfiguration.m_iChequeType = 0;
  g_oConfiguration.m_iNightSafe = 0;
  g_oConfiguration.m_iContactless = 0;
  // No device configured: the defaults.
  EXPECT_EQ(Key("CardReader", "ErrSeverity"), "0");
  EXPECT_EQ(Key("RFREADER", "ErrSeverity"), "0") << "no contactless reader object: no fault read";
  EXPECT_EQ(Key("envelopedispenser", "DiagStatus"), "00010000");
}

// The journal printer's paper state comes from its status through the
// journal printer adapter.
TEST_F(StatusFile, JournalPrinterPaperStateReachesTheStatusFile) {
  OJournalDev journal;
  g_pJournalDev = &journal;
  g_oConfiguration.m_iJournalPrinterType = 1;
  struct Case {
    int paper;
    const char* severity;
    const char* supply;
    const char* diag;
  } const cases[] = {{0, "0", "1111", "000"}, {1, "2", "2111", "0042000000"}, {2, "4", "3111", "0548000000"}};
  for (const Case& c : cases) {
    // Each failure is labelled with the paper state it came from.
    SCOPED_TRACE(c.paper);
    ptr_sim::SetJournalPaper(c.paper);
    EXPECT_EQ(g_oGeneric.bUpdateDevFitnessToFile('H', '0', nullptr, nullptr, 0), 1);
    EXPECT_EQ(Key("JournalPrinter", "ErrSeverity"), c.severity);
    EXPECT_EQ(Key("JournalPrinter", "SupplyStatus"), c.supply);
    EXPECT_EQ(Key("JournalPrinter", "DiagStatus"), c.diag);
  }
  // A printer that does not answer reports no paper state.
  ptr_sim::SetJournalPaper(1);
  // With fault -5, paper state 1 gives severity 4 and the supply digits of state 0.
  ptr_sim::SetJournalFault(-5);
  g_oGeneric.bUpdateDevFitnessToFile('H', '0', nullptr, nullptr, 0);
  EXPECT_EQ(Key("JournalPrinter", "ErrSeverity"), "4");
  EXPECT_EQ(Key("JournalPrinter", "SupplyStatus"), "1111");
}

TEST_F(StatusFile, CashHandlerWritesTheLogicalCassettesAndNotesByNameChecksTheName) {
  g_oConfiguration.m_iCashDispenser = 1;
  // TearDown deletes this dispenser object.
  g_pCDM = new OCDM();
  g_oConfiguration.m_aDenomination[0].iDenomination = 100;
  EXPECT_EQ(g_oGeneric.bUpdateDevFitnessToFile('E', '1', nullptr, nullptr, 0), 1);
  const int cassettes = CLogicalCassetteMgr::GetInstance().iGetNoteCassetteCount();
  // The number of cassettes sets the size of the expected strings: with 4 cassettes, TransStatus
  // is "1" followed by 8 zeros and SupplyStatus is "1" followed by 4 zeros.
  const size_t n = static_cast<size_t>(cassettes);
  // No logical cash box before the cash boxes are initialised.
  EXPECT_EQ(Key("CashHandler", "TransStatus"), "1" + std::string(2 * n, '0')) << "nothing dispensed";
  EXPECT_EQ(Key("CashHandler", "DoorStateCode"), "");
  EXPECT_EQ(Key("CashHandler", "SupplyStatus"), "1" + std::string(n, '0')) << "bins fine, no cassette";
  // The hopper's remaining notes are 20 zeros.
  EXPECT_EQ(Key("HOPPER", "NotesRemained"), std::string(20, '0'));
  EXPECT_EQ(CLogicalCassetteMgr::GetInstance().iGetLogicalCassette("CASS1"), 0);
  // A name that is not known gives 0, while an empty list of boxes gives 1.
  EXPECT_EQ(g_oGeneric.iSendNotesMsg("NO-SUCH-UNIT", 10), 0) << "an unknown name sends nothing";
  tCashBox none[1] = {};
  EXPECT_EQ(g_oGeneric.iSendNotesMsg(none, 0), 1) << "an empty list gives 1";
}

}  // namespace
