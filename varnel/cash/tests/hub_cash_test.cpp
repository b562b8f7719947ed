// The hub's dispenser duties: the bin check, the device summary, the
// CASHINSTATUS section and closing the shutter.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cash_fixture.h"

namespace {

using cashtest::Cas;

// CAS1 holds 50 notes and CAS2 none. Dispense asks for a notes of type 1 and calls the adapter
// only if the mix succeeds.
class HubCash : public cashtest::CashTerminal {
 protected:
  void SetUp() override {
    CashTerminal::SetUp();
    Load({Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 0)});
  }
  bool Dispense(int32_t a) {
    int32_t requested[8] = {a};
    return OCashBox::GetInstance().iAllotDispenseNotes(requested) == 0 &&
           g_pCDM->iDispense(OCashBox::GetInstance().pGetDispenseAllot());
  }
};

// Three retracted notes against a limit of 3 make the check return 4 and set m_iBinFull. A limit
// of -1 disables that check. The two rejected notes then meet the reject limit of 2. That bin
// gives 4 under protocol 0 and 5 under protocol 1.
TEST_F(HubCash, BinCheckAgainstTheAdaptersLimits) {
  EXPECT_EQ(g_oGeneric.iCheckDispenserBins(), 1);
  EXPECT_EQ(g_pCDM->m_iBinFull, 0);
  ASSERT_TRUE(Dispense(3));
  ASSERT_TRUE(g_pCDM->bDeliver());
  ASSERT_TRUE(g_pCDM->bRetract(0, nullptr, nullptr, nullptr, nullptr));
  g_pCDM->m_iMaxRetractNum = 3;
  EXPECT_EQ(g_oGeneric.iCheckDispenserBins(), 4) << "the retract bin reached its limit";
  EXPECT_EQ(g_pCDM->m_iBinFull, 1);
  g_pCDM->m_iMaxRetractNum = -1;
  EXPECT_EQ(g_oGeneric.iCheckDispenserBins(), 1) << "-1: no limit";
  ASSERT_TRUE(Dispense(2));
  int rejected = 0;
  ASSERT_TRUE(g_pCDM->bReject(&rejected));
  g_pCDM->m_iMaxRejectNum = 2;
  EXPECT_EQ(g_oGeneric.iCheckDispenserBins(), 4) << "HLX: the reject bin gives 4";
  g_oConfiguration.m_iProtocol = 1;
  EXPECT_EQ(g_oGeneric.iCheckDispenserBins(), 5) << "DDC: the reject bin gives 5";
  g_oConfiguration.m_iProtocol = 0;
  ExpectBalance();
}

// Text already in the buffer is kept and the summary is appended after it. Only CAS2, loaded with
// no notes, is listed, as "Cas(B) Empty".
TEST_F(HubCash, DeviceSummaryListsLowAndEmptyCassettes) {
  char text[512] = "X\n";
  EXPECT_EQ(g_oGeneric.vGetDeviceSummaryText(text), 1);
  EXPECT_STREQ(text, "X\n Cas(B) Empty\n");
}

// Two used money-box entries and a NoteDefinitions.ini written into the run directory feed the
// CASHINSTATUS keys. The three Note sections hold only two distinct id-and-use pairs, 07 R and 08
// D. NumOfNoteIDS is therefore a count of 02 followed by each pair once. The shared money-box list
// is cleared at the end.
TEST_F(HubCash, CashInStatusListsTheDrumsAndTheNoteIds) {
  g_oConfiguration.m_vecMoneyBox.assign(2, tMoneyBoxEntry{});
  for (auto& e : g_oConfiguration.m_vecMoneyBox) e.cUsed = 1;
  const std::string notes = (run_ / "VARNEL" / "HLXConfig" / "NoteDefinitions.ini").string();
  std::ofstream(notes) << "[CashBox01]\nNoteID=07\n[CashBox02]\nNoteID=08\n[Note_001]\nNoteID=07\nUseFor=R\n"
                          "[Note_002]\nNoteID=07\nUseFor=R\n[Note_003]\nNoteID=08\nUseFor=D\n";
  g_oGeneric.vSetCashInStatus();
  EXPECT_EQ(DeviceKey("CASHINSTATUS", "NoteIDOfDrums"), "020708");
  EXPECT_EQ(DeviceKey("CASHINSTATUS", "TypeOfDrums"), "12");
  EXPECT_EQ(DeviceKey("CASHINSTATUS", "SupplyStatusOfDrums"), "13");
  EXPECT_EQ(DeviceKey("CASHINSTATUS", "NumOfNoteIDS"), "0207R08D") << "each id and use once";
  EXPECT_EQ(DeviceKey("CASHINSTATUS", "SupplyStatusOfCoinInBox"), "00");
  g_oConfiguration.m_vecMoneyBox.clear();
}

// With no CloseShutterReturnError configured, a jammed shutter makes iCloseShutter return 0. Once
// -310 is configured, the same jam gives 2 and iCloseShutterWithRetry passes the 2 on. A sleep
// time of 0 keeps the retries from delaying the test.
TEST_F(HubCash, ShutterCloseRetriesOnlyOnTheConfiguredJamCode) {
  EXPECT_EQ(g_oGeneric.iCloseShutterWithRetry(0), 1);
  sim::CashDispenser::Instance().SetShutterJam(true);
  EXPECT_EQ(g_pCDM->iCloseShutter(), 0) << "without a configured jam code a jam is a failure";
  WritePrivateProfileStringA("CDM", "CloseShutterReturnError", "-310", g_oConfiguration.m_szCommonConfigPath);
  WritePrivateProfileStringA("CDM", "BlindCloseShuetterSleepTime", "0", g_oConfiguration.m_szCommonConfigPath);
  EXPECT_EQ(g_pCDM->iCloseShutter(), 2) << "the jam code gives 2";
  EXPECT_EQ(g_oGeneric.iCloseShutterWithRetry(0), 2);
  sim::CashDispenser::Instance().SetShutterJam(false);
  EXPECT_EQ(g_oGeneric.iCloseShutterWithRetry(0), 1);
}

}  // namespace
