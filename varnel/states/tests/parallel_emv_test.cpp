// The chip's start in the background: when the '+' and ';' states hand it
// to the worker, and how the later states join it and take its next state.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/tests/config_fixture.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "platform/path.h"
#include "screen/tests/display_tree.h"
#include "states/CParallelProcessEMV.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "states/OMagneticCard.h"
#include "test_support.h"

namespace {

std::string ParallelTrace() {
  g_oTrace.vPrintRaw("--\n");
  return atm_test::ReadWhole(platform::MapPath(g_oTrace.GetFullPath()));
}

class ParallelEmv : public ::testing::Test {
 protected:
  void SetUp() override {
    cfgtest::EnsureStore();
    run_ = std::filesystem::path(atm_test::MakeScratchDir("parallelemv")) / "VARNEL";
    std::filesystem::create_directories(run_ / "hlxconfig" / "state");
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    g_oConfiguration.vSetConfigPaths();
    g_oConfiguration.m_iProtocol = 0;
    g_oConfiguration.ParallelProcessEMV = 1;
    g_oConfiguration.WaitScreenNumberForParallelEMV[0] = 0;
    g_oConfiguration.IsAllwaysBeginIccInit = 0;
    g_oConfiguration.m_iCardReaderType = 0;
    OMagneticCard::GetInstance().vSetChipCard(true);
    Svc().m_bAppInitBegun = 0;
    Reset();
    // '+': started next state 200, error next state 210, chip check and parallel flag per test.
    // No EMV kernel and no card reader here: the real procedures take their error next states.
    State("100", "+200210000001000000000000");
    State("110", "+200210001001000000000000");
    State("120", "+200210002001000000000000");
    State("130", "+200210000000000000000000");
    State("140", ";200210000000000000000000");
    // '/': chip failure 310, no application begun 320; its extension 400 names the success next state 500.
    State("300", "/255310320400000000000000");
    State("400", "Z500000000000000000000000");
    State("600", "J000000000000000000000000");
    CStateManager::GetInstance().iReloadStateTables(1);
    traceMark_ = ParallelTrace().size();
  }
  void TearDown() override {
    Emv().Stop(CParallelProcessEMV::kJoinTimeoutMs);
    Reset();
    g_oConfiguration.ParallelProcessEMV = 0;
    OMagneticCard::GetInstance().vSetChipCard(false);
    OEMVHandler::GetInstance().vSetEmvCardFlag(0);
    OEMVHandler::GetInstance().m_iSelectedAPPID = -1;
    Svc().m_iOnlineDone = 0;
  }
  static OInService& Svc() { return OInService::GetInstance(); }
  static CParallelProcessEMV& Emv() { return Svc().m_oParallelEMV; }
  static void Reset() {
    CParallelProcessEMV& p = Emv();
    p.m_iBeginIccInitThreadFlag = 0;
    p.m_iICCInitiStartedNextState = CParallelProcessEMV::kNoState;
    p.m_iNextStateForBeginIccInit = CParallelProcessEMV::kNoState;
    p.m_iCompleteAppInitFlag = 0;
    p.m_iCompleteAppInitSuccessNextState = CParallelProcessEMV::kNoState;
  }
  void State(const char* name, const char* text) {
    std::ofstream(run_ / "hlxconfig" / "state" / (std::string(name) + ".txt"), std::ios::binary) << text;
  }
  // Runs state number through the dispatcher; the next state.
  static int RunState(int number) {
    Svc().vSetNextState(number);
    Svc().iProcessState();
    return Svc().iGetCurrentState();
  }

  // The trace written since the test began (the file is shared with other runs).
  std::string Trace() const { return ParallelTrace().substr(traceMark_); }

  std::filesystem::path run_;
  size_t traceMark_ = 0;
};

TEST_F(ParallelEmv, ModeZeroLeavesEveryStateToTheForeground) {
  g_oConfiguration.ParallelProcessEMV = 0;
  EXPECT_EQ(Emv().IsParallelProcessEMV(100), 0);
  Emv().m_iBeginIccInitThreadFlag = 3;
  EXPECT_EQ(Emv().WaitBeginIccInitComplete(600), 1);
  EXPECT_EQ(Emv().m_iICCInitiStartedNextState, CParallelProcessEMV::kNoState) << "nothing touched";
  EXPECT_EQ(Emv().m_iBeginIccInitThreadFlag, 3);
  Emv().m_iBeginIccInitThreadFlag = 0;
  EXPECT_EQ(RunState(100), 210) << "the '+' state ran on the state machine's thread and set its error next state";
  EXPECT_EQ(Emv().m_iNextStateForBeginIccInit, CParallelProcessEMV::kNoState) << "no worker ran it";
  EXPECT_EQ(Emv().m_iBeginIccInitThreadFlag, 0);
}

TEST_F(ParallelEmv, TheStartedWorkGoesOnAndItsOwnNextStateWinsAtTheJoin) {
  EXPECT_EQ(RunState(100), 200) << "on at once with the started next state";
  EXPECT_EQ(Emv().m_iICCInitiStartedNextState, 200);
  EXPECT_NE(Emv().m_iBeginIccInitThreadFlag, 0);
  // The background procedure found no chip and chose its error state: the
  // close state's join goes there instead of closing.
  EXPECT_EQ(RunState(600), 210);
  EXPECT_EQ(Emv().m_iBeginIccInitThreadFlag, 0);
  const std::string trace = Trace();
  EXPECT_EQ(Emv().m_iNextStateForBeginIccInit, 210) << "the worker ran the procedure";
  EXPECT_NE(trace.find("Parallel Process EMV Thread Begin Runing."), std::string::npos);
  EXPECT_NE(trace.find("WaitBeginIccInitComplete ! m_iBeginIccInitThreadFlag=3, m_iNextStateForBeginIccInit=210, "
                       "m_iICCInitiStartedNextState=200"),
            std::string::npos);
  // Nothing more to join: the next state runs.
  EXPECT_EQ(Emv().WaitBeginIccInitComplete(600), 1);
}

TEST_F(ParallelEmv, WhichCardsAndStatesStartTheWork) {
  struct Case {
    int state;
    bool chip;
    int readerType;
    int always;
    char appInitBegun;
    int started;
  } cases[] = {
      {100, false, 0, 0, 0, 1},  // no chip check
      {110, true, 0, 0, 0, 1},   // chip check 1, a chip card
      {110, false, 0, 0, 0, 0},  // chip check 1, magnetic only: the foreground
      {110, false, 1, 1, 0, 1},  // ... unless reader type 1 always begins
      {110, false, 2, 1, 0, 0},
      {120, true, 0, 0, 0, 0},   // chip check 2
      {130, true, 0, 0, 0, 0},   // parallel flag 0
      {100, true, 0, 0, 1, 0},   // application initialisation already begun
  };
  for (const Case& c : cases) {
    OMagneticCard::GetInstance().vSetChipCard(c.chip);
    g_oConfiguration.m_iCardReaderType = c.readerType;
    g_oConfiguration.IsAllwaysBeginIccInit = c.always;
    Svc().m_bAppInitBegun = c.appInitBegun;
    Svc().vSetNextState(c.state);
    EXPECT_EQ(Emv().IsParallelProcessEMV(c.state), c.started) << c.state << " chip " << c.chip << " reader "
                                                              << c.readerType;
    EXPECT_EQ(Svc().iGetCurrentState(), c.started ? 200 : c.state);
    Emv().WaitBeginIccInitComplete(600);
  }
}

TEST_F(ParallelEmv, TheWaitingStateRunsWhenTheWorkKeptTheStartedState) {
  Emv().m_iBeginIccInitThreadFlag = 3;
  Emv().m_iICCInitiStartedNextState = 200;
  Emv().m_iNextStateForBeginIccInit = 200;
  Svc().vSetNextState(600);
  EXPECT_EQ(Emv().WaitBeginIccInitComplete(600), 1);
  EXPECT_EQ(Svc().iGetCurrentState(), 600);
  EXPECT_EQ(Emv().m_iBeginIccInitThreadFlag, 0);

  // The close state's join picks another state: the session goes on there.
  Emv().m_iBeginIccInitThreadFlag = 3;
  Emv().m_iNextStateForBeginIccInit = 210;
  EXPECT_EQ(RunState(600), 210);
}

TEST_F(ParallelEmv, ACompleteApplicationInitialisationWaitsForTheNextJoin) {
  Emv().m_iBeginIccInitThreadFlag = 1;  // started, the body not yet running
  Emv().m_iICCInitiStartedNextState = 200;
  EXPECT_EQ(RunState(300), 500) << "on at once with the extension's success next state";
  EXPECT_EQ(Emv().m_iCompleteAppInitFlag, 1);
  EXPECT_EQ(Emv().m_iCompleteAppInitSuccessNextState, 500);
  // The work ends with the started state; the deferred state runs at the
  // join and, no chip application having begun, picks its entry 3.
  Emv().m_iBeginIccInitThreadFlag = 3;
  Emv().m_iNextStateForBeginIccInit = 200;
  EXPECT_EQ(RunState(600), 320) << "its own next state differs from the success one";
  EXPECT_EQ(Emv().m_iCompleteAppInitFlag, 0);
  EXPECT_NE(Trace().find("Wait ProcStateEMV_HLX_CompleteAppIni Complete! m_iNextStateForCompleteAppInit=320, "
                         "m_iCompleteAppInitSuccessNextState=500"),
            std::string::npos);
  EXPECT_EQ(Emv().WaitBeginIccInitComplete(600), 1) << "nothing left to join";

  // Deferred again, and the next '+' start runs it first; as it failed, no
  // work starts and the '+' procedure runs in the foreground.
  Emv().m_iBeginIccInitThreadFlag = 1;
  EXPECT_EQ(RunState(300), 500);
  Emv().m_iNextStateForBeginIccInit = CParallelProcessEMV::kNoState;
  EXPECT_EQ(RunState(100), 210);
  EXPECT_EQ(Emv().m_iBeginIccInitThreadFlag, 0);
  EXPECT_EQ(Emv().m_iNextStateForBeginIccInit, CParallelProcessEMV::kNoState) << "no worker started";
  EXPECT_EQ(Emv().m_iCompleteAppInitFlag, 0);
  EXPECT_NE(Trace().find("IsParallelProcessEMV Wait ProcStateEMV_HLX_CompleteAppIni Complete! "
                         "m_iNextStateForCompleteAppInit=320, m_iCompleteAppInitSuccessNextState=500"),
            std::string::npos);
}

TEST_F(ParallelEmv, ModeTwoStartsTheReinitialisationOnlyForAChipTransaction) {
  g_oConfiguration.ParallelProcessEMV = 2;
  OEMVHandler::GetInstance().vSetEmvCardFlag(0);
  Svc().vSetNextState(140);
  EXPECT_EQ(Emv().IsParallelProcessEMV(140), 0);
  EXPECT_EQ(Svc().iGetCurrentState(), 210) << "a magnetic transaction goes to entry 2";
  EXPECT_NE(Trace().find("Current Transaction Is TXN_MAGNETIC"), std::string::npos);
  EXPECT_EQ(RunState(140), 210) << "and the state runs in the foreground, setting its error next state itself";
  EXPECT_EQ(Emv().m_iNextStateForBeginIccInit, CParallelProcessEMV::kNoState);
  EXPECT_EQ(Emv().m_iBeginIccInitThreadFlag, 0);

  OEMVHandler::GetInstance().vSetEmvCardFlag(1);
  OEMVHandler::GetInstance().m_iSelectedAPPID = -1;
  EXPECT_EQ(RunState(140), 200);
  EXPECT_EQ(RunState(600), 210) << "the worker's re-initialisation chose the error state";
  EXPECT_EQ(Emv().m_iNextStateForBeginIccInit, 210) << "the worker ran the re-initialisation";

  // An application already selected and not yet online: no background work, entry 1.
  Reset();
  OEMVHandler::GetInstance().m_iSelectedAPPID = 0;
  Svc().vSetNextState(140);
  EXPECT_EQ(Emv().IsParallelProcessEMV(140), 0);
  EXPECT_EQ(Svc().iGetCurrentState(), 200);
  EXPECT_NE(Trace().find("No EmvXOnlineAuthorisation and already select one APP!"), std::string::npos);
  EXPECT_EQ(Emv().m_iBeginIccInitThreadFlag, 0);
  // After the online step the chip is started again in the background.
  Svc().m_iOnlineDone = 1;
  EXPECT_EQ(RunState(140), 200);
  EXPECT_NE(Emv().m_iBeginIccInitThreadFlag, 0);
  EXPECT_EQ(RunState(600), 210);
}

TEST_F(ParallelEmv, TheWaitScreenShowsWhileTheStateMachineWaitsForTheWork) {
  screen_test::DisplayTree tree;
  tree.Start();
  struct Case {
    const char* text;
    const char* shown;  // nullptr: no screen
  } cases[] = {{"", nullptr}, {"45", "045"}, {"x", "000"}, {"7b", "007"}};
  for (const Case& c : cases) {
    std::snprintf(g_oConfiguration.WaitScreenNumberForParallelEMV, sizeof g_oConfiguration.WaitScreenNumberForParallelEMV,
                  "%s", c.text);
    screen_test::DisplayTree::Forget();
    Emv().m_iBeginIccInitThreadFlag = 1;
    Emv().m_iICCInitiStartedNextState = 200;
    Emv().m_iNextStateForBeginIccInit = 200;
    EXPECT_EQ(Emv().WaitBeginIccInitComplete(600), 1) << c.text;
    std::vector<std::string> names;
    for (const screen_test::Command& command : screen_test::DisplayTree::Received())
      if (command.code() == 11) names.push_back(command.text(12));
    if (c.shown) EXPECT_EQ(names, std::vector<std::string>{c.shown}) << c.text;
    else EXPECT_TRUE(names.empty()) << c.text;
  }
  g_oConfiguration.WaitScreenNumberForParallelEMV[0] = 0;
}

}  // namespace
