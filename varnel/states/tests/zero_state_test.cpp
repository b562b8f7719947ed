// The zero state's data from its record and extension states, the chip
// power delay in the card reader service's registry, and the simple thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/DeviceGlobals.h"
#include "base/tests/config_fixture.h"
#include "base/OConfiguration.h"
#include "base/LOGMODULE/TLog.h"
#include "platform/path.h"
#include "screen/OVoice.h"
#include "states/CSimpleThread.h"
#include "states/CStateProcessor.h"
#include "states/CVoiceCtrlState.h"
#include "states/CStateManager.h"
#include "states/CZeroState.h"
#include "states/OInService.h"
#include "test_support.h"
#include "base/tests/trace_text.h"

namespace fs = std::filesystem;

namespace {

// Registry key that SetRegistry writes and Registry reads; the chip power delay test expects
// iEnterZeroState to store DelayChipPower here.
const char kPhysical[] = "SOFTWARE\\XFS\\PHYSICAL_SERVICES\\KibIDC_Sankyo1370_XFS30";

// Each test gets its own scratch run folder, protocol 0 (the HLX dialect, as a later comment names
// it) and zero-state number 0, so state files and global settings from one test do not carry into
// the next.
class ZeroState : public ::testing::Test {
 protected:
  void SetUp() override {
    cfgtest::EnsureStore();
    run_ = fs::path(atm_test::MakeScratchDir("zero")) / "VARNEL";
    fs::create_directories(run_ / "hlxconfig" / "state");
    // The configuration is pointed at the new run folder before any state table is reloaded.
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    g_oConfiguration.m_iProtocol = 0;
    OInService::GetInstance().m_iZeroStateNumber = 0;
  }
  // Restores protocol 0 so a DDC test, which sets protocol 1 on the global configuration, does not
  // change the dialect of the tests after it.
  void TearDown() override { g_oConfiguration.m_iProtocol = 0; }
  // Writes each pair as a file named "<first>.txt" holding the second string, for example {"000",
  // "A..."} becomes state/000.txt, then reloads the tables and sets the next state to 0; the
  // folder follows bIsDDC at call time, so tests set m_iProtocol before calling Load.
  void Load(std::initializer_list<std::pair<const char*, const char*>> states) {
    const fs::path folder = run_ / (g_oConfiguration.bIsDDC() ? "ddcconfig" : "hlxconfig") / "state";
    fs::create_directories(folder);
    // The temporary stream is destroyed at the end of the statement, so each file is flushed and
    // closed before iReloadStateTables runs.
    for (const auto& s : states) std::ofstream(folder / (std::string(s.first) + ".txt")) << s.second;
    CStateManager::GetInstance().iReloadStateTables(1);
    OInService::GetInstance().vSetNextState(0);
  }
  // Creates or opens the key and stores both values as REG_SZ; the lengths include the terminating
  // null; a failed ASSERT_EQ leaves only this helper early.
  static void SetRegistry(const char* delay, const char* support) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPhysical, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "DelayChipPower", 0, REG_SZ, reinterpret_cast<const BYTE*>(delay), strlen(delay) + 1);
    RegSetValueExA(key, "SupportDelayChipPower", 0, REG_SZ, reinterpret_cast<const BYTE*>(support), strlen(support) + 1);
    RegCloseKey(key);
  }
  // The buffer is zeroed and the read is limited to 128 of its 129 bytes, so the result is always
  // null-terminated; if the key cannot be opened, the empty string comes back.
  static std::string Registry() {
    HKEY key = nullptr;
    char value[129] = {};
    DWORD size = 128, type = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPhysical, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegQueryValueExA(key, "DelayChipPower", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
      RegCloseKey(key);
    }
    return value;
  }
  fs::path run_;
};

// With loop false, iRun returns result at once; with loop true, it sleeps in 5 ms steps until a
// stop is requested. Both fields are atomic because the test thread sets them while iRun may be
// reading them.
struct Body : CSimpleThread {
  std::atomic<int> result{7};
  std::atomic<bool> loop{false};
  int iRun() override {
    while (loop && !bStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return result;
  }
};

}  // namespace

TEST_F(ZeroState, CardReadStateOfTypeA) {
  // The expectations below read fields of this type-A record; index 9 is past the read conditions
  // and falls back to the first one.
  Load({{"000", "A010100011001002003000200"}});
  CZeroState& z = CZeroState::GetInstance();
  EXPECT_EQ(z.iEnterZeroState(), 0);
  EXPECT_EQ(z.iGetIdleMode(), 0);
  EXPECT_EQ(z.iGetIdleScreen(), 10);
  EXPECT_EQ(z.iGetGoodReadNextState(), 100);
  EXPECT_EQ(z.iGetErrorScreen(), 11);
  EXPECT_EQ(z.iGetReadCondition(0), 1);
  EXPECT_EQ(z.iGetReadCondition(2), 3);
  EXPECT_EQ(z.iGetReadCondition(3), 0);
  EXPECT_EQ(z.iGetReadCondition(9), 1) << "out of range: the first";
  EXPECT_EQ(z.iGetNoFitNextState(), 200);
  EXPECT_EQ(z.iGetAltScreen(), 11);
  EXPECT_TRUE(z.bEjectAfterRead());
  // Read conditions as track bits: 1 track 3, 2 track 2, 3 tracks 2 and 3.
  EXPECT_TRUE(z.bMeetsReadCondition(1));
  // 4 is track 1, as the next message says, so 2 | 4 is tracks 1 and 2, and track 2 alone
  // satisfies read condition 2.
  EXPECT_TRUE(z.bMeetsReadCondition(2 | 4));
  EXPECT_FALSE(z.bMeetsReadCondition(4)) << "track 1 alone meets none";
}

TEST_F(ZeroState, ExtensionStatesAndTheChipPowerDelay) {
  // 'A' with an extension named by its card-return field.
  Load({{"000", "A010100011002000000050200"}, {"050", "Z300001000000000001044255"}});
  CZeroState& z = CZeroState::GetInstance();
  z.iEnterZeroState();
  EXPECT_EQ(z.iGetCardReturnFlag(), 1);
  EXPECT_EQ(z.iGetContactlessNextState(), 300);
  EXPECT_EQ(z.iGetExtScreen(), 44);
  EXPECT_FALSE(z.bEjectAfterRead());

  // 'T' whose extension gives the no-FIT state, the second card screen and
  // the chip power delay, written where the service supports it.
  g_oConfiguration.m_iCardReaderType = 3;
  // The stored delay starts at 0 with support on, so a change to "3000" can only come from
  // iEnterZeroState.
  SetRegistry("0", "1");
  Load({{"000", "T010100011002000000000060"}, {"060", "Z000210000000012035000255"}});
  z.iEnterZeroState();
  EXPECT_EQ(z.iGetNoFitNextState(), 210);
  EXPECT_EQ(z.iGetAltScreen(), 12);
  EXPECT_EQ(z.m_iChipPowerDelayMs, 3000);
  EXPECT_EQ(z.m_iChipPowerDelaySet, 1);
  EXPECT_EQ(Registry(), "3000");
  // Not supported: left as it is.
  SetRegistry("77", "0");
  // The tables from the last Load are kept, so only the support value differs, and the delay stays
  // "77".
  z.iEnterZeroState();
  EXPECT_EQ(Registry(), "77");
  // Another reader type writes nothing.
  SetRegistry("55", "1");
  // Support is on again, yet with reader type 1 the registry keeps "55".
  g_oConfiguration.m_iCardReaderType = 1;
  z.iEnterZeroState();
  EXPECT_EQ(Registry(), "55");
}

TEST(SimpleThread, StartsReportsAndStops) {
  Body body;
  EXPECT_FALSE(body.bIsRunning());
  body.vStop();  // nothing to stop
  ASSERT_TRUE(body.bStart());
  // Waits at most 200 × 5 ms = 1 s for the body to return.
  for (int i = 0; i < 200 && body.bIsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(body.bIsRunning()) << "the body returned";
  body.vStop();
  EXPECT_EQ(body.iGetThreadId(), 0);
  // loop is set before the restart, so the body runs until vStop asks it to stop.
  body.loop = true;
  ASSERT_TRUE(body.bStart());
  EXPECT_TRUE(body.bIsRunning());
  const auto start = std::chrono::steady_clock::now();
  body.vStop();
  // The body checks for a stop every 5 ms, so vStop must signal and wait well inside 600 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_FALSE(body.bIsRunning());
}

// A DDC card-read idle state "CR" is the enhanced idle mode 1.
TEST_F(ZeroState, EnhancedCardReadIdleStateOfTheDdcDialect) {
  // Protocol 1 is the DDC dialect, so Load writes under ddcconfig.
  g_oConfiguration.m_iProtocol = 1;
  Load({{"000", "CR 010100011"}});
  // Only trace text logged after this point is searched.
  const size_t from = TraceText().size();
  CZeroState& z = CZeroState::GetInstance();
  EXPECT_EQ(z.iEnterZeroState(), 1);
  EXPECT_EQ(z.iGetIdleMode(), 1);
  const std::string trace = TraceText().substr(from);
  EXPECT_NE(trace.find("STATE 'CR': 000"), std::string::npos) << trace;
  EXPECT_EQ(z.iGetIdleScreen(), 0) << "the CR state shows its own screens";
  // Its start hands the session to the CR state's flow.
  g_iIdleResultCode = 0;
  EXPECT_TRUE(z.bStartEnhancedTransaction());
  EXPECT_EQ(g_iIdleResultCode, 16);
  // Cleared so the global result code does not affect later checks.
  g_iIdleResultCode = 0;
  // An ordinary DDC card-read state stays idle mode 0; 'T' is not one.
  Load({{"000", "A010100011001002003000200"}});
  EXPECT_EQ(z.iEnterZeroState(), 0);
  EXPECT_EQ(z.iGetIdleScreen(), 10);
  EXPECT_FALSE(z.bStartEnhancedTransaction());
}

TEST_F(ZeroState, VoiceControlModesAndTheFieldAccessor) {
  struct Case {
    int f0, f2, f3, mode;
    bool play;
  } cases[] = {{1, 1, 1, 0, true}, {1, 0, 0, 1, false}, {0, 1, 0, 2, true}, {0, 0, 0, 3, false},
               {1, 1, 0, 4, true}, {1, 1, 7, 2, true},  {5, 5, 5, 3, false}};
  CVoiceCtrlState& voice = CVoiceCtrlState::GetInstance();
  g_oConfiguration.m_iProtocol = 1;
  for (const Case& c : cases) {
    char text[32];
    // Builds the voice-control record, for example {1, 1, 0} gives ";001120001000": f0, next state
    // 120, f2, then f3.
    snprintf(text, sizeof text, ";%03d120%03d%03d", c.f0, c.f2, c.f3);
    Load({{"000", text}});
    ASSERT_EQ(OInService::GetInstance().iProcessState(), OInService::kStayInService);
    EXPECT_EQ(voice.iGetVoiceMode(), c.mode) << text;
    EXPECT_EQ(voice.bCanPlayVoice(), c.play) << text;
    // Modes 0, 1 and 4 are the f0 modes; in the table, out-of-range values such as 5 end in mode 3
    // with no voice.
    EXPECT_EQ(voice.bIsVoiceModeWithF0(), c.mode == 0 || c.mode == 1 || c.mode == 4) << text;
    EXPECT_EQ(OInService::GetInstance().iGetCurrentState(), 120) << text;
  }
  // Mode 4 holds voice back while a prompt starts.
  Load({{"000", ";001120001000"}});
  OInService::GetInstance().iProcessState();
  g_oVoice.m_iPromptPlaying = 1;
  EXPECT_FALSE(voice.bCanPlayVoice());
  g_oVoice.m_iPromptPlaying = 0;
  EXPECT_TRUE(voice.bCanPlayVoice());
  // With the HLX dialect the procedure changes nothing.
  g_oConfiguration.m_iProtocol = 0;
  // Under HLX, mode 4 from the previous record and current state 0 stay as they were.
  Load({{"000", ";000120000000"}});
  voice.vProcessVoiceCtrlState();
  EXPECT_EQ(voice.iGetVoiceMode(), 4);
  EXPECT_EQ(OInService::GetInstance().iGetCurrentState(), 0);

  // fieldCount 3 makes only indices 0 to 2 valid: index 3 gives 255 even though value[3] holds 44,
  // and so does -1.
  tStateRecord r{};
  r.fieldCount = 3;
  r.value[0] = 7;
  r.value[2] = 9;
  r.value[3] = 44;
  const CStateProcessor& fields = CStateProcessor::GetInstance();
  EXPECT_EQ(fields.iGetFieldValue(r, 0), 7);
  EXPECT_EQ(fields.iGetFieldValue(r, 2), 9);
  EXPECT_EQ(fields.iGetFieldValue(r, 3), 255);
  EXPECT_EQ(fields.iGetFieldValue(r, -1), 255);
}
