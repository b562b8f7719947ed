// Dispenses through the adapter over the simulated dispenser: notes out,
// cassette counters and status keys, Ready to the host link window, notes
// left behind retracted, failures never reported as paid. Every note loaded
// is accounted for after each road.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../generic/tests/recording_window.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/ODispenseMgr.h"
#include "cash_fixture.h"

namespace {

using cashtest::Cas;

class DispenseRoad : public cashtest::CashTerminal {
 protected:
  void SetUp() override {
    CashTerminal::SetUp();
    Load({Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 30), Cas("CAS3", '3', 20, 8)});
  }
  // The note mix and the dispense; the adapter's answer.
  bool Dispense(int32_t a, int32_t b = 0, int32_t c = 0) {
    int32_t requested[8] = {a, b, c};
    if (OCashBox::GetInstance().iAllotDispenseNotes(requested) != 0) return false;
    return g_pCDM->iDispense(OCashBox::GetInstance().pGetDispenseAllot());
  }
  int Remaining(const char* id) {
    for (const sim::Cassette& c : sim::CashDispenser::Instance().Cassettes())
      if (c.id == id) return c.count;
    return -1;
  }
  int BinCount(sim::CassetteKind kind) {
    for (const sim::Cassette& c : sim::CashDispenser::Instance().Cassettes())
      if (c.kind == kind) return c.count;
    return -1;
  }
};

// Reply execution dispenses from its own copy of the request table: the
// notes the device picked count, on the table the result check reads.
TEST_F(DispenseRoad, ADispenseFromACopyOfTheRequestTableSucceeds) {
  int32_t requested[8] = {2, 1};
  ASSERT_EQ(OCashBox::GetInstance().iAllotDispenseNotes(requested), 0);
  tDispense copy;
  memcpy(&copy, OCashBox::GetInstance().pGetDispenseAllot(), sizeof copy);
  ASSERT_TRUE(g_pCDM->iDispense(&copy));
  EXPECT_EQ(sim::CashDispenser::Instance().NotesInStacker(), 3);
  int dispensed = 0;
  for (const tNotesAllot& n : OCashBox::GetInstance().pGetDispenseAllot()->aNotes) dispensed += n.iDispensed;
  EXPECT_EQ(dispensed, 3);
}

TEST_F(DispenseRoad, PresentedNotesTakenUpdateTheCassettesTheStatusFileAndSendReady) {
  RecordingWindow host(HOST_LINK_WINDOW);
  ASSERT_TRUE(Dispense(3, 2));
  EXPECT_EQ(sim::CashDispenser::Instance().NotesInStacker(), 5);
  ASSERT_TRUE(g_pCDM->bDeliver());
  EXPECT_FALSE(g_pCDM->bIsMoneyTaken(0)) << "still at the output position";
  ASSERT_TRUE(sim::CashDispenser::Instance().TakeNotes());
  EXPECT_TRUE(g_pCDM->bIsMoneyTaken(0));
  EXPECT_EQ(Remaining("CAS1"), 47);
  EXPECT_EQ(Remaining("CAS2"), 28);

  // The logical cassettes follow the device.
  tCashBoxInfo cas1{};
  ASSERT_TRUE(CLogicalCassetteMgr::GetInstance().bGetLogicalCassette(1, &cas1));
  EXPECT_EQ(cas1.iRemaining, 47);
  EXPECT_EQ(cas1.iDispensed, 3);
  // The hub's cash-handler update writes the hopper counters.
  ASSERT_EQ(g_oGeneric.bUpdateDevFitnessToFile('E', '0', nullptr, nullptr, 0), 1);
  EXPECT_EQ(DeviceKey("HOPPER", "NotesRemained"), "00047000280000800000");
  EXPECT_EQ(DeviceKey("HOPPER", "NotesDispensed"), "00003000020000000000");
  // The hub's supply counters read the same logical cassettes.
  EXPECT_EQ(DeviceKey("SupplyCounters", "NotesRemained"), "00047000280000800000");
  EXPECT_EQ(DeviceKey("SupplyCounters", "TotalNotesDispensed"), "00003000020000000000");

  CLogicalCassetteMgr::GetInstance().vUpdateTransStatus('1');
  EXPECT_EQ(DeviceKey("CashHandler", "transstatus"), "103020000");
  CLogicalCassetteMgr::GetInstance().vSendReady();
  const auto got = RecordingWindow::Received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().code, 7u);
  EXPECT_EQ(got.back().data.substr(0, 1), "9");
  ExpectBalance();
}

TEST_F(DispenseRoad, NotesNotTakenAreRetractedCountedAndReported) {
  ASSERT_TRUE(Dispense(4));
  ASSERT_TRUE(g_pCDM->bDeliver());
  EXPECT_FALSE(g_pCDM->bIsMoneyTaken(0));
  int a = 0;
  int b = 0;
  ASSERT_TRUE(g_pCDM->bRetract(0, &a, &b, nullptr, nullptr));
  EXPECT_EQ(BinCount(sim::CassetteKind::Retract), 4);
  EXPECT_EQ(g_pCDM->m_iRetractCount, 1);
  EXPECT_EQ(sim::CashDispenser::Instance().NotesAtOutput(), 0);
  EXPECT_EQ(g_pCDM->iGetLastRetractNotes(), 4);
  // A second retract counts only its own notes, not the whole bin.
  ASSERT_TRUE(Dispense(3));
  ASSERT_TRUE(g_pCDM->bDeliver());
  ASSERT_TRUE(g_pCDM->bRetract(0, &a, &b, nullptr, nullptr));
  EXPECT_EQ(BinCount(sim::CassetteKind::Retract), 7);
  EXPECT_EQ(g_pCDM->iGetLastRetractNotes(), 3);
  EXPECT_EQ(g_pCDM->m_iRetractCount, 2);
  // Nothing left to retract counts as done, and is not counted again.
  EXPECT_TRUE(g_pCDM->bRetract(0, &a, &b, nullptr, nullptr));
  EXPECT_EQ(g_pCDM->m_iRetractCount, 2);
  ExpectBalance();
}

TEST_F(DispenseRoad, RetractRecoveryTellsTheHostOnlyWhenTheBinsAreBelowTheirLimits) {
  RecordingWindow host(HOST_LINK_WINDOW);
  ASSERT_TRUE(Dispense(4));
  ASSERT_TRUE(g_pCDM->bDeliver());
  ASSERT_TRUE(g_pCDM->bRetract(0, nullptr, nullptr, nullptr, nullptr));
  g_pCDM->m_bRetractFault = 1;
  WritePrivateProfileStringA("CDM", "MaxRetractNum", "4", g_oConfiguration.m_szCommonConfigPath);
  EXPECT_FALSE(g_pCDM->bRecoverRetractFault()) << "the bin holds exactly the limit";
  EXPECT_TRUE(RecordingWindow::Received().empty());
  WritePrivateProfileStringA("CDM", "MaxRetractNum", "5", g_oConfiguration.m_szCommonConfigPath);
  EXPECT_TRUE(g_pCDM->bRecoverRetractFault());
  EXPECT_EQ(g_pCDM->m_bRetractFault, 0);
  const auto got = RecordingWindow::Received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().code, 8u);
  EXPECT_EQ(got.back().data, "E");
  ExpectBalance();
}

TEST_F(DispenseRoad, FailuresAreNeverReportedAsDispensed) {
  // A cassette that cannot pay its share.
  sim::CashDispenser::Instance().SetJammed("CAS2", true);
  EXPECT_FALSE(Dispense(2, 3));
  for (const tNotesAllot& n : OCashBox::GetInstance().pGetDispenseAllot()->aNotes)
    EXPECT_EQ(int{n.iDispensed}, 0) << "a shutter dispenser clears the counts of a failed dispense";
  int rejected = 0;
  EXPECT_TRUE(g_pCDM->bReject(&rejected));
  EXPECT_EQ(rejected, 2);
  ExpectBalance();
  sim::CashDispenser::Instance().SetJammed("CAS2", false);

  // A hardware fault.
  sim::CashDispenser::Instance().SetHardwareFault(-14);
  EXPECT_FALSE(Dispense(1));
  EXPECT_FALSE(g_pCDM->bDeliver());
  EXPECT_FALSE(g_pCDM->bIsMoneyTaken(0));
  EXPECT_EQ(g_pCDM->iGetLastLogicCode(), -14);
  sim::CashDispenser::Instance().SetHardwareFault(0);
  ExpectBalance();

  // No dispenser configured: nothing paid, nothing taken.
  g_oConfiguration.m_iCashDispenser = 0;
  EXPECT_FALSE(g_pCDM->iDispense(OCashBox::GetInstance().pGetDispenseAllot()));
  EXPECT_FALSE(g_pCDM->bIsMoneyTaken(0));
  EXPECT_FALSE(g_pCDM->bDeliver());
  g_oConfiguration.m_iCashDispenser = 1;
  ExpectBalance();
}

TEST_F(DispenseRoad, AnEmptyCassetteIsMarkedAndTheHostSeesItsStatus) {
  // CAS3 holds 8 notes: the mix asks all of them, the next read shows it empty.
  ASSERT_TRUE(Dispense(0, 0, 8));
  ASSERT_TRUE(g_pCDM->bDeliver());
  ASSERT_TRUE(sim::CashDispenser::Instance().TakeNotes());
  ASSERT_EQ(OCashBox::GetInstance().iRefreshCashBoxStatus(), 0);
  tCashBoxInfo cas3{};
  ASSERT_TRUE(CLogicalCassetteMgr::GetInstance().bGetLogicalCassette(3, &cas3));
  EXPECT_EQ(cas3.cStatus, '2');
  CLogicalCassetteMgr::GetInstance().vUpdateSupplyStatus();
  EXPECT_EQ(DeviceKey("CashHandler", "SupplyStatus"), "11130") << "bins fine, CAS3 empty, cassette 4 absent";
  char severity = 0;
  CLogicalCassetteMgr::GetInstance().vUpdateErrSeverity('0', &severity);
  EXPECT_EQ(DeviceKey("CashHandler", "ErrSeverity"), "0002" + std::string(1, '4'));
  // The type of the empty cassette can no longer be paid.
  int32_t requested[8] = {0, 0, 1};
  EXPECT_EQ(OCashBox::GetInstance().iAllotDispenseNotes(requested), 1);
  ExpectBalance();
}

TEST_F(DispenseRoad, TheResultCheckOfAShutterlessDispenserComparesRequestedWithFinished) {
  RecordingWindow host(HOST_LINK_WINDOW);
  ODispenseMgr mgr;
  mgr.vSetCheckBypass(0);
  tDispense table{};
  std::memcpy(table.aNotes[0].szId, "CAS1", 4);
  table.aNotes[0].iRequested = 20;
  mgr.vSaveDispenseTable(&table, 0);
  table.aNotes[0].iDispensed = 15;
  mgr.vSaveDispenseTable(&table, 1);
  EXPECT_FALSE(mgr.bIsDispenseComplete());
  EXPECT_EQ(mgr.iHandleDispenseResult(0, nullptr), 0) << "a short dispense is a failure";
  const auto got = RecordingWindow::Received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().code, 8u);
  EXPECT_EQ(got.back().data.substr(0, 2), "E2");
  mgr.vSetCheckBypass(1);
  EXPECT_EQ(mgr.iHandleDispenseResult(0, nullptr), 1) << "with a shutter the dispense is accepted";
}

}  // namespace
