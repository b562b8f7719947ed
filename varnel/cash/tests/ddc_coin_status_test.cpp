// The DDC coin dispenser status (CN01) over simulated coin hoppers: the
// solicited status by root reason, the status thread's unsolicited texts and
// notices, the check after maintenance, the unit-id table and the coin
// dispenser event handler that raises the flags.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../../generic/tests/recording_window.h"
#include "Hardware/OCDM.h"
#include "cash/ODDCMsgCN01.h"
#include "cash_fixture.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"

namespace {

const std::string kCoinFS = "\x1c";

sim::Cassette Hopper(const char* id, char hopper, int count) {
  sim::Cassette c = cashtest::Cas(id, hopper, 1, count);
  c.kind = sim::CassetteKind::Coin;
  return c;
}

class DdcCoinStatus : public cashtest::CashTerminal {
 protected:
  void SetUp() override {
    g_oConfiguration.m_iProtocol = 1;
    CashTerminal::SetUp();
    std::filesystem::create_directories(run_ / "VARNEL" / "DDCConfig");
    WritePrivateProfileStringA("HLXENPARAM", "misc15", "1", g_oConfiguration.m_szZEPConfigPath);
    // Hopper 1 good, 2 empty, 3 low, 4 good; the ids carry the hopper digit at position 2.
    sim::CashDispenser::Coins().Configure(
        {Hopper("C1", '1', 50), Hopper("C2", '2', 0), Hopper("C3", '3', 5), Hopper("C4", '4', 60)});
    cn01().SetDevice(&coin_);
    cn01().ResetEvent2Flag();
    cn01().vSetDispenseErrorMDS(0, 0, "", 0);
    cn01().vSetDispenseErrorMDS(0, 0, "", 1);
    cn01().RefreshLatestCashUnitInfo();
    cn01().RefreshLatestStatus();
    g_iTerminalMode = MODE_OUTOFSERVICE;
  }
  void TearDown() override {
    cn01().vStopThread();
    cn01().ResetEvent2Flag();
    cn01().SetDevice(nullptr);
    sim::CashDispenser::Coins().Reset();
    for (auto& t : g_oConfiguration.m_aszCoinCassetteType) t[0] = 0;
    for (int& n : OProcFunction::GetInstance().m_aiCoinHopperCount) n = 0;
    g_oConfiguration.m_iProtocol = 0;
    g_iZeroStateFlag = 0;
    CashTerminal::TearDown();
  }
  static ODDCMsgCN01& cn01() { return *ODDCMsgCN01::oGetInstance(); }
  static int CoinNotices() {
    int n = 0;
    for (const auto& got : RecordingWindow::Received()) n += got.code == 8 && got.data.substr(0, 3) == "GO1";
    return n;
  }
  static bool WaitCoinNotices(int n) {
    for (int i = 0; i < 400 && CoinNotices() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return CoinNotices() >= n;
  }
  ICDM coin_;
};

TEST_F(DdcCoinStatus, SolicitedStatusByRootReason) {
  OProcFunction::GetInstance().m_aiCoinHopperCount[0] = 5;
  OProcFunction::GetInstance().m_iFuncCmdCounter = 7;
  const std::string supply = "1A05" "2b00" "3c00" "4D00";
  const struct {
    int code;
    int sub;
    const char* text;
    const char* ddc;
    const char* mds;
  } rows[] = {
      {0, 0, "", "0000", ":00:00:00"},
      {2, 0, "", "0185", ":3E:38:42"},   // the hopper at position 2 is empty
      {3, 0, "", "0195", ":2D:04:00"},   // position 3 low: the low hoppers' bits
      {7, 0, "", "0354", ":3D:33:35"},   // no unit at position 7
      {10, 0, "", "0000", ":00:00:00"},  // the device is online
      {13, 0, "", "0354", ":3D:33:35"},
      {13, 1, "", "0354", ":3E:00:00"},
      {13, 2, "", "0354", ":3E:00:01"},
      {14, 0, "", "0185", ":3E:38:42"},  // the worst unit: the empty hopper
      {15, 0, "0123==:3E:00:00", "0123", ":3E:00:00"},
      {15, 0, "no separator", "0000", ":00:00:00"},
  };
  for (const auto& r : rows) {
    cn01().vSetDispenseErrorMDS(r.code, r.sub, r.text, 0);
    cn01().vSetSolicitedMsg(nullptr, nullptr, nullptr);
    EXPECT_EQ(DeviceKey("COINDISPENSER", "solicitedstatus"), r.ddc + supply + kCoinFS + "007CN01" + r.mds)
        << r.code << "/" << r.sub;
  }
  // A given code wins; without the MDS extension the code and the supply only.
  WritePrivateProfileStringA("HLXENPARAM", "misc15", "0", g_oConfiguration.m_szZEPConfigPath);
  cn01().vSetSolicitedMsg(nullptr, "0903", nullptr);
  EXPECT_EQ(DeviceKey("COINDISPENSER", "solicitedstatus"), "0903" + supply);

  // Unit-id table: a hopper whose id is not listed under A to H.
  WritePrivateProfileStringA("CoinCassetteType", "DispenseCoinByHostType", "1", g_oConfiguration.m_szCommonConfigPath);
  snprintf(g_oConfiguration.m_aszCoinCassetteType[0], 8, " C1\t");
  snprintf(g_oConfiguration.m_aszCoinCassetteType[1], 8, "C2");
  std::string code, mds;
  cn01().vGetErrorMDSByHopperID(3, code, mds);
  EXPECT_EQ(code + mds, "0654:3E:38:43");
  code.clear();
  mds.clear();
  cn01().vGetErrorMDSByHopperID(2, code, mds);
  EXPECT_EQ(code + mds, "0185:3E:38:42") << "listed at B";
  WritePrivateProfileStringA("CoinCassetteType", "DispenseCoinByHostType", "0", g_oConfiguration.m_szCommonConfigPath);
}

TEST_F(DdcCoinStatus, TheThreadTurnsFlagsIntoTextsAndNotices) {
  RecordingWindow host(HOST_LINK_WINDOW);
  ASSERT_EQ(cn01().Start(0, 0, nullptr), 0);

  cn01().vRaiseFlag("CDM_CU_POS_1_EVENT");
  ASSERT_TRUE(WaitCoinNotices(1));
  EXPECT_EQ(DeviceKey("COINDISPENSER", "MDSStatus"), "000CN01:00:00:00");
  // Hopper 3 is low: a new text and a notice; the same text again sends none.
  cn01().vRaiseFlag("CDM_CU_POS_3_EVENT");
  ASSERT_TRUE(WaitCoinNotices(2));
  EXPECT_EQ(DeviceKey("COINDISPENSER", "MDSStatus"), "000CN01:2D:04:00");
  cn01().vRaiseFlag("CDM_CU_POS_3_EVENT");
  for (int i = 0; i < 200 && cn01().iGetFlag("CDM_CU_POS_3_EVENT"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(cn01().iGetFlag("CDM_CU_POS_3_EVENT"), 0) << "served";
  // A device fault: the device-state text (from a new pass, which reads the device).
  cn01().vStopThread();
  sim::CashDispenser::Coins().SetHardwareFault(-14);
  cn01().vRaiseFlag("CDM_STAT_HWERROR");
  ASSERT_EQ(cn01().Start(0, 0, nullptr), 0);
  ASSERT_TRUE(WaitCoinNotices(3));
  EXPECT_EQ(DeviceKey("COINDISPENSER", "MDSStatus"), "000CN01:38:00:00");
  // Both status flags in one pass cancel out.
  cn01().vStopThread();
  cn01().vRaiseFlag("CDM_STAT_HWERROR");
  cn01().vRaiseFlag("CDM_STAT_ONLINE");
  // Without the MDS extension the key is empty: hopper 1 still notifies, hopper 2 does not.
  WritePrivateProfileStringA("HLXENPARAM", "misc15", "0", g_oConfiguration.m_szZEPConfigPath);
  cn01().vRaiseFlag("CDM_CU_POS_1_EVENT");
  cn01().vRaiseFlag("CDM_CU_POS_2_EVENT");
  ASSERT_EQ(cn01().Start(0, 0, nullptr), 0);
  for (int i = 0; i < 300 && (cn01().iGetFlag("CDM_STAT_ONLINE") || cn01().iGetFlag("CDM_CU_POS_2_EVENT")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(cn01().iGetFlag("CDM_STAT_HWERROR"), 0);
  EXPECT_EQ(cn01().iGetFlag("CDM_CU_POS_2_EVENT"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(CoinNotices(), 4) << "only hopper 1's";
  EXPECT_EQ(DeviceKey("COINDISPENSER", "MDSStatus"), "");
}

TEST_F(DdcCoinStatus, CheckAfterMaintenanceRaisesTheFlagsOfThePresentState) {
  g_oConfiguration.m_iCoinDispenser = 1;
  sim::CashDispenser::Coins().SetHardwareFault(-14);
  cn01().vCheckAfterMode(MODE_OUTOFSERVICE, MODE_MAINTENANCE);
  EXPECT_EQ(DeviceKey("COINDISPENSER", "MDSStatus"), "");
  EXPECT_EQ(cn01().iGetFlag("CDM_STAT_HWERROR"), 1);
  EXPECT_EQ(cn01().iGetFlag("CDM_CU_POS_1_EVENT"), 0);
  EXPECT_EQ(cn01().iGetFlag("CDM_CU_POS_2_EVENT"), 1) << "empty";
  EXPECT_EQ(cn01().iGetFlag("CDM_CU_POS_3_EVENT"), 1) << "low";
  EXPECT_EQ(cn01().iGetFlag("CDM_CU_POS_4_EVENT"), 0);
  // Into maintenance: the flags are reset and not raised again.
  cn01().vCheckAfterMode(MODE_MAINTENANCE, MODE_MAINTENANCE);
  EXPECT_EQ(cn01().iGetFlag("CDM_STAT_HWERROR"), 0);
  EXPECT_EQ(cn01().iGetFlag("CDM_CU_POS_3_EVENT"), 0);
  g_oConfiguration.m_iCoinDispenser = 0;
}

void CoinEvent(int event, const std::string& data) {
  CoinCashUnitEventProc(event, const_cast<char*>(data.c_str()), static_cast<int>(data.size() + 1));
}

TEST_F(DdcCoinStatus, CoinEventsRaiseTheFlagsOutsideThePowerUpOffLineAndMaintenanceModes) {
  const struct {
    int mode;
    int event;
    const char* data;
    const char* flag;  // raised, or null for none
  } rows[] = {
      {MODE_OUTOFSERVICE, 304, "304,C3,3", "CDM_CU_POS_3_EVENT"},
      {MODE_INSERVICE, 304, "304,C2,4", "CDM_CU_POS_2_EVENT"},
      {MODE_OUTOFSERVICE, 304, "304,C7,4", nullptr},  // hopper 7 has no flag
      {MODE_OUTOFSERVICE, 304, "304,C", nullptr},     // too few fields
      {MODE_OUTOFSERVICE, 304, "304,C,4", nullptr},   // the id has no hopper digit
      {MODE_OUTOFSERVICE, 303, "303,C3,3", nullptr},  // a threshold raises nothing
      {MODE_OUTOFSERVICE, 344, "0", "CDM_STAT_ONLINE"},
      {MODE_OUTOFSERVICE, 344, "1", "CDM_STAT_HWERROR"},
      {MODE_INSERVICE, 344, "4", "CDM_STAT_HWERROR"},
      {MODE_MAINTENANCE, 304, "304,C3,3", nullptr},
      {MODE_POWERUP, 344, "4", nullptr},
      {MODE_OFFLINE, 344, "0", nullptr},
  };
  for (const auto& r : rows) {
    cn01().ResetEvent2Flag();
    g_iTerminalMode = r.mode;
    CoinEvent(r.event, r.data);
    int raised = 0;
    for (const auto& [name, value] : cn01().m_mapEventFlags) {
      raised += value;
      if (r.flag && name == r.flag) {
        EXPECT_EQ(value, 1) << r.event << " " << r.data;
      }
    }
    EXPECT_EQ(raised, r.flag ? 1 : 0) << r.mode << " " << r.event << " " << r.data;
  }
  // The HLX dialect raises none.
  cn01().ResetEvent2Flag();
  g_oConfiguration.m_iProtocol = 0;
  g_iTerminalMode = MODE_OUTOFSERVICE;
  CoinEvent(304, "304,C3,3");
  CoinEvent(344, "4");
  for (const auto& [name, value] : cn01().m_mapEventFlags) EXPECT_EQ(value, 0) << name;
}

TEST_F(DdcCoinStatus, ACoinCashUnitErrorNamesTheUnitAndSignalsTheErrorUnitEvent) {
  cn01().vResetErrorUnit();
  cn01().SetErrorCUID("");
  // A record too short to hold the id changes nothing.
  CoinEvent(308, std::string(100, 'x'));
  EXPECT_FALSE(cn01().bWaitErrorUnit(0));
  std::string record(600, '\0');
  record.replace(522, 2, "C2");
  g_iTerminalMode = MODE_MAINTENANCE;  // in any mode
  CoinCashUnitEventProc(308, record.data(), static_cast<int>(record.size()));
  EXPECT_TRUE(cn01().bWaitErrorUnit(5000));
  EXPECT_FALSE(cn01().bWaitErrorUnit(0)) << "reset once taken";
  char id[56] = {};
  cn01().GetErrorCUID(id);
  EXPECT_STREQ(id, "C2");
  // An id that fills the record to its end without a terminator is cut there.
  std::string unterminated(530, '\0');
  unterminated.replace(522, 8, "ABCDEFGH");
  CoinCashUnitEventProc(308, unterminated.data(), static_cast<int>(unterminated.size()));
  cn01().GetErrorCUID(id);
  EXPECT_STREQ(id, "ABCDEFGH");
  // A waiter on another thread wakes when the event comes.
  cn01().vResetErrorUnit();
  std::thread waiter([] { EXPECT_TRUE(cn01().bWaitErrorUnit(10000)); });
  CoinCashUnitEventProc(308, record.data(), static_cast<int>(record.size()));
  waiter.join();
}

TEST_F(DdcCoinStatus, AnEmptiedHopperEventReachesTheHostLinkWindowThroughTheThread) {
  RecordingWindow host(HOST_LINK_WINDOW);
  ASSERT_EQ(cn01().Start(0, 0, nullptr), 0);
  CoinEvent(304, "304,C2,4");
  ASSERT_TRUE(WaitCoinNotices(1));
  EXPECT_EQ(DeviceKey("COINDISPENSER", "MDSStatus"), "000CN01:3E:38:42");
}

}  // namespace
