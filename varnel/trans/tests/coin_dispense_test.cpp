// The coin payout of a reply over the simulated coin hoppers: coins paid,
// journal, counters and dispense information agreeing; hoppers that cannot
// be allotted; device faults reported to the host as fitness 'Y' (HLX) or
// as the CN01 coin status (DDC); the error type of a failed dispense.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "../../cash/tests/cash_fixture.h"
#include "../../generic/tests/recording_window.h"
#include "Hardware/OCDM.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "base/LOGMODULE/TLog.h"
#include "cash/ODDCMsgCN01.h"
#include "platform/path.h"
#include "sim/control.h"
#include "trans/CCoinDispenser.h"
#include "trans/OProcFunction.h"
#include "trans/TransRecords.h"

namespace {

sim::Cassette CoinHopper(const char* id, char hopper, int value, int count) {
  sim::Cassette c = cashtest::Cas(id, hopper, value, count);
  c.kind = sim::CassetteKind::Coin;
  return c;
}

int HopperCount(const char* id) {
  for (const sim::Cassette& c : sim::CashDispenser::Coins().Cassettes())
    if (c.id == id) return c.count;
  return -1;
}

class CoinPayout : public cashtest::CashTerminal {
 protected:
  void SetUp() override {
    // The protocol is set before the base set-up runs, so that set-up already sees the DDC dialect
    // (1) or HLX (0). DdcCoinPayout sets ddc_ before it calls this method.
    g_oConfiguration.m_iProtocol = ddc_ ? 1 : 0;
    CashTerminal::SetUp();
    if (ddc_) {
      // Only under DDC: the DDCConfig directory is created under the run directory and misc15 of
      // HLXENPARAM is set to 1 in the ZEP configuration file.
      std::filesystem::create_directories(run_ / "VARNEL" / "DDCConfig");
      WritePrivateProfileStringA("HLXENPARAM", "misc15", "1", g_oConfiguration.m_szZEPConfigPath);
    }
    // Four hoppers at positions '1' to '4' with coin values 1, 5, 10 and 50 and counts 50, 40, 30
    // and 20. The coinsremained check in the first test starts from these counts.
    g_oConfiguration.m_iCoinDispenser = 1;
    sim::CashDispenser::Coins().Configure({CoinHopper("C1", '1', 1, 50), CoinHopper("C2", '2', 5, 40),
                                           CoinHopper("C3", '3', 10, 30), CoinHopper("C4", '4', 50, 20)});
    // A fresh ICDM becomes the coin device. Its event procedure and the CN01 status object both
    // point at it. TearDown detaches CN01 before deleting it, so CN01 keeps no pointer to the
    // freed device.
    g_pCoinCDM = new ICDM();
    g_pCoinCDM->SetProcFun(CoinCashUnitEventProc);
    ODDCMsgCN01::oGetInstance()->SetDevice(g_pCoinCDM);
    // Four coin types, one per configured hopper position. The reply's coin counts are zeroed so
    // coins left from an earlier test are not paid.
    proc().m_iCoinTypeCount = 4;
    for (int32_t& n : proc().m_tReplyInfo.aiCoins) n = 0;
    // The journal switches are loaded first. Then the journal's current size is kept, so Journal()
    // returns only the text this test writes.
    g_oJournal.bLoadSwitches(g_oConfiguration.m_szZEPConfigPath, 0, 0);
    journalPath_ = platform::MapPath(g_oEJ.GetFullPath());
    journalBefore_ = atm_test::ReadWhole(journalPath_).size();
  }
  void TearDown() override {
    ODDCMsgCN01::oGetInstance()->SetDevice(nullptr);
    ODDCMsgCN01::oGetInstance()->ResetEvent2Flag();
    delete g_pCoinCDM;
    g_pCoinCDM = nullptr;
    // Every piece of shared state the tests touch is put back: the hoppers, the coin dispenser
    // flag, the reply and hopper counts, and the cassette type strings, which are emptied through
    // their first character.
    sim::CashDispenser::Coins().Reset();
    g_oConfiguration.m_iCoinDispenser = 0;
    for (int32_t& n : proc().m_tReplyInfo.aiCoins) n = 0;
    for (int32_t& n : proc().m_aiCoinHopperCount) n = 0;
    for (auto& t : g_oConfiguration.m_aszCoinCassetteType) t[0] = 0;
    CashTerminal::TearDown();
    // The protocol is reset after the base tear-down, the reverse of the order used in SetUp.
    g_oConfiguration.m_iProtocol = 0;
  }
  static OProcFunction& proc() { return OProcFunction::GetInstance(); }
  // If the journal is now shorter than it was at set-up, the whole text is returned instead of an
  // out-of-range substring.
  std::string Journal() const {
    const std::string text = atm_test::ReadWhole(journalPath_);
    return text.size() >= journalBefore_ ? text.substr(journalBefore_) : text;
  }
  std::string Zep(const char* section, const char* key) {
    char text[256] = {};
    GetPrivateProfileStringA(section, key, "<none>", text, sizeof text, g_oConfiguration.m_szZEPConfigPath);
    return text;
  }
  static std::string BufferText(int id) {
    char text[600] = {};
    OBufferMgr::GetInstance().vGetBufferStr(id, text);
    return text;
  }
  // The four counts go to the reply's first four coin types, in hopper-position order.
  void Coins(int a, int b, int c, int d) {
    const int counts[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) proc().m_tReplyInfo.aiCoins[i] = counts[i];
  }
  // The device faults sent to the host link window since the given count.
  static std::vector<std::string> Faults(size_t since) {
    // Messages with code 8 are kept, and only the first two characters of each, for example "Y3".
    // Counting starts at since, so faults from earlier cases are skipped.
    std::vector<std::string> out;
    const auto got = RecordingWindow::Received();
    for (size_t i = since; i < got.size(); ++i)
      if (got[i].code == 8) out.push_back(got[i].data.substr(0, 2));
    return out;
  }
  // False gives the HLX fixture. DdcCoinPayout switches it on before SetUp.
  bool ddc_ = false;
  std::string journalPath_;
  size_t journalBefore_ = 0;
};

class DdcCoinPayout : public CoinPayout {
 protected:
  void SetUp() override {
    ddc_ = true;
    CoinPayout::SetUp();
  }
};

TEST_F(CoinPayout, CoinsComeFromTheHoppersAndJournalCountersAndBuffersAgree) {
  // Three coins of type 1 and two of type 3: C1 goes from 50 to 47, C3 from 30 to 28, C2 stays at
  // 40, and 3 + 2 = 5 coins reach the tray.
  Coins(3, 0, 2, 0);
  RecordingWindow hlx(HOST_LINK_WINDOW);
  EXPECT_EQ(proc().iCoinDispense(1), 0);
  EXPECT_EQ(HopperCount("C1"), 47);
  EXPECT_EQ(HopperCount("C2"), 40);
  EXPECT_EQ(HopperCount("C3"), 28);
  const sim::Balance coins = sim::CashDispenser::Coins().Count();
  EXPECT_TRUE(coins.Holds());
  EXPECT_EQ(coins.taken, 5) << "paid into the tray";

  const std::string journal = Journal();
  // Each line is searched from where the previous one was found, so the check holds only if the
  // lines appear in the listed order.
  size_t at = 0;
  for (const char* line : {"COIN HOPPER STATUS:", "[C1]:/CNY/  1/NORMAL/0050", "[C4]:/CNY/ 50/NORMAL/0020",
                           "COIN DISPENSE FROM HOST:", "        [DENOID1 CNY] OUT: 03", "        [DENOID3 CNY] OUT: 02",
                           "[CAS C1] OUT: 03", "[CAS C3] OUT: 02", "COIN PRESENT SUCCESS."}) {
    const size_t found = journal.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in this order\n" << journal;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(journal.find("DENOID2"), std::string::npos) << "no line for a coin type without coins";

  // Five digits per hopper, the same in the transaction record, its counter
  // copy and the device's dispensed totals of the supply counters.
  EXPECT_EQ(Zep("TRANSACTION", "LASTCOINDISPENSE"), "00003000000000200000");
  EXPECT_EQ(Zep("TRANSACTION", "lastcoinsdispensed"), "00003000000000200000");
  EXPECT_EQ(DeviceKey("SupplyCounters", "totalcoinsdispensed"), "00003000000000200000");
  EXPECT_EQ(DeviceKey("SupplyCounters", "coinsremained"), "00047000400002800020");
  // Buffer 8931 uses four digits per hopper (0003 0000 0002 0000). Its twenty-digit tail ends in
  // 23, which equals 3×1 + 2×10.
  EXPECT_EQ(BufferText(8931), "0003000000020000" "00000000000000000023");
  EXPECT_EQ(BufferText(8933), "0003000000020000");
  // The hopper counts are indexed by hopper position minus one, so C1 is index 0 and C3 is index
  // 2.
  EXPECT_EQ(proc().m_aiCoinHopperCount[0], 3);
  EXPECT_EQ(proc().m_aiCoinHopperCount[2], 2);
  EXPECT_TRUE(Faults(0).empty());
}

TEST_F(CoinPayout, ACoinTypeSpreadsOverTheHoppersOfItsPosition) {
  // Two hoppers at position 1: the first pays what it holds, the second the rest.
  sim::CashDispenser::Coins().Configure({CoinHopper("C1", '1', 1, 4), CoinHopper("D1", '1', 1, 30)});
  Coins(10, 0, 0, 0);
  EXPECT_EQ(proc().iCoinDispense(1), 0);
  EXPECT_EQ(HopperCount("C1"), 0);
  EXPECT_EQ(HopperCount("D1"), 24);
  const std::string journal = Journal();
  EXPECT_NE(journal.find("[CAS C1] OUT: 04"), std::string::npos) << journal;
  EXPECT_NE(journal.find("[CAS D1] OUT: 06"), std::string::npos) << journal;
}

TEST_F(CoinPayout, HopperFaultsEndTheReplyAndReportTheCoinDispenser) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  const struct {
    const char* sim;     // control line that makes the fault
    const char* journal;
    bool reported;       // the coin dispenser's fault goes to the host
  } cases[] = {
      {"coin load C2 0", "COIN DISPENSE FAIL TO ALLOT COINS, [CAS 2]: [B]", false},
      {"coin remove C2", "COIN DISPENSE FAIL TO ALLOT COINS, [CAS 2]: [B]", false},
      {"coin jam C2", "COIN DISPENSER | DISPENSE(-306/-306/FEED FAILURE)", true},
      {"coin fault -14", "GET COIN HOPPER STATUS FAILED", true},
  };
  for (const auto& c : cases) {
    // Each case starts again from two full hoppers before its own fault is made.
    sim::CashDispenser::Coins().Configure({CoinHopper("C1", '1', 1, 50), CoinHopper("C2", '2', 5, 40)});
    ASSERT_EQ(sim::ControlEndpoint::Execute(c.sim), "OK") << c.sim;
    // One coin from hopper 1 and two from hopper 2, so every case needs the faulted C2.
    Coins(1, 2, 0, 0);
    // The fault count and journal size are taken before the payout, so each case checks only its
    // own output.
    const size_t before = RecordingWindow::Received().size();
    const size_t journalAt = Journal().size();
    EXPECT_EQ(proc().iCoinDispense(1), 1) << c.sim;
    const std::string journal = Journal().substr(journalAt);
    EXPECT_NE(journal.find(c.journal), std::string::npos) << c.sim << "\n" << journal;
    EXPECT_EQ(journal.find("COIN PRESENT SUCCESS"), std::string::npos) << c.sim;
    if (c.reported) {
      // Polls up to 200 × 10 ms (2 s) until a fault message has arrived.
      for (int i = 0; i < 200 && Faults(before).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(Faults(before), std::vector<std::string>{"Y3"}) << c.sim;
      EXPECT_EQ(DeviceKey("COINDISPENSER", "transstatus").substr(0, 1), "3") << c.sim;
    } else {
      EXPECT_TRUE(Faults(before).empty()) << c.sim;
      // The coin that C1 could pay is not paid either, so nothing leaves the hoppers when any type
      // fails to allot.
      EXPECT_EQ(HopperCount("C1"), 50) << c.sim << ": nothing paid when a coin type cannot be allotted";
    }
    // Whatever the fault, the simulated coin balance must still hold.
    EXPECT_TRUE(sim::CashDispenser::Coins().Count().Holds()) << c.sim;
  }
}

TEST_F(CoinPayout, WithoutACoinDispenserOnlyTheFirstPayoutReportsIt) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  g_oConfiguration.m_iCoinDispenser = 0;
  Coins(1, 0, 0, 0);
  // With argument 0 the failed payout sends no fault. The later call with 1 sends exactly one Y3,
  // and C1 stays at 50.
  EXPECT_EQ(proc().iCoinDispense(0), 1);
  EXPECT_TRUE(Faults(0).empty()) << "coins after presented notes";
  EXPECT_EQ(proc().iCoinDispense(1), 1);
  for (int i = 0; i < 200 && Faults(0).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Faults(0), std::vector<std::string>{"Y3"});
  EXPECT_EQ(HopperCount("C1"), 50);
}

TEST_F(CoinPayout, ACoinsOnlyReplyPaysThroughItsDispenseFunctionOnce) {
  // The kernel function table is cleared. Entry 0 maps reply function 'D' to "BC" and has a next
  // state, so parsing the reply takes the dispense path.
  memset(g_oConfiguration.m_aKernelFuncFlag, 0, sizeof g_oConfiguration.m_aKernelFuncFlag);
  g_oConfiguration.m_aKernelFuncFlag[0] = {};
  g_oConfiguration.m_aKernelFuncFlag[0].cIdentifier = 'D';
  std::snprintf(g_oConfiguration.m_aKernelFuncFlag[0].szKernelFunc,
                sizeof g_oConfiguration.m_aKernelFuncFlag[0].szKernelFunc, "%s", "BC");
  g_oConfiguration.m_aKernelFuncFlag[0].cExistNextState = 1;
  auto reply = std::make_unique<tTransReplyRecord>();
  // The reply is zeroed first, so no stray field starts another function.
  memset(reply.get(), 0, sizeof(tTransReplyRecord));
  std::snprintf(reply->szFunction, sizeof reply->szFunction, "%s", "D");
  reply->iNextState = 100;
  // Four coins of the second type: C2 goes from 40 to 36 only if they are paid once.
  reply->aiCoins[1] = 4;
  // The previous command message is freed before a new one is set, and freed again after parsing,
  // so no state carries into later tests.
  proc().vFreeFuncCmdMsg();
  ASSERT_EQ(proc().iSetFuncCmdMsg(reply.get()), 0);
  EXPECT_EQ(proc().iParseFuncCmdMsg(), NEXT_CMD);
  proc().vFreeFuncCmdMsg();
  EXPECT_EQ(HopperCount("C2"), 36) << "paid by the dispense, not again by the present";
}

TEST_F(CoinPayout, ErrorTypeOfAFailedDispense) {
  // The short record lacks 3 of the 4 coins of the third type. Each case gives the error type
  // expected for a result code and for a full or short payout; for example, FEED_FAILURE gives 3
  // when short and 10 when full.
  const int32_t requested[8] = {2, 3, 4, 0, 0, 0, 0, 0};
  const int32_t short3[8] = {2, 3, 1, 0, 0, 0, 0, 0};
  const struct {
    int result;
    const int32_t* dispensed;
    int type;
  } cases[] = {
      {CDM_ERR_NOTES_LEFT, requested, 13}, {CDM_ERR_JAM, short3, 13},        {CDM_ERR_HARDWARE, short3, 10},
      {CDM_ERR_FEED_FAILURE, short3, 3},   {CDM_ERR_FEED_FAILURE, requested, 10},
      {CDM_ERR_CASH_UNIT_EMPTY, short3, 3},
  };
  for (const auto& c : cases) {
    // Starts at -1 so an output left unset fails the comparison.
    int type = -1;
    proc().vGetCoinDispenseErrorType(c.result, requested, c.dispensed, type);
    EXPECT_EQ(type, c.type) << c.result;
  }
  // By the unit-id table: the unit the cash-unit error event named.
  WritePrivateProfileStringA("CoinCassetteType", "DispenseCoinByHostType", "1", g_oConfiguration.m_szCommonConfigPath);
  std::snprintf(g_oConfiguration.m_aszCoinCassetteType[1], sizeof g_oConfiguration.m_aszCoinCassetteType[1], " C4 ");
  // A zeroed 600-byte event record with only the unit id "C4" written at the cash-unit error id
  // offset.
  std::string record(600, '\0');
  record.replace(ICDM::kCashUnitErrorIdOffset, 2, "C4");
  // Protocol 1 applies only while the event is handled, and is then reset to HLX.
  g_oConfiguration.m_iProtocol = 1;
  CoinCashUnitEventProc(ICDM::kEventCashUnitError, record.data(), static_cast<int>(record.size()));
  g_oConfiguration.m_iProtocol = 0;
  int type = -1;
  proc().vGetCoinDispenseErrorType(CDM_ERR_CASH_UNIT_EMPTY, requested, short3, type);
  EXPECT_EQ(type, 2);
}

TEST_F(DdcCoinPayout, AJammedHopperWritesTheCoinStatusAndNotifiesTheHostLink) {
  RecordingWindow link(HOST_LINK_WINDOW);
  // The function command counter is set to 2 before the jam is made.
  proc().m_iFuncCmdCounter = 2;
  ASSERT_EQ(sim::ControlEndpoint::Execute("coin jam C2"), "OK");
  Coins(1, 2, 0, 0);
  EXPECT_EQ(proc().iCoinDispense(1), 1);
  // Hopper 2 inoperative: its code and MDS; the supply text shows the coin
  // paid from hopper 1 and hopper 2's low letter.
  EXPECT_EQ(DeviceKey("COINDISPENSER", "solicitedstatus"),
            std::string("0185") + "1A012b003C004D00" + "\x1c" + "002CN01" + ":3D:31:38");
  for (int i = 0; i < 200 && Faults(0).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Under DDC the host link receives "G3", not HLX's "Y3". C1 still pays its one coin, 50 to 49.
  EXPECT_EQ(Faults(0), std::vector<std::string>{"G3"});
  EXPECT_EQ(HopperCount("C1"), 49) << "the coin of the good hopper is paid";
}

TEST_F(DdcCoinPayout, ADeviceFaultIsReportedOnceAsTheDeviceState) {
  RecordingWindow link(HOST_LINK_WINDOW);
  // In-service mode, with the CN01 event flags cleared, so only the flag raised next is in play.
  g_iTerminalMode = MODE_INSERVICE;
  ODDCMsgCN01& cn01 = *ODDCMsgCN01::oGetInstance();
  cn01.ResetEvent2Flag();
  ASSERT_EQ(sim::ControlEndpoint::Execute("coin fault -14"), "OK");
  cn01.vRaiseFlag("CDM_STAT_HWERROR");  // as the device-status event raises it
  Coins(1, 0, 0, 0);
  EXPECT_EQ(proc().iCoinDispense(1), 1);
  const std::string status = DeviceKey("COINDISPENSER", "solicitedstatus");
  // Only the head and the last 13 characters of the status are compared.
  EXPECT_EQ(status.substr(0, 4), "0903");
  EXPECT_EQ(status.substr(status.size() - 13), "CN01:38:00:00");
  // Reporting the fault with the dispense resets the raised flag to 0.
  EXPECT_EQ(cn01.iGetFlag("CDM_STAT_HWERROR"), 0) << "the status thread does not report it again";
}

TEST(CoinCounters, AFreshRecordWritesZerosAndANullTextChangesNothing) {
  // The ZEP path is pointed at a scratch directory and restored at the end. Only non-fatal checks
  // come between, so the restore always runs.
  const std::string dir = atm_test::MakeScratchDir("coincounters");
  char saved[sizeof g_oConfiguration.m_szZEPConfigPath];
  std::memcpy(saved, g_oConfiguration.m_szZEPConfigPath, sizeof saved);
  std::snprintf(g_oConfiguration.m_szZEPConfigPath, sizeof g_oConfiguration.m_szZEPConfigPath, "%s/ZEPConfig.ini",
                dir.c_str());
  CCoinDispenser counters;
  // A null text leaves the counters at their starting zeros. WriteCounters returns 1 and writes
  // "00000" and twenty zeros.
  counters.SetCoinsDispensed(nullptr);
  EXPECT_EQ(counters.WriteCounters(), 1);
  char text[64] = {};
  GetPrivateProfileStringA("TRANSACTION", "lastcoinageamount", "", text, sizeof text,
                           g_oConfiguration.m_szZEPConfigPath);
  EXPECT_STREQ(text, "00000");
  GetPrivateProfileStringA("TRANSACTION", "lastcoinsdispensed", "", text, sizeof text,
                           g_oConfiguration.m_szZEPConfigPath);
  EXPECT_STREQ(text, "00000000000000000000");
  // A 50-character text is kept only up to its first 40 characters.
  counters.SetCoinsDispensed(std::string(50, '7').c_str());
  EXPECT_EQ(std::string(counters.pszCoinsDispensed()), std::string(40, '7'));
  std::memcpy(g_oConfiguration.m_szZEPConfigPath, saved, sizeof saved);
}

}  // namespace
