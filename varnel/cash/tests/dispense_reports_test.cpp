// What the dispenser adapter and the hub report around a dispense: the
// device results in the control application's record, the cassette presence
// of the DDC dialect, the supply status with an unusable cash-in module, the
// cash-in cassette counts and the shutter close with its blind retries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../base/tests/trace_reader.h"
#include "../../generic/tests/recording_window.h"
#include "KIB_CIM.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash_fixture.h"
#include "sim/cash_in.h"

namespace {

using cashtest::Cas;

class DispenseReports : public cashtest::CashTerminal {
 protected:
  void SetUp() override {
    CashTerminal::SetUp();
    Load({Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 30), Cas("CAS3", '3', 20, 8)});
  }
  void TearDown() override {
    g_oConfiguration.m_iProtocol = 0;
    g_oConfiguration.m_iCashIn = 0;
    delete g_pCIM;
    g_pCIM = nullptr;
    sim::CashInModule::Instance().Reset();
    CashTerminal::TearDown();
  }
  bool Dispense(int32_t a, int32_t b = 0) {
    int32_t requested[8] = {a, b};
    return OCashBox::GetInstance().iAllotDispenseNotes(requested) == 0 &&
           g_pCDM->iDispense(OCashBox::GetInstance().pGetDispenseAllot());
  }
  static int32_t RecordInt(int offset) {
    int32_t value = 0;
    std::memcpy(&value, g_oGeneric.m_tDepositInfo.acData + offset, sizeof value);
    return value;
  }
  static tDevReturn RecordEntry(int i) {
    tDevReturn entry{};
    std::memcpy(&entry, g_oGeneric.m_tDepositInfo.acData + tDepositInfoRecord::kDevResultsOffset + i * sizeof entry,
                sizeof entry);
    return entry;
  }
  static void Common(const char* section, const char* key, const char* value) {
    WritePrivateProfileStringA(section, key, value, g_oConfiguration.m_szCommonConfigPath);
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static sim::CashInUnit CashInUnit(const char* id, int count, char status = '0') {
    sim::CashInUnit u;
    u.id = id;
    u.count = u.loaded = count;
    u.status = status;
    return u;
  }
};

// The record carries the dispense's own result entries and code, over a
// cleared record, for a good and for a failed dispense.
TEST_F(DispenseReports, TheDeviceResultsOfEachDispenseFillTheCashInformationRecord) {
  std::memset(g_oGeneric.m_tDepositInfo.acData, 'X', sizeof g_oGeneric.m_tDepositInfo.acData);
  ASSERT_TRUE(Dispense(2));
  EXPECT_EQ(g_oGeneric.m_tDepositInfo.acData[0], 0) << "the record is cleared first";
  EXPECT_EQ(RecordInt(tDepositInfoRecord::kResultCodeOffset), 0);
  EXPECT_EQ(RecordInt(tDepositInfoRecord::kUploadFlagOffset), 0);
  EXPECT_EQ(RecordEntry(0).iLogicCode, 0);
  EXPECT_STREQ(RecordEntry(0).acDescription, g_pCDM->pGetLastReturn()[0].acDescription);

  ASSERT_TRUE(g_pCDM->bDeliver());
  ASSERT_TRUE(sim::CashDispenser::Instance().TakeNotes());
  sim::CashDispenser::Instance().SetJammed("CAS1", true);
  EXPECT_FALSE(Dispense(3));
  const int code = g_pCDM->iGetLastLogicCode();
  ASSERT_NE(code, 0);
  EXPECT_EQ(RecordInt(tDepositInfoRecord::kResultCodeOffset), code);
  EXPECT_EQ(RecordEntry(0).iLogicCode, code);
  EXPECT_EQ(RecordEntry(0).iType, g_pCDM->pGetLastReturn()[0].iType);
  sim::CashDispenser::Instance().SetJammed("CAS1", false);
  int rejected = 0;
  g_pCDM->bReject(&rejected);
  ExpectBalance();
}

TEST_F(DispenseReports, BitsToNibble) {
  const struct {
    const char* bits;
    int value;
  } cases[] = {{"0000", 0}, {"1000", 1}, {"0100", 2}, {"0001", 8}, {"1110", 7}, {"1111", 15}};
  for (const auto& c : cases) EXPECT_EQ(OCDM::iBitsToNibble(c.bits), c.value) << c.bits;
}

// DDC: the reject bin and the hoppers present, written as the cash
// handler's DI01 status, and the host link window told; HLX writes nothing.
TEST_F(DispenseReports, CassettePresenceBecomesTheDdcUnsolicitedStatus) {
  RecordingWindow host(HOST_LINK_WINDOW);
  EXPECT_EQ(g_pCDM->iWriteDdcPresenceStatus(), 0);
  EXPECT_EQ(DeviceKey("CashHandler", "unsolicitedstatus"), "<none>") << "HLX";

  g_oConfiguration.m_iProtocol = 1;
  sim::CashDispenser::Instance().SetMissing("CAS3", true);
  EXPECT_EQ(g_pCDM->iWriteDdcPresenceStatus(), 0);
  // Reject bin, hoppers 1 and 2 present: "00011110".
  EXPECT_EQ(DeviceKey("CashHandler", "unsolicitedstatus"), "?DI01\x1c" "000DI01:61:87:00");
  bool told = false;
  for (const RecordingWindow::Got& m : RecordingWindow::Received()) told = told || m.code == 25u;
  EXPECT_TRUE(told);

  sim::CashDispenser::Instance().SetMissing("CAS3", false);
  sim::CashDispenser::Instance().SetHardwareFault(-14);
  EXPECT_EQ(g_pCDM->iWriteDdcPresenceStatus(), -1) << "the cassettes cannot be read";
  sim::CashDispenser::Instance().SetHardwareFault(0);
}

// The first supply character is '4' while cash-in is configured but its
// module cannot take notes; the cash-in cassette counts follow the module.
TEST_F(DispenseReports, AnUnusableCashInModuleShowsInTheSupplyStatusAndTheCassetteCounts) {
  CLogicalCassetteMgr& cassettes = CLogicalCassetteMgr::GetInstance();
  cassettes.vUpdateSupplyStatus();
  const std::string fine = DeviceKey("CashHandler", "SupplyStatus");
  ASSERT_EQ(fine.substr(0, 1), "1");
  g_oGeneric.vSetSupplyCountersInfo();
  EXPECT_EQ(DeviceKey("SupplyCounters", "BNACassetteCounts"), "") << "no cash-in module";

  g_oConfiguration.m_iCashIn = 1;
  cassettes.vUpdateSupplyStatus();
  EXPECT_EQ(DeviceKey("CashHandler", "SupplyStatus"), "4" + fine.substr(1)) << "no module object";

  g_pCIM = new ICIM();
  sim::CashInModule::Instance().Configure({CashInUnit("CIN1", 30), CashInUnit("CIN2", 7)});
  cassettes.vUpdateSupplyStatus();
  EXPECT_EQ(DeviceKey("CashHandler", "SupplyStatus"), fine);
  g_oGeneric.vSetSupplyCountersInfo();
  EXPECT_EQ(DeviceKey("SupplyCounters", "BNACassetteCounts"), "020003000007");

  sim::CashInModule::Instance().Configure({CashInUnit("CIN1", 30, '4'), CashInUnit("CIN2", 7, '4')});
  cassettes.vUpdateSupplyStatus();
  EXPECT_EQ(DeviceKey("CashHandler", "SupplyStatus"), "4" + fine.substr(1)) << "every cash-in unit missing";
  ExpectBalance();
}

// Without a jam code the shutter is closed once; with one, a jammed shutter
// is tried again BlindRetryCount times more and the close result returned;
// notes still at the position are waited for no longer than the time-out.
TEST_F(DispenseReports, ShutterCloseRetriesABlockedShutterABoundedNumberOfTimes) {
  sim::CashDispenser& hw = sim::CashDispenser::Instance();
  ASSERT_TRUE(g_pCDM->bOpenShutter());
  EXPECT_EQ(g_oGeneric.iCloseShutterWithRetry(1), 1) << "closed";
  EXPECT_FALSE(hw.ShutterOpen());

  hw.SetShutterJam(true);
  {
    trace_test::Mark mark;
    EXPECT_EQ(g_oGeneric.iCloseShutterWithRetry(0), 0);
    EXPECT_EQ(Count(mark.Since(), "CloseShutter RETURN"), 1u) << mark.Since();
  }
  Common("CDM", "CloseShutterReturnError", "-310");
  Common("CDM", "BlindCloseShuetterSleepTime", "0");
  Common("CDM", "BlindRetryCount", "2");
  {
    trace_test::Mark mark;
    EXPECT_EQ(g_oGeneric.iCloseShutterWithRetry(0), 2) << "the jam code's result";
    EXPECT_EQ(Count(mark.Since(), "CloseShutter RETURN"), 4u) << mark.Since();
  }
  hw.SetShutterJam(false);

  // Notes at the position and no time left: closed at once.
  ASSERT_TRUE(Dispense(1));
  ASSERT_TRUE(g_pCDM->bDeliver());
  Common("CDM", "CloseShutterTimeOut", "0");
  EXPECT_EQ(g_oGeneric.iCloseShutterWithRetry(0), 1);
  ASSERT_TRUE(hw.TakeNotes());
  ExpectBalance();
}

}  // namespace
