// Host device identifiers, the dispenser's cash-unit events and the
// unsolicited device status to the host link window.
#include <gtest/gtest.h>

#include <string>

#include "../../generic/tests/recording_window.h"
#include "Hardware/CDevManager.h"
#include "cash/ODDCMsgDI01.h"
#include "cash/OHostUMsgMgr.h"
#include "Hardware/OJournalDev.h"
#include "KIB_PTR.h"
#include "trans/OTransTools.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash_fixture.h"

namespace {

using cashtest::Cas;

// Each row pairs a device type with the identifier expected under protocol 0 (the hlx column) and
// under protocol 1 (the ddc column). Types 0 and 99 are expected to give 'Z' in both dialects.
// Several listed types also give 'Z' in one dialect only.
TEST(DeviceIds, TablesOfBothDialects) {
  struct Row {
    int type;
    char hlx;
    char ddc;
  };
  const Row rows[] = {{1, 'D', '5'}, {2, 'H', '4'}, {3, 'G', 'Z'}, {4, 'E', '?'},  {5, 'r', 'r'},
                      {7, '\\', 'A'}, {9, 'w', 'Z'}, {11, 'Y', 'Y'}, {12, '2', '3'}, {14, 'Z', '3'},
                      {15, 'M', 'Z'}, {0, 'Z', 'Z'}, {99, 'Z', 'Z'}};
  CDevManager& m = *CDevManager::GetInstance();
  // g_oConfiguration is process-wide, so the protocol is saved here and put back at the end.
  // EXPECT failures do not return early, so the restore always runs. Inside the loop the protocol
  // is set before each lookup, so every type is checked under both dialects against the same
  // singleton.
  const int saved = g_oConfiguration.m_iProtocol;
  for (const Row& r : rows) {
    g_oConfiguration.m_iProtocol = 0;
    EXPECT_EQ(m.cGetDevIdByType(r.type), r.hlx) << r.type;
    g_oConfiguration.m_iProtocol = 1;
    EXPECT_EQ(m.cGetDevIdByType(r.type), r.ddc) << r.type;
  }
  // The reverse lookup maps the DDC id '?' back to type 4, matching the row {4, 'E', '?'}. '@'
  // appears in no row and gives 0.
  EXPECT_EQ(m.iGetDevTypeByDdcId('?'), 4);
  EXPECT_EQ(m.iGetDevTypeByDdcId('@'), 0);
  g_oConfiguration.m_iProtocol = saved;
}

// Each case feeds a code and cassette number to vWriteDispenserMdsStatus and gives the exact
// MDSStatus text expected back from the [CashHandler] section. Under code 31, cassettes 6 and 3
// give different texts, while cassette 9 gives the same text as code 20 with cassette 1.
TEST(DeviceIds, DispenserMdsStatusBits) {
  const struct {
    int code;
    int cassette;
    const char* text;
  } cases[] = {{31, 6, "DI01:2D:00:02"}, {31, 3, "DI01:2D:04:00"}, {31, 9, "DI01:2D:00:00"},
               {15, 0, "DI01:3F:31:37"}, {20, 1, "DI01:2D:00:00"}};
  // Device.ini goes into a fresh scratch directory, so the first read cannot see a value written
  // by another test. The global device path is pointed there before any write.
  const std::string dir = atm_test::MakeScratchDir("mds");
  std::snprintf(g_oConfiguration.m_szDevicePath, sizeof g_oConfiguration.m_szDevicePath, "%s/Device.ini", dir.c_str());
  for (const auto& c : cases) {
    CDevManager::GetInstance()->vWriteDispenserMdsStatus(c.code, c.cassette);
    // The buffer is zeroed and the read's default is empty, so a key that was never written fails
    // the comparison instead of leaving stale characters.
    char text[32] = {};
    GetPrivateProfileStringA("CashHandler", "MDSStatus", "", text, sizeof text, g_oConfiguration.m_szDevicePath);
    EXPECT_STREQ(text, c.text) << c.code << "/" << c.cassette;
  }
}

// ODDCMsgDI01 is a singleton, so the expected start value of 3 holds only if nothing earlier
// changed it. The setter accepts 1 and 3 but leaves the previous value in place for 7. The test
// ends back at 3.
TEST(SharedModule, TheStateIsTheOneLastSet) {
  ODDCMsgDI01& m = *ODDCMsgDI01::GetInstance();
  EXPECT_EQ(m.iGetSharedModuleState(), 3) << "free at start";
  m.vSetSharedModuleState(1);
  EXPECT_EQ(m.iGetSharedModuleState(), 1) << "held by the dispense side";
  m.vSetSharedModuleState(7);
  EXPECT_EQ(m.iGetSharedModuleState(), 1) << "an unknown state changes nothing";
  m.vSetSharedModuleState(3);
  EXPECT_EQ(m.iGetSharedModuleState(), 3);
}

// Loads two cassettes, CAS2 holding 3 notes. Deleting the OHostUMsgMgr singleton before and after
// each test means every test's oGetInstance builds a new manager with no pending marks left over.
class UnsolicitedStatus : public cashtest::CashTerminal {
 protected:
  void SetUp() override {
    CashTerminal::SetUp();
    Load({Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 3)});
    OHostUMsgMgr::vDelInstance();
  }
  void TearDown() override {
    OHostUMsgMgr::vDelInstance();
    CashTerminal::TearDown();
  }
  // Keeps the first two characters of every received message whose code is 8. Tests compare these
  // prefixes, such as "E0", and count them to see how many status reports reached the host.
  static std::vector<std::string> Faults() {
    std::vector<std::string> out;
    for (const auto& got : RecordingWindow::Received())
      if (got.code == 8) out.push_back(got.data.substr(0, 2));
    return out;
  }
};

// Holder 4 must exist for the later insert to produce a report. Inserting for 5, which has no
// holder, and processing sends nothing.
TEST_F(UnsolicitedStatus, AnEmptiedCassetteReachesTheHostOnce) {
  RecordingWindow host(HOST_LINK_WINDOW);
  OHostUMsgMgr* mgr = OHostUMsgMgr::oGetInstance();
  ASSERT_NE(mgr->pGetHolder(4), nullptr);
  mgr->vInsertMsg(5, 0, "");  // no holder: ignored
  mgr->vProcessPendingMsg();
  EXPECT_TRUE(Faults().empty());

  // The dispenser reports CAS2 empty: the idle loop re-reads the cash boxes
  // and reports the dispenser.
  const char event[] = "1,CAS2,4";
  // Handling the event only raises m_bCuStatusChanged. The cash boxes are re-read by the explicit
  // iInitCashBox call before holder 4 is marked.
  g_pCDM->vHandleCashUnitEvent(304, event, sizeof event);
  ASSERT_EQ(g_pCDM->m_bCuStatusChanged, 1);
  ASSERT_EQ(OCashBox::GetInstance().iInitCashBox(0), 0);
  // The first vProcessPendingMsg consumes the mark and sends one "E0" report. The second finds no
  // mark, so the count stays at 1.
  mgr->vInsertMsg(4, 304, "");
  mgr->vProcessPendingMsg();
  EXPECT_EQ(Faults(), std::vector<std::string>{"E0"});
  mgr->vProcessPendingMsg();
  EXPECT_EQ(Faults().size(), 1u) << "nothing pending any more";
}

// A send-all pass with a healthy dispenser sends nothing.
TEST_F(UnsolicitedStatus, SendAllReportsOnlyFaultyDevicesAndKeepsThePendingMarks) {
  RecordingWindow host(HOST_LINK_WINDOW);
  OHostUMsgMgr* mgr = OHostUMsgMgr::oGetInstance();
  mgr->vRequestSendAll();
  mgr->vProcessPendingMsg();
  EXPECT_TRUE(Faults().empty()) << "a healthy dispenser is not reported";
  // The mark is inserted before the fault is set, and the send-all pass then reports the faulty
  // dispenser. Afterwards iGetPending still returns 1. The following ordinary pass sends nothing
  // because the status equals what was last reported.
  mgr->vInsertMsg(4, 0, "");
  sim::CashDispenser::Instance().SetHardwareFault(-14);
  mgr->vRequestSendAll();
  mgr->vProcessPendingMsg();
  EXPECT_EQ(Faults(), std::vector<std::string>{"E0"});
  EXPECT_EQ(mgr->pGetHolder(4)->iGetPending(), 1) << "the send-all pass leaves the mark";
  mgr->vProcessPendingMsg();
  EXPECT_EQ(Faults().size(), 1u) << "the status did not change since the last look";
  sim::CashDispenser::Instance().SetHardwareFault(0);
}

TEST_F(UnsolicitedStatus, CashUnitEventsCountFeedFailuresDuringAWatch) {
  // The limit is written before iInit so the adapter reads it there; with a limit of 1, a single
  // failure event reaches it. The watch is started before the events so that they are counted.
  WritePrivateProfileStringA("CDM", "MaxFailureRetryTimes", "1", g_oConfiguration.m_szCommonConfigPath);
  ASSERT_EQ(g_pCDM->iInit(), 1);
  g_pCDM->vStartCashUnitWatch();
  const char event[] = "1,CAS2,4";
  g_pCDM->vHandleCashUnitEvent(304, event, sizeof event);
  // CAS2's failure lands at index 2 of m_aHopperFailures. The status 4 from the event's last field
  // is kept in m_iLastCuStatus, and the unit id is kept in m_lastFailedUnit.
  EXPECT_EQ(g_pCDM->m_aHopperFailures[2], 1);
  EXPECT_EQ(g_pCDM->m_iLastCuStatus, 4);
  EXPECT_STREQ(g_pCDM->m_lastFailedUnit.szId, "CAS2");
  // The failure limit takes the hopper out of the next mix.
  EXPECT_TRUE(CLogicalCassetteMgr::GetInstance().bIsHopperDisabled(2));
  EXPECT_FALSE(CLogicalCassetteMgr::GetInstance().bIsHopperDisabled(1));
  // LOW on the hopper clears its count.
  const char low[] = "1,CAS2,3";
  g_pCDM->vHandleCashUnitEvent(304, low, sizeof low);
  EXPECT_EQ(g_pCDM->m_aHopperFailures[2], 0);
  // Event 301, given an empty buffer and length 0, sets the global g_iSafeDoorState to 2.
  const char door[] = "";
  g_pCDM->vHandleCashUnitEvent(301, door, 0);
  EXPECT_EQ(g_iSafeDoorState, 2);
}

}  // namespace

#include <chrono>
#include <thread>

#include "Hardware/CRcptSiuManager.h"
#include "platform/clock.h"

namespace {

// Protocol 1 with journal printer type 1 and a journal fault of -14 makes holder 2 write "010000"
// as unsolicitedstatus in the section OTransTools names for device 2. Both configuration fields
// are saved and restored. g_pJournalDev points at a local here, so it is cleared before the test
// returns, after the manager is deleted.
TEST_F(UnsolicitedStatus, UnderDdcAFaultyJournalPrinterGetsItsUnsolicitedText) {
  RecordingWindow host(HOST_LINK_WINDOW);
  const int protocol = g_oConfiguration.m_iProtocol;
  const int journal = g_oConfiguration.m_iJournalPrinterType;
  g_oConfiguration.m_iProtocol = 1;
  g_oConfiguration.m_iJournalPrinterType = 1;
  OJournalDev printer;
  g_pJournalDev = &printer;
  OHostUMsgMgr* mgr = OHostUMsgMgr::oGetInstance();
  ASSERT_NE(mgr->pGetHolder(2), nullptr);
  ptr_sim::SetJournalFault(-14);
  mgr->vInsertMsg(2, 0, "");
  mgr->vProcessPendingMsg();
  EXPECT_EQ(DeviceKey(OTransTools::GetSectionName(2).c_str(), "unsolicitedstatus"), "010000");
  ptr_sim::SetJournalFault(0);
  OHostUMsgMgr::vDelInstance();
  g_pJournalDev = nullptr;
  g_oConfiguration.m_iProtocol = protocol;
  g_oConfiguration.m_iJournalPrinterType = journal;
}

// The fake clock drives the light's time-out, while short real sleeps let the worker thread run.
// SetClock(nullptr) at the end detaches the fake clock.
TEST(ReceiptLight, TimeOutFromHostTimerAndOneWorkerThatSwitchesTheLightOff) {
  platform::FakeClock clock(platform::LocalEpochMsOf(2026, 1, 2, 10, 0, 0));
  platform::SetClock(&clock);
  g_oConfiguration.m_iProtocol = 0;
  // Host timer 69 set to 5 yields a time-out of 8, while 30 later yields 30 unchanged.
  g_oConfiguration.m_aiHostTimer[69] = 5;
  CRcptSiuManager* light = CRcptSiuManager::GetInstance();
  light->vResetTimer();
  EXPECT_EQ(light->iGetTimeout(), 8) << "at least 8 seconds";
  // The wait loop polls up to 200 times, 5 ms apart, until a worker is counted. It then checks
  // that the two calls produced exactly one worker.
  light->vSetLightTimer(1);
  light->vSetLightTimer(1);  // a second worker returns at once
  for (int i = 0; i < 200 && g_iRcptLightWorkers == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(g_iRcptLightWorkers, 1);
  EXPECT_EQ(light->iCheckTimeout(), 0);
  // Each step advances the fake clock 100 ms, so 90 steps cover 9 seconds, past the 8-second
  // time-out. The next loop waits up to 500 more steps for the worker count to fall to 0.
  for (int i = 0; i < 90 && light->iCheckTimeout() != 2; ++i) {
    clock.Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int i = 0; i < 500 && g_iRcptLightWorkers != 0; ++i) {
    clock.Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(light->iCheckTimeout(), 2) << "switched off after the time-out";
  EXPECT_EQ(g_iRcptLightWorkers, 0);
  g_oConfiguration.m_aiHostTimer[69] = 30;
  light->vResetTimer();
  EXPECT_EQ(light->iGetTimeout(), 30);
  platform::SetClock(nullptr);
}

}  // namespace
