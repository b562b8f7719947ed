// The state procedures over the simulated PIN pad: selections, entries,
// switches, the PIN block, Cancel and the keyboard time-out (on the fake
// clock), and the dispatcher's roads to the default close state.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/tests/config_fixture.h"
#include "CIHoldwell.h"
#include "app/DeviceGlobals.h"
#include "app/OVarnel.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "sim/devices.h"
#include "sim/pin_pad.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const unsigned char kW01[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};

std::string TraceText() {
  g_oTrace.vPrintRaw("--\n");
  return atm_test::ReadWhole(platform::MapPath(g_oTrace.GetFullPath()));
}

OBufferMgr& Buffers() { return OBufferMgr::GetInstance(); }
OInService& Svc() { return OInService::GetInstance(); }

class States : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool once = false;
    if (!once) {
      cfgtest::EnsureStore();
      g_pEPPKey = new OEPPKey();
      g_pEPPKey->vSetProcFun(vDeviceEventProc);
      once = true;
    }
    run_ = fs::path(atm_test::MakeScratchDir("statesrun")) / "VARNEL";
    fs::create_directories(run_ / "hlxconfig" / "state");
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    g_oConfiguration.vSetConfigPaths();
    g_oConfiguration.m_iProtocol = 0;
    g_oConfiguration.m_iKeyboardType = 2;
    for (int& t : g_oConfiguration.m_aiHostTimer) t = 30;
    sim::Devices::Instance().Reset();
    sim::PinPadKeys::Instance().Reset();
    for (int id : {64, 65, 66, 67, 8892}) Buffers().vClearBuffer(id);
  }
  void State(const char* name, const char* text) {
    std::ofstream(run_ / "hlxconfig" / "state" / (std::string(name) + ".txt"), std::ios::binary) << text;
  }
  void Load() { CStateManager::GetInstance().iReloadStateTables(1); }
  // Runs state `number` on a worker; keys are pressed as the PIN pad takes
  // them. Returns the next state.
  int Run(int number, const std::string& keys = "") {
    Svc().vSetNextState(number);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      Svc().iProcessState();
      done = true;
    });
    for (char k : keys) EXPECT_TRUE(sim::PinPadKeys::Instance().Press(std::string(1, k))) << k;
    worker.join();
    return Svc().iGetCurrentState();
  }
  // As Run, moving the fake clock on until the state has ended.
  int RunTimed(int number, const std::string& keysAfterFirstTimeOut = "") {
    platform::FakeClock clock;
    platform::SetClock(&clock);
    Svc().vSetNextState(number);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      Svc().iProcessState();
      done = true;
    });
    bool pressed = keysAfterFirstTimeOut.empty();
    const int enabledBefore = Enables();
    for (int i = 0; i < 20000 && !done; ++i) {
      // The second key input is the dialogue's.
      if (!pressed && Enables() - enabledBefore >= 2 && sim::PinPadKeys::Instance().IsAccepting()) {
        EXPECT_TRUE(sim::PinPadKeys::Instance().Press(keysAfterFirstTimeOut));
        pressed = true;
      }
      if (!pressed) clock.Advance(1000);
      else if (keysAfterFirstTimeOut.size() < 2 || !sim::PinPadKeys::Instance().IsAccepting()) clock.Advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    platform::SetClock(nullptr);
    return Svc().iGetCurrentState();
  }
  // Key inputs started on the PIN pad so far.
  static int Enables() {
    int n = 0;
    for (const std::string& line : sim::Devices::Instance().Log()) n += line.find("OEPPUserKey GetData") != std::string::npos;
    return n;
  }
  fs::path run_;
};

}  // namespace

TEST_F(States, SelectionStatesWriteTheirLettersAndGoOn) {
  State("010", "E030100110120130255255003");  // four FDK: A, B active, op-code position 3
  State("020", "Y040100110150255005036255");  // eight FDK: mask 036 (C, G), position 5
  State("030", "D040000001002004000000255");  // preset: clear all, A pos 0, B pos 1, C pos 2
  Load();
  Buffers().vSetBufferStr(8892, "ZZZZZZZZ");
  EXPECT_EQ(Run(10, "B"), 130);
  EXPECT_EQ(std::string(Buffers().pszGetBuffer(8892)), "ZZZBZZZZ");
  EXPECT_EQ(Run(10, "%"), 110) << "Cancel";
  // An inactive FDK is not taken: the next active one is.
  EXPECT_EQ(Run(20, "G"), 150);
  EXPECT_EQ(std::string(Buffers().pszGetBuffer(8892)), "ZZZBZGZZ");
  EXPECT_EQ(Run(30), 40);
  EXPECT_EQ(std::string(Buffers().pszGetBuffer(8892)), "ABC     ");
}

TEST_F(States, AmountAndInformationEntriesFillTheirBuffers) {
  State("040", "F050100110200210255255051");
  State("050", "H060100110300255255255000");  // masked, buffer C
  State("051", "H060100110300255255255003");  // shown, buffer B
  Load();
  EXPECT_EQ(Run(40, "0120@35B"), 210);
  EXPECT_STREQ(Buffers().pszGetBuffer(65), "000000000035") << "Clear empties, leading zeros dropped";
  EXPECT_EQ(Run(40, "9999999999999A"), 200);
  EXPECT_STREQ(Buffers().pszGetBuffer(65), "999999999999") << "twelve digits at most";
  EXPECT_EQ(Run(50, "4711A"), 300);
  EXPECT_STREQ(Buffers().pszGetBuffer(67), "4711");
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("INFORMATION ENTRY [****]."), std::string::npos);
  EXPECT_EQ(trace.find("INFORMATION ENTRY [4711]."), std::string::npos) << "masked echo";
  EXPECT_EQ(Run(51, "12A"), 300);
  EXPECT_STREQ(Buffers().pszGetBuffer(66), "12");
  EXPECT_EQ(Run(51, "5%"), 110);
}

TEST_F(States, SwitchesAndTheFdkInformationState) {
  State("060", "K100101102103104105106107");
  State("061", "W200201202203204205206207");
  State("062", "X070100110300063012255000");  // values of Z 063, buffer B with 2 zeros, all FDKs
  State("063", "Z001002003004005006007008");
  Load();
  g_oGeneric.m_iFitStateDigit = 2;
  EXPECT_EQ(Run(60), 102);
  g_oGeneric.m_iFitStateDigit = 9;
  EXPECT_EQ(Run(60), CStateManager::kDefaultClose) << "no such FIT branch";
  EXPECT_EQ(Run(62, "H"), 300);
  EXPECT_STREQ(Buffers().pszGetBuffer(66), "00700");
  EXPECT_EQ(Run(61), 206) << "the last FDK (H) picks its branch";
}

TEST_F(States, PinEntryKeepsOnlyThePinBlock) {
  State("070", "B020100110255255000300003");
  Load();
  ASSERT_TRUE(sim::PinPadKeys::Instance().SetKey("W01", std::vector<unsigned char>(kW01, kW01 + 16)));
  Buffers().vSetBufferStr(89, "4761739001010010=2512");
  g_oGeneric.iGetCardInfo(1000, 0);
  g_oGeneric.m_iMinPinLen = 4;
  g_oGeneric.m_iMaxPinLen = 6;
  // Enter with 3 digits is refused by the PIN pad; Clear starts again.
  EXPECT_EQ(Run(70, "123!@48217!"), 300);
  const std::string block = Buffers().pszGetBuffer(64);
  ASSERT_EQ(block.size(), 16u);
  unsigned char enc[8], clear[8];
  for (int i = 0; i < 8; ++i) enc[i] = static_cast<unsigned char>(std::stoi(block.substr(2 * i, 2), nullptr, 16));
  ASSERT_TRUE(bPinPadDes(kW01, 16, false, enc, 8, clear));
  // ISO 9564 format 0: 0, length, PIN, F fill, XOR the 12 account digits.
  const unsigned char pan[8] = {0, 0, 0x17, 0x39, 0x00, 0x10, 0x10, 0x01};
  const unsigned char pin[8] = {0x05, 0x48, 0x21, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(clear[i] ^ pan[i], pin[i]) << i;
  EXPECT_STREQ(Svc().pszGetPinBlock(), block.c_str());
  // No digit of the PIN nor the key reached a log.
  for (const std::string& line : sim::Devices::Instance().Log()) EXPECT_EQ(line.find("48217"), std::string::npos);
  EXPECT_EQ(TraceText().find("48217"), std::string::npos);
  EXPECT_EQ(TraceText().find(block), std::string::npos);

  EXPECT_EQ(Run(70, "12%"), 110) << "Cancel";
  EXPECT_STREQ(Buffers().pszGetBuffer(64), "");
  // Without the PIN key no block is formed: the session closes.
  sim::PinPadKeys::Instance().DeleteAllKeys();
  EXPECT_EQ(Run(70, "1234!"), CStateManager::kDefaultClose);
  EXPECT_STREQ(Buffers().pszGetBuffer(64), "");
  EXPECT_NE(TraceText().find("PIN BLOCK FAILED"), std::string::npos);
}

TEST_F(States, KeyboardTimeOutRunsTheDialogue) {
  State("080", "E030100110120130255255003");
  Load();
  // No key, no answer in the dialogue: the time-out next state.
  const int before = Enables();
  EXPECT_EQ(RunTimed(80), 100);
  EXPECT_EQ(Enables() - before, 2) << "the selection's key input, then the dialogue's";
  // More time ('A' in the dialogue), then an FDK.
  EXPECT_EQ(RunTimed(80, "AB"), 130);
  // Cancel in the dialogue: the cancel next state.
  EXPECT_EQ(RunTimed(80, "%"), 110);
}

TEST_F(States, DispatcherClosesOnUnknownTypesAndStatesWithoutANextState) {
  State("090", "Q001");
  State("091", "K091091091091091091091091");  // switches to itself
  State("092", "Z001");
  Load();
  EXPECT_EQ(Run(90), CStateManager::kDefaultClose);
  g_oGeneric.m_iFitStateDigit = 0;
  EXPECT_EQ(Run(91), CStateManager::kDefaultClose);
  EXPECT_EQ(Run(92), CStateManager::kDefaultClose);
  // A missing state is the default close record: it closes the session and
  // goes on to state 000 (no close delay here).
  g_oConfiguration.m_aiHostTimer[2] = 0;
  EXPECT_EQ(Run(95), 0);
  EXPECT_STREQ(Buffers().pszGetBuffer(8920), "095") << "previous state";
  EXPECT_NE(TraceText().find("STATE 095 NOT EXIST, GO-TO-DEFAULT-CLOSE-STATE."), std::string::npos);
  Svc().vSetNextState(CStateManager::kDefaultClose);
  EXPECT_EQ(Svc().iGetCurrentState(), CStateManager::kDefaultClose);
  EXPECT_STREQ(Buffers().pszGetBuffer(8920), "000") << "previous state";
}
