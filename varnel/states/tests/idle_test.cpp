// The idle worker over the card reader adapter and the simulated card slot:
// a good read that matches the FIT, a card that matches none, and a card
// whose tracks miss the read conditions (error screen, card back).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "CIHoldwell.h"
#include "DevReturn.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OVarnel.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "process_support.h"
#include "sim/card_slot.h"
#include "sim/pin_pad.h"
#include "states/CStateManager.h"
#include "states/CZeroState.h"
#include "states/OInService.h"
#include "states/OKey.h"
#include "test_support.h"
#include "../../generic/tests/recording_window.h"
#include "base/tests/trace_text.h"

namespace fs = std::filesystem;

namespace {

// Waits by the clock: each look may read a long trace.
bool WaitFor(const std::function<bool()>& ready, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ready();
}

sim::CardSlot& Slot() { return sim::Terminal::Instance().Card(); }

// The program closes its card reader before it ends; so do these tests, so that
// no event of the reader comes after the objects it reaches are gone.
class CloseCardReaderAtEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_pCardReader) g_pCardReader->iClose();
  }
};
::testing::Environment* const g_closeCardReader = ::testing::AddGlobalTestEnvironment(new CloseCardReaderAtEnd);
OInService& IdleSvc() { return OInService::GetInstance(); }

class Idle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path src = fs::path(atm_test::SourceRoot()) / "samples" / "VARNEL";
    run_ = fs::path(atm_test::MakeScratchDir("idle")) / "VARNEL";
    fs::copy(src, run_, fs::copy_options::recursive);
    fs::remove_all(run_ / "HLXConfig" / "Localstate");
    fs::create_directories(run_ / "HLXConfig" / "Localstate");
    // Idle screen 010, good read 001, error screen 011, track 2 needed,
    // card kept, no-FIT next state 200.
    std::ofstream(run_ / "HLXConfig" / "Localstate" / "000.txt") << "A010001011002000000001200";
    SetCurrentDirectoryA(run_.string().c_str());
    g_oHoldwell.CreateServer(16 * 1024 * 1024, "ZEP_WOSA_SHARE_MEMORY_NAME");
    OBufferMgr::GetInstance().vInitBuffers();
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    g_oConfiguration.vSetConfigPaths();
    g_oConfiguration.m_iProtocol = 0;
    g_oConfiguration.m_iCardReaderType = 1;
    for (int& t : g_oConfiguration.m_aiHostTimer) t = 30;
    CStateManager::GetInstance().iReloadStateTables(1);
    memset(g_oConfiguration.m_aFit, 0, sizeof g_oConfiguration.m_aFit);
    tFitRecord& fit = g_oConfiguration.m_aFit[0];
    strcpy(fit.szInstitutionId, "4761??");
    strcpy(fit.sz3ByteField, "000");
    fit.aiByteFields[2] = 4;
    if (!g_pCardReader) {
      g_pCardReader = new CCardReader();
      g_pCardReader->vSetProcFun(vDeviceEventProc);
    }
    IdleSvc().m_iZeroStateNumber = 0;
  }
  void SetUp() override {
    Slot().Reset();
    // Keys come through the key event here, not a PIN pad object that other
    // tests of the program may have left.
    g_oConfiguration.m_iKeyboardType = 0;
    UseFirstLanguage();
    IdleSvc().vSetNextState(0);
    ASSERT_TRUE(IdleSvc().bStartZeroState());
    ASSERT_TRUE(WaitFor([] { return g_pCardReader->m_iIntakeFlag == 1; })) << "card entry enabled";
  }
  void TearDown() override { IdleSvc().vStopZeroState(); }
  // Screens by their own numbers: no language base another test chose.
  static void UseFirstLanguage() {
    g_oGeneric.vSetLanguageBase(0);
    OBufferMgr::GetInstance().vSetLanguageBase(0);
  }
  static sim::Card Card(const std::string& track2) {
    sim::Card card;
    card.track1 = "B" + track2.substr(0, track2.find('=')) + "^TEST/CARD^2512";
    card.track2 = track2;
    return card;
  }
  static fs::path run_;
};
fs::path Idle::run_;

// The DDC enhanced idle states over the same card slot, and the PIN pad for
// the card-less entry of "@X".
class EnhancedIdle : public Idle {
 protected:
  void SetUp() override {
    Slot().Reset();
    UseFirstLanguage();
    // The other idle tests read keys without the PIN pad object.
    static OEPPKey* pad = nullptr;
    if (!pad) {
      pad = new OEPPKey();
      pad->vSetProcFun(vDeviceEventProc);
    }
    savedPad_ = g_pEPPKey;
    g_pEPPKey = pad;
    keyboard_ = g_oConfiguration.m_iKeyboardType;
    g_oConfiguration.m_iKeyboardType = 2;
    g_oConfiguration.m_iProtocol = 1;
    const fs::path folder = run_ / "DDCConfig" / "Localstate";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Card read state: accept (op 9), screen 010, track 2 needed; good 100,
    // second 200, error 300.
    std::ofstream(folder / "001.txt") << "CR 000009010030100200300000002";
    // Information entry: screen 020, FDK A goes to 150, Cancel to 009.
    std::string entry = "@D 020000000030000009000000000066255000000150255255255009";
    for (int field = 18; field < 25; ++field) entry += "255";
    std::ofstream(folder / "003.txt") << entry;
  }
  void TearDown() override {
    IdleSvc().vStopZeroState();
    Slot().Reset();
    g_oConfiguration.m_iProtocol = 0;
    g_oConfiguration.m_iKeyboardType = keyboard_;
    g_pEPPKey = savedPad_;
    CStateManager::GetInstance().iReloadStateTables(1);
  }
  void Start(const char* zeroState) {
    std::ofstream(run_ / "DDCConfig" / "Localstate" / "000.txt") << zeroState;
    CStateManager::GetInstance().iReloadStateTables(1);
    IdleSvc().vSetNextState(0);
    ASSERT_TRUE(IdleSvc().bStartZeroState());
    ASSERT_TRUE(WaitFor([] { return g_pCardReader->m_iIntakeFlag == 1; })) << "card entry enabled";
  }
  int keyboard_ = 2;
  OEPPKey* savedPad_ = nullptr;
};

// The plain idle state with the PIN pad object and the operator key
// sequence switched on, as the supervisor-request check of the in-service
// mode meets them.
class OperatorKeysIdle : public EnhancedIdle {
 protected:
  void SetUp() override {
    EnhancedIdle::SetUp();
    g_oConfiguration.m_iProtocol = 0;
    CStateManager::GetInstance().iReloadStateTables(1);
    pinPadKind_ = g_oConfiguration.m_iPinPadKind;
    g_oConfiguration.m_iPinPadKind = 2;
    WritePrivateProfileStringA("PIN_COMMON", "IsSupportPressKeyToDoorOpen", "1",
                               g_oConfiguration.m_szPinKeyConfigPath);
  }
  void TearDown() override {
    IdleSvc().vStopZeroState();
    WritePrivateProfileStringA("PIN_COMMON", "IsSupportPressKeyToDoorOpen", "0",
                               g_oConfiguration.m_szPinKeyConfigPath);
    g_oConfiguration.m_iNoCard = 0;
    g_oConfiguration.IsMapState = 0;
    g_pEPPKey->iStopKeyInput();
    g_oConfiguration.m_iPinPadKind = pinPadKind_;
    EnhancedIdle::TearDown();
  }
  void StartIdle(bool cardless) {
    g_oConfiguration.m_iNoCard = cardless ? 1 : 0;
    snprintf(g_oConfiguration.CardNumerForNoCard, sizeof g_oConfiguration.CardNumerForNoCard, "99");
    g_oConfiguration.IsMapState = cardless ? 1 : 0;
    IdleSvc().vSetNextState(0);
    ASSERT_TRUE(IdleSvc().bStartZeroState());
    ASSERT_TRUE(WaitFor([] { return g_pCardReader->m_iIntakeFlag == 1; })) << "card entry enabled";
  }
  // Presses keys on a thread of their own while this one checks for the
  // supervisor's request as the mode loop does; the completed sequences.
  static int SequencesWhilePressing(const std::string& keys) {
    std::atomic<bool> pressed{false}, ok{false};
    std::thread presser([&] {
      ok = sim::PinPadKeys::Instance().Press(keys, 10000);
      pressed = true;
    });
    int done = 0;
    using Clock = std::chrono::steady_clock;
    // Keys still queued after the last press are read by the next checks.
    Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    bool ending = false;
    while (Clock::now() < end) {
      done += g_oGeneric.bCheckDoorOpenKeySequence();
      if (pressed && !ending) {
        ending = true;
        end = Clock::now() + std::chrono::seconds(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    presser.join();
    EXPECT_TRUE(ok) << "the PIN pad took " << keys;
    return done;
  }
  int pinPadKind_ = 0;
};

}  // namespace

// The operator's three keys in one data entry of the PIN pad complete the
// sequence; after a state's input has stopped that entry, the check opens it
// again rather than waiting on a PIN pad that takes no keys.
TEST_F(OperatorKeysIdle, SequenceOnThePinPadRaisesTheSupervisorRequest) {
  StartIdle(false);
  EXPECT_EQ(SequencesWhilePressing("ABC"), 1);
  EXPECT_EQ(SequencesWhilePressing("ABAC"), 0) << "a wrong key in between";
  EXPECT_EQ(OKey::cUserGetKey(0.2, 0, "12", 0), '?') << "a state reads other keys, then stops";
  EXPECT_EQ(SequencesWhilePressing("ABC"), 1);
  EXPECT_FALSE(IdleSvc().bWaitZeroStateDone(0)) << "no session started";
}

// The PIN pad's data entry takes key after key until its terminating key.
TEST_F(OperatorKeysIdle, DataEntryTakesKeysUntilItsTerminatingKey) {
  ASSERT_EQ(g_pEPPKey->iGetData("1,2", "F2"), 0);
  std::thread presser([] { EXPECT_TRUE(sim::PinPadKeys::Instance().Press("21A", 10000)); });
  std::string got;
  for (int i = 0; i < 3; ++i) got += g_pEPPKey->cGetKey(nullptr, 10.0, 0, 0);
  presser.join();
  EXPECT_EQ(got, "21A");
  EXPECT_FALSE(sim::PinPadKeys::Instance().IsAccepting()) << "the FDK ended the entry";
}

// With card-less start keys the idle worker reads the PIN pad: the
// supervisor-request check opens no entry of its own and takes no key, and
// the sequence that the card-less check completed is its request, once.
TEST_F(OperatorKeysIdle, CardlessIdleReadsTheKeysAndHandsTheSequenceOver) {
  const size_t before = TraceText().size();
  StartIdle(true);
  ASSERT_TRUE(WaitFor([] { return sim::PinPadKeys::Instance().IsAccepting(); })) << "card-less keys enabled";
  EXPECT_EQ(SequencesWhilePressing("ABC"), 1);
  EXPECT_EQ(SequencesWhilePressing("ABC"), 1) << "the input opened again after the sequence";
  const std::string trace = TraceText().substr(before);
  EXPECT_EQ(trace.find("Support DoorOpen EPPKey bEnablzeKey"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Support NoCard EPPKey And DoorOpen EPPKey bEnableKey"), std::string::npos) << trace;
  EXPECT_FALSE(IdleSvc().bWaitZeroStateDone(0)) << "no card-less session started";
  IdleSvc().vStopZeroState();
  EXPECT_EQ(g_oGeneric.m_bIdleKeyReader.load(), 0) << "the PIN pad is free again";
}

TEST_F(Idle, CardThatMatchesTheFitStartsTheSession) {
  ASSERT_TRUE(Slot().InsertCard(Card("4761739001010010=2512")));
  ASSERT_TRUE(IdleSvc().bWaitZeroStateDone(10000));
  EXPECT_EQ(g_iIdleResultCode, 16);
  EXPECT_EQ(IdleSvc().iGetCurrentState(), 1);
  EXPECT_STREQ(OBufferMgr::GetInstance().pszGetBuffer(89), "4761739001010010=2512");
  EXPECT_EQ(Slot().Status().place, sim::CardPlace::Inside) << "card return flag 1 keeps the card";
  EXPECT_TRUE(WaitFor([] {
    return TraceText().find("CARD ACCEPTED: PAN 4761********0010, NEXT STATE 001.") != std::string::npos;
  }));
  EXPECT_EQ(TraceText().find("4761739001010010"), std::string::npos) << "no whole card number in the trace";
}

// A pending chip power delay makes the idle read take the chip with the
// tracks (the service powers it after its delay); the delay is used by one
// card entry, and the next read is the plain one again.
TEST_F(Idle, ChipPowerDelayReadsTheChipWithTheTracksOnce) {
  sim::Card chipCard = Card("4761739001010010=2512");
  chipCard.hasChip = true;
  chipCard.atr = {0x3B, 0x80, 0x81, 0x31, 0x40};
  CZeroState& zero = CZeroState::GetInstance();
  for (const bool delay : {true, false}) {
    IdleSvc().vStopZeroState();
    Slot().Reset();
    zero.m_iChipPowerDelayMs = delay ? 3000 : 0;
    zero.m_iChipPowerDelaySet = delay ? 1 : 0;
    IdleSvc().vSetNextState(0);
    ASSERT_TRUE(IdleSvc().bStartZeroState());
    ASSERT_TRUE(WaitFor([] { return g_pCardReader->m_iIntakeFlag == 1; }));
    EXPECT_EQ(zero.m_iChipPowerDelayMs, 0) << "the card entry took the delay";
    ASSERT_TRUE(Slot().InsertCard(chipCard));
    ASSERT_TRUE(IdleSvc().bWaitZeroStateDone(10000));
    EXPECT_EQ(g_iIdleResultCode, 16);
    EXPECT_EQ(Slot().Status().chip, delay ? sim::ChipState::Online : sim::ChipState::PoweredOff) << delay;
  }
  zero.m_iChipPowerDelaySet = 0;
}

TEST_F(Idle, CardOfNoFitEntryGoesToTheNoFitState) {
  ASSERT_TRUE(Slot().InsertCard(Card("5999739001010010=2512")));
  ASSERT_TRUE(IdleSvc().bWaitZeroStateDone(10000));
  EXPECT_EQ(g_iIdleResultCode, 16);
  EXPECT_EQ(IdleSvc().iGetCurrentState(), 200);
}

TEST_F(Idle, CardWithoutTheNeededTrackIsReturnedAndTheIdleStateGoesOn) {
  sim::Card card;
  card.track1 = "B4761739001010010^TEST/CARD^2512";
  ASSERT_TRUE(Slot().InsertCard(card));
  ASSERT_TRUE(WaitFor([] { return g_bCardReadDone == 1; })) << "read";
  ASSERT_TRUE(WaitFor([] { return Slot().Status().place == sim::CardPlace::Entering; })) << "ejected";
  ASSERT_TRUE(Slot().TakeCard());
  EXPECT_TRUE(WaitFor([] { return TraceText().find("READ CONDITIONS NOT MET") != std::string::npos; }));
  EXPECT_TRUE(WaitFor([] { return TraceText().find("SHOW SCREEN 011") != std::string::npos; })) << "the error screen";
  EXPECT_FALSE(IdleSvc().bWaitZeroStateDone(0)) << "still idle";
  // The next card is read.
  ASSERT_TRUE(WaitFor([] { return g_pCardReader->m_iIntakeFlag == 1 && g_bCardReadDone == 0; }));
  ASSERT_TRUE(Slot().InsertCard(Card("4761739001010010=2512")));
  ASSERT_TRUE(IdleSvc().bWaitZeroStateDone(20000));
  EXPECT_EQ(IdleSvc().iGetCurrentState(), 1);
}

// The host's go-out-of-service and the exit request end service while the
// idle state waits for a card.
TEST_F(Idle, ModeMessageAndExitRequestEndService) {
  IdleSvc().vStopZeroState();
  vCreateAppEvents();
  g_iTerminalMode = MODE_INSERVICE;
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> next{-1};
    std::thread mode([&] { next = IdleSvc().iInServiceProc(); });
    ASSERT_TRUE(WaitFor([] { return g_iZeroStateFlag == 1 && g_pCardReader->m_iIntakeFlag == 1; }));
    if (round == 0) {
      EnterCriticalSection(&g_HostMsgLock);
      vQueueHostMsg(CNTR_GOOUTOFSERVICE);
      LeaveCriticalSection(&g_HostMsgLock);
    } else {
      IdleSvc().vSetExitRequest(1, 0);
    }
    mode.join();
    EXPECT_EQ(next, MODE_OUTOFSERVICE) << round;
    EXPECT_EQ(g_iZeroStateFlag, 0) << "the idle worker ended";
  }
  g_iTerminalMode = 0;
}

// A card whose tracks cannot be read: the failure is traced once per kind,
// the error screen shown and the card given back.
TEST_F(Idle, MisreadShowsTheErrorScreenAndReturnsTheCard) {
  const size_t from = TraceText().size();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(WaitFor([] { return g_pCardReader->m_iIntakeFlag == 1 && g_bCardReadDone == 0; })) << round;
    Slot().InjectFault(sim::Fault::ReadError);
    ASSERT_TRUE(Slot().InsertCard(Card("4761739001010010=2512")));
    ASSERT_TRUE(WaitFor([] { return Slot().Status().place == sim::CardPlace::Entering && g_bCardReadDone == 1; }))
        << "ejected " << round;
    ASSERT_TRUE(WaitFor([] { return Slot().TakeCard(); })) << round;
  }
  const std::string trace = TraceText().substr(from);
  const size_t first = trace.find("CARDREAD STATE ERROR:");
  ASSERT_NE(first, std::string::npos) << trace;
  EXPECT_EQ(trace.find("CARDREAD STATE ERROR:", first + 1), std::string::npos) << "the same failure is traced once";
  EXPECT_NE(trace.find("SHOW SCREEN 011"), std::string::npos);
  EXPECT_FALSE(IdleSvc().bWaitZeroStateDone(0)) << "still idle";
  // A reader found in order empties the traced failures.
  EXPECT_EQ(IdleSvc().iCheckDevice('D'), 0);
  EXPECT_TRUE(g_pCardReader->m_lstReportedReadErrors.empty());
}

// Card return flag 0 in the 'A' state: the card comes back right after the
// read and the session goes on without it.
TEST_F(Idle, CardReturnFlagZeroEjectsTheCardAfterTheRead) {
  IdleSvc().vStopZeroState();
  std::ofstream(run_ / "HLXConfig" / "Localstate" / "000.txt") << "A010001011002000000000200";
  CStateManager::GetInstance().iReloadStateTables(1);
  IdleSvc().vSetNextState(0);
  ASSERT_TRUE(IdleSvc().bStartZeroState());
  ASSERT_TRUE(WaitFor([] { return g_pCardReader->m_iIntakeFlag == 1; }));
  ASSERT_TRUE(Slot().InsertCard(Card("4761739001010010=2512")));
  ASSERT_TRUE(IdleSvc().bWaitZeroStateDone(10000));
  EXPECT_EQ(g_iIdleResultCode, 16);
  EXPECT_EQ(IdleSvc().iGetCurrentState(), 1);
  EXPECT_EQ(Slot().Status().place, sim::CardPlace::Entering) << "ejected after the read";
  std::ofstream(run_ / "HLXConfig" / "Localstate" / "000.txt") << "A010001011002000000001200";
  CStateManager::GetInstance().iReloadStateTables(1);
}

// The exit request and the host's mode message are served between states:
// the state that runs ends first, and no later state runs.
TEST_F(Idle, ExitRequestAndModeMessageEndServiceBetweenStates) {
  IdleSvc().vStopZeroState();
  std::ofstream(run_ / "HLXConfig" / "Localstate" / "001.txt") << "E030002003002255255255000";
  CStateManager::GetInstance().iReloadStateTables(1);
  vCreateAppEvents();
  g_iTerminalMode = MODE_INSERVICE;
  for (int round = 0; round < 2; ++round) {
    Slot().Reset();
    const size_t from = TraceText().size();
    std::atomic<int> next{-1};
    std::thread mode([&] { next = IdleSvc().iInServiceProc(); });
    ASSERT_TRUE(WaitFor([] { return g_iZeroStateFlag == 1 && g_pCardReader->m_iIntakeFlag == 1; }));
    ASSERT_TRUE(Slot().InsertCard(Card("4761739001010010=2512")));
    ASSERT_TRUE(WaitFor([&] { return TraceText().find("STATE 001 TYPE E", from) != std::string::npos; }, 20000));
    if (round == 0) {
      IdleSvc().vSetExitRequest(1, 0);
    } else {
      EnterCriticalSection(&g_HostMsgLock);
      vQueueHostMsg(CNTR_GOOUTOFSERVICE);
      LeaveCriticalSection(&g_HostMsgLock);
    }
    EXPECT_FALSE(WaitFor([&] { return next != -1; }, 300)) << "the running state ends first";
    OKey::vInjectKey('A');
    mode.join();
    EXPECT_EQ(next, MODE_OUTOFSERVICE) << round;
    EXPECT_EQ(TraceText().find("STATE 002 TYPE", from), std::string::npos) << round;
  }
  g_iTerminalMode = 0;
  fs::remove(run_ / "HLXConfig" / "Localstate" / "001.txt");
  CStateManager::GetInstance().iReloadStateTables(1);
}

// A card-less start key selects the state the key table names.
TEST_F(Idle, CardlessStartKeySelectsItsState) {
  IdleSvc().vStopZeroState();
  std::ofstream(run_ / "HLXConfig" / "Localstate" / "150.txt") << "E030002003002255255255000";
  CStateManager::GetInstance().iReloadStateTables(1);
  snprintf(g_oConfiguration.m_aszStateKey[18], sizeof g_oConfiguration.m_aszStateKey[18], "150");
  snprintf(g_oConfiguration.m_aszStateKey[19], sizeof g_oConfiguration.m_aszStateKey[19], "777");
  g_iIdleResultCode = 0;
  EXPECT_FALSE(IdleSvc().bSelectNoCardState('%')) << "a state the table lacks";
  EXPECT_FALSE(IdleSvc().bSelectNoCardState('5')) << "a key without a state";
  EXPECT_EQ(g_iIdleResultCode, 0);
  ASSERT_TRUE(IdleSvc().bSelectNoCardState('!'));
  EXPECT_EQ(IdleSvc().iGetCurrentState(), 150);
  EXPECT_EQ(g_iIdleResultCode, 16);
  EXPECT_TRUE(OBufferMgr::GetInstance().bIsDoingNoCard());
  OBufferMgr::GetInstance().vSetDoingNoCard(false);
  g_iIdleResultCode = 0;
  g_oConfiguration.m_aszStateKey[18][0] = g_oConfiguration.m_aszStateKey[19][0] = 0;
  fs::remove(run_ / "HLXConfig" / "Localstate" / "150.txt");
  CStateManager::GetInstance().iReloadStateTables(1);
}

// A skimming device at the card slot: the device-status event sets the
// anti-skimming flag, the status code for the host says so, and the
// release of the anti-fishing lock reaches the reader.
TEST_F(Idle, SkimmingDeviceSetsTheFlagAndTheStatusCode) {
  WritePrivateProfileStringA("HLXENPARAM", "misc15", "1", g_oConfiguration.m_szZEPConfigPath);
  WritePrivateProfileStringA("CARDREADER", "AntiskimmingActive", "0", g_oConfiguration.m_szDevicePath);
  auto mds = [] {
    char text[64] = {};
    GetPrivateProfileStringA("CARDREADER", "MDSStatus", "", text, sizeof text, g_oConfiguration.m_szDevicePath);
    return std::string(text);
  };
  CCardReader& reader = *g_pCardReader;
  reader.iUpdateMDSStatus(9, nullptr);
  EXPECT_EQ(mds(), "CR01:00:00:00");
  Slot().InjectFault(sim::Fault::Skimming);
  ASSERT_TRUE(WaitFor([] { return g_bAntiSkimmingActive == 1; }));
  EXPECT_EQ(g_iAntiSkimmingAlarm, 1);
  reader.iUpdateMDSStatus(9, nullptr);
  EXPECT_EQ(mds(), "CR01:3F:80:02");
  Slot().ClearFaults();
  ASSERT_TRUE(WaitFor([] { return g_bAntiSkimmingActive == 0 && g_iDevCardStatus == 0; }));
  // Once after the condition, then in order again.
  reader.iUpdateMDSStatus(9, nullptr);
  EXPECT_EQ(mds(), "CR01:3F:80:01");
  reader.iUpdateMDSStatus(9, nullptr);
  EXPECT_EQ(mds(), "CR01:00:00:00");
  // Fixed codes, and a text that replaces the code.
  reader.iUpdateMDSStatus(5, nullptr);
  EXPECT_EQ(mds(), "CR01:3E:44:40");
  reader.iUpdateMDSStatus(3, "CR01:00:00:00");
  EXPECT_EQ(mds(), "CR01:00:00:00");
  tDevReturn ret[8] = {};
  EXPECT_EQ(reader.iReleaseAntifishing(ret), 0);
  // The feature off: nothing is written.
  WritePrivateProfileStringA("HLXENPARAM", "misc15", "0", g_oConfiguration.m_szZEPConfigPath);
  reader.iUpdateMDSStatus(4, nullptr);
  EXPECT_EQ(mds(), "CR01:00:00:00");
}

// A "CR" idle state waits for the card in the idle worker and then runs
// its own read check: no session starts before a card arrives.
TEST_F(EnhancedIdle, CardReadIdleStateWaitsForTheCardThenChecksIt) {
  Start("CR 000009010030100200300000002");
  EXPECT_FALSE(IdleSvc().bWaitZeroStateDone(300)) << "idle until a card arrives";
  ASSERT_TRUE(Slot().InsertCard(Card("4761739001010010=2512")));
  ASSERT_TRUE(IdleSvc().bWaitZeroStateDone(10000));
  EXPECT_EQ(g_iIdleResultCode, 16);
  EXPECT_EQ(IdleSvc().iGetCurrentState(), 100) << "track 2 read: the good next state";
  EXPECT_STREQ(OBufferMgr::GetInstance().pszGetBuffer(89), "4761739001010010=2512");
  EXPECT_TRUE(WaitFor([] { return TraceText().find("SCREEN NAME: 010") != std::string::npos; })) << "its idle screen";
}

// "@X": the card-less entry is open while the idle worker waits for a card;
// an FDK starts a session without a card (result 27), a card hands over to
// the card read state, and stopping the idle worker closes the entry.
TEST_F(EnhancedIdle, MultiTaskingIdleStateTakesAnFdkOrACard) {
  Start("@X 000003001");
  // A key pressed just while the entry is armed again may be lost, as on
  // the terminal: the cardholder presses it again.
  bool ended = false;
  for (int press = 0; press < 3 && !ended; ++press) {
    ASSERT_TRUE(sim::PinPadKeys::Instance().Press("A", 10000)) << "the card-less entry takes keys";
    ended = IdleSvc().bWaitZeroStateDone(4000);
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(g_iIdleResultCode, 27);
  EXPECT_EQ(IdleSvc().iGetCurrentState(), 150);
  EXPECT_TRUE(WaitFor([] { return g_pCardReader->m_iIntakeFlag == 0; })) << "card entry ended";
  IdleSvc().vStopZeroState();

  Start("@X 000003001");
  ASSERT_TRUE(Slot().InsertCard(Card("4761739001010010=2512")));
  ASSERT_TRUE(IdleSvc().bWaitZeroStateDone(10000));
  EXPECT_EQ(g_iIdleResultCode, 16);
  EXPECT_EQ(IdleSvc().iGetCurrentState(), 1) << "the card read state runs the session";
  EXPECT_FALSE(sim::PinPadKeys::Instance().IsAccepting()) << "the card-less entry ended";
  // The card read state does not wait for the card again.
  IdleSvc().iProcessState();
  EXPECT_EQ(IdleSvc().iGetCurrentState(), 100);
  IdleSvc().vStopZeroState();
  Slot().Reset();

  Start("@X 000003001");
  ASSERT_TRUE(WaitFor([] { return sim::PinPadKeys::Instance().IsAccepting(); }));
  IdleSvc().vStopZeroState();
  EXPECT_EQ(g_iZeroStateFlag, 0);
  EXPECT_FALSE(sim::PinPadKeys::Instance().IsAccepting()) << "the entry was closed";
  EXPECT_EQ(g_pCardReader->m_iIntakeFlag, 0) << "card entry stopped";
}

// DDC: a misread card the customer leaves at the mouth is captured after the
// take-card time-out, and the idle state goes on.
TEST_F(EnhancedIdle, DdcMisreadCardNotTakenIsCaptured) {
  RecordingWindow link(HOST_LINK_WINDOW);
  g_oConfiguration.m_aiHostTimer[9] = 1;
  Start("A010001011002000000001200");
  const size_t from = TraceText().size();
  Slot().InjectFault(sim::Fault::ReadError);
  ASSERT_TRUE(Slot().InsertCard(Card("4761739001010010=2512")));
  EXPECT_TRUE(WaitFor([] { return Slot().Status().binCount == 1; }, 20000)) << "captured";
  g_oConfiguration.m_aiHostTimer[9] = 30;
  EXPECT_TRUE(WaitFor([from] { return TraceText().substr(from).find("CAPTURING CARD..") != std::string::npos; }));
  EXPECT_FALSE(IdleSvc().bWaitZeroStateDone(0)) << "still idle";
  std::vector<std::string> faults;
  EXPECT_TRUE(WaitFor([&faults] {
    faults.clear();
    for (const auto& got : RecordingWindow::Received())
      if (got.code == 8) faults.push_back(got.data.substr(0, 2));
    return faults.size() >= 2;
  }));
  EXPECT_EQ(faults, (std::vector<std::string>{">B", "51"})) << "not taken, then captured";
}

// A connected dial-up line is hung up after the idle time-out of the idle
// state; a line the dial-up companion reported down is left alone.
TEST_F(Idle, DialUpLineHungUpAfterTheIdleTimeOut) {
  IdleSvc().vStopZeroState();
  vCreateAppEvents();
  atm_test::CopyProgram(atm_test::BinPath("outside/rasdial"), (run_ / "rasdial").string());
  const std::string log = atm_test::RuntimeDir() + "/rasdial.log";
  fs::remove(log);
  const char* zep = g_oConfiguration.m_szZEPConfigPath;
  WritePrivateProfileStringA("dialup", "dialup", "1", zep);
  WritePrivateProfileStringA("dialup", "idletimeout", "2", zep);
  WritePrivateProfileStringA("dialup", "dialupcommand", "rasdial HOSTLINE operator s3cret", zep);
  g_iTerminalMode = MODE_INSERVICE;
  platform::FakeClock clock;
  platform::SetClock(&clock);
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> next{-1};
    std::thread mode([&] { next = IdleSvc().iInServiceProc(); });
    ASSERT_TRUE(WaitFor([] { return g_iZeroStateFlag == 1 && g_iDialUpConnected == 1; }));
    if (round == 1) g_iDialUpConnected = 0;  // as the companion's message does
    // Three minutes of idle time, the hang-up's pauses included.
    for (int i = 0; i < 180 * 10; ++i) {
      clock.Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    IdleSvc().vSetExitRequest(1, 0);
    while (next < 0) {
      clock.Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    mode.join();
    EXPECT_EQ(next, MODE_OUTOFSERVICE);
    EXPECT_EQ(g_iDialUpConnected, 0) << round;
  }
  // The trace of the fake day.
  const std::string trace = TraceText();
  platform::SetClock(nullptr);
  WritePrivateProfileStringA("dialup", nullptr, nullptr, zep);
  g_iTerminalMode = 0;
  const std::string line = "INSERVICE: TIMEOUT, DISCONNECTED.";
  EXPECT_NE(trace.find(line), std::string::npos);
  EXPECT_EQ(trace.find(line), trace.rfind(line)) << "only the connected line";
  EXPECT_NE(atm_test::ReadWhole(log).find("disconnect HOSTLINE"), std::string::npos);
}
