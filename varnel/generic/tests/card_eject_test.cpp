// The card return over the card reader library and its simulated reader:
// nothing to return, a card taken at the mouth, and the capture at the
// take-card time-out after one repeated eject.
#include <gtest/gtest.h>
#include <windows.h>
#include <xfs/idc.h>
#include <xfs/sim_services.h>

#include <platform/clock.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Hardware/CCardReader.h"
#include "OCardDev.h"
#include "base/LOGMODULE/TLog.h"
#include "app/OSound.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"
#include "base/tests/trace_reader.h"
#include "platform/path.h"
#include "generic/tests/sim_card_reader.h"
#include "test_support.h"
#include "ticking_clock.h"
#include "base/tests/trace_text.h"

// Declared here: the device globals' header names the device libraries' own
// result record, which the card reader library defines apart.
extern CCardReader* g_pCardReader;
extern volatile int32_t g_bStopBeep;

namespace {

class CardEject : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = atm_test::MakeScratchDir("cardeject");
    char old[1024] = {};
    GetCurrentDirectoryA(sizeof old, old);
    oldDir_ = old;
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    std::ofstream(dir + "/CommonConfig.ini") << "[IDC]\r\nReadRawData=7\r\n[LOG]\r\nLogXFSPath=" << dir << "/\r\n";
    ASSERT_TRUE(reader_.Install(dir));
    g_oConfiguration.m_aiHostTimer[2] = 0;
    OInService::GetInstance().m_iCardLightReset = 0;
  }
  void TearDown() override {
    StopClock();
    reader_.Remove();
    g_oConfiguration.m_aiHostTimer[9] = 30;
    SetCurrentDirectoryA(oldDir_.c_str());
  }
  void InsertAndIntake() {
    sim::Card card;
    card.track2 = "4761739001010010=25122011143878089";
    ASSERT_TRUE(reader_.Intake(card));
  }
  // The fake clock moves on by itself while the eject waits.
  void StartClock(uint64_t msPerTick = 250) {
    clock_ = std::make_unique<atm_test::TickingClock>(msPerTick);
    clock_->Start();
  }
  void StopClock() {
    if (!clock_ || !clock_->Running()) return;
    // The take-card beep worker sleeps on this clock: it keeps running, and
    // faster than its ticks, until the worker has seen its stop flag.
    g_bStopBeep = 1;
    for (int i = 0; i < 2000 && g_iBeepThreadRunning; ++i) {
      clock_->Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    clock_->Stop();
  }
  simreader::Reader reader_;
  sim::CardSlot& slot_ = reader_.slot;
  std::string oldDir_;
  std::unique_ptr<atm_test::TickingClock> clock_;
};

TEST_F(CardEject, NoCardReturnsAtOnceAndEndsTheSession) {
  trace_test::OwnDay day;
  tDevReturn ret[DEV_RETURN_COUNT];
  TraceText();
  const size_t before = TraceText().size();
  OInService::GetInstance().vSetCustomerSessionFlag(1);
  EXPECT_EQ(g_oGeneric.iEjectCard(30, ret, 0, nullptr, 0, 0, 0), 0);
  const std::string trace = TraceText().substr(before);
  EXPECT_FALSE(OInService::GetInstance().bIsCustomerSession()) << "the session ends";
  EXPECT_EQ(trace.find("CARD TAKEN"), std::string::npos) << "no wait";
}

// The device list decides, not the adapter object: without a configured
// reader nothing is ejected or captured, even with a card inside.
TEST_F(CardEject, ReaderNotConfiguredIsNeverDriven) {
  InsertAndIntake();
  g_oConfiguration.m_iCardReaderType = 0;
  tDevReturn ret[DEV_RETURN_COUNT];
  EXPECT_EQ(g_oGeneric.iEjectCard(30, ret, 1, nullptr, 0, 0, 1), 0);
  EXPECT_FALSE(slot_.CardAtMouth());
  EXPECT_EQ(g_oGeneric.iCaptureCard(ret, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(slot_.Status().binCount, 0);
  g_oConfiguration.m_iCardReaderType = 1;
  tCardReaderState state{};
  g_pCardReader->iReadStatus(ret, &state);
  EXPECT_EQ(state.iMedia, 1) << "the card is still inside";
}

// Off-line mode's card return: the eject waits host timer 9 for the card,
// then captures it.
TEST_F(CardEject, ReturnAndEndSessionWaitsHostTimerNine) {
  InsertAndIntake();
  g_oConfiguration.m_aiHostTimer[9] = 3;
  // The eject's own sleeps pass at once and count in full; everything else
  // runs at real speed, so that only a wrong timer comes near 30 s, however
  // slow a loaded machine makes the real work of the eject and capture.
  StartClock(1);
  clock_->StepSleepsOf(std::this_thread::get_id());
  OProcFunction::GetInstance().vSetCardRetainFlag('0');
  OInService::GetInstance().vSetCustomerSessionFlag(1);
  const uint64_t start = GetTickCount();
  EXPECT_EQ(g_oGeneric.iReturnCardAndEndSession(), '1');
  const uint64_t spent = GetTickCount() - start;
  const std::string trace = TraceText();
  StopClock();
  EXPECT_GE(spent, 3000u);
  EXPECT_LT(spent, 30000u);
  EXPECT_EQ(slot_.Status().binCount, 1);
  EXPECT_EQ(OProcFunction::GetInstance().cGetCardRetainFlag(), '1') << "the card is marked retained";
  EXPECT_FALSE(OInService::GetInstance().bIsCustomerSession());
  // The retained-card counter is the reader's own count.
  EXPECT_EQ(g_oGeneric.iGetCounter(1), 1);
  EXPECT_EQ(g_oGeneric.iGetCounter(3), 0);
  EXPECT_EQ(g_oGeneric.iGetCounter(9), -1);
  g_oConfiguration.m_iCardReaderType = 0;
  EXPECT_EQ(g_oGeneric.iGetCounter(1), 0) << "no reader configured";
}

TEST_F(CardEject, CardTakenAtTheMouthEndsTheWait) {
  InsertAndIntake();
  StartClock();
  std::thread holder([this] {
    while (!slot_.CardAtMouth()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    slot_.TakeCard();
  });
  EXPECT_EQ(g_oGeneric.iEjectCard(30, nullptr, 0, nullptr, 0, 0, 1), 0);
  holder.join();
  const std::string trace = TraceText();  // the fake day's trace file
  StopClock();
  EXPECT_EQ(g_bStopBeep, 1);
  EXPECT_NE(trace.find("CARD TAKEN"), std::string::npos);
}

TEST_F(CardEject, CardLeftAtTheMouthIsEjectedAgainThenCaptured) {
  char devicePath[sizeof g_oConfiguration.m_szDevicePath];
  memcpy(devicePath, g_oConfiguration.m_szDevicePath, sizeof devicePath);
  const std::string deviceIni = atm_test::MakeScratchDir("cardejectdev") + "/Device.ini";
  snprintf(g_oConfiguration.m_szDevicePath, sizeof g_oConfiguration.m_szDevicePath, "%s", deviceIni.c_str());
  InsertAndIntake();
  strcpy(g_oGeneric.m_szCardNo, "4761739001010010");
  StartClock();
  const uint64_t start = GetTickCount();
  EXPECT_EQ(g_oGeneric.iEjectCard(4, nullptr, 0, nullptr, 0, 0, 1), '1');
  const uint64_t spent = GetTickCount() - start;
  const std::string trace = TraceText();
  StopClock();
  EXPECT_GE(spent, 4000u);
  EXPECT_FALSE(slot_.CardAtMouth());
  EXPECT_EQ(g_bStopBeep, 1);
  EXPECT_NE(trace.find("CAPTURING CARD.."), std::string::npos);
  EXPECT_EQ(trace.find("4761739001010010"), std::string::npos) << "the card number is never traced whole";
  // The supply counters carry the retained card at once.
  char captured[16] = {};
  GetPrivateProfileStringA("SupplyCounters", "CardsCaptured", "", captured, sizeof captured, deviceIni.c_str());
  EXPECT_STREQ(captured, "00001");
  memcpy(g_oConfiguration.m_szDevicePath, devicePath, sizeof devicePath);
}

// A failed eject in the close state captures the session's card; with no
// session and no card read (power-up, empty reader) nothing is captured.
TEST_F(CardEject, FailedEjectInTheCloseStateCapturesOnlyASessionsCard) {
  TraceText();
  tDevReturn ret[DEV_RETURN_COUNT] = {};
  g_oGeneric.m_szCardNo[0] = 0;
  OInService::GetInstance().vSetCustomerSessionFlag(0);
  size_t before = TraceText().size();
  EXPECT_EQ(g_oGeneric.iHandleCardEjectFailure(0, ret), 1);
  EXPECT_EQ(TraceText().find("CAPTURING CARD..", before), std::string::npos);

  InsertAndIntake();
  strcpy(g_oGeneric.m_szCardNo, "4761739001010010");
  OInService::GetInstance().vSetCustomerSessionFlag(1);
  before = TraceText().size();
  EXPECT_EQ(g_oGeneric.iHandleCardEjectFailure(0, ret), 49);
  EXPECT_NE(TraceText().find("CAPTURING CARD..", before), std::string::npos);
  EXPECT_EQ(slot_.Status().binCount, 1);
  EXPECT_FALSE(OInService::GetInstance().bIsCustomerSession());
  g_oGeneric.m_szCardNo[0] = 0;
}

}  // namespace
