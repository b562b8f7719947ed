// The mode loop with stand-in mode procedures, and the host line messages
// of off-line and out-of-service mode.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "app/AppGlobals.h"
#include "app/OATMDlg.h"
#include "app/OModeHostMsg.h"
#include "app/OModeThread.h"
#include "states/OInService.h"

namespace {

struct ModeLoopFixture : ::testing::Test {
  void SetUp() override {
    vCreateAppEvents();
    for (int mode = 1; mode <= 5; ++mode) saved[mode] = ModeProcedure(mode);
  }
  void TearDown() override {
    for (int mode = 1; mode <= 5; ++mode) ModeProcedure(mode) = saved[mode];
    vCloseAppEvents();
  }
  std::function<int()> saved[6];
};

}  // namespace

// Each procedure's result is the next mode; maintenance keeps the mode that
// ran before it; a fault escaping a procedure ends the thread.
TEST_F(ModeLoopFixture, NextModeFromEachProcedureAndAFaultEndsTheThread) {
  std::vector<int> ran;
  std::vector<int> previous;
  const int script[] = {4, 4, 2, 5};
  size_t step = 0;
  for (int mode = 1; mode <= 5; ++mode) {
    ModeProcedure(mode) = [&, mode] {
      ran.push_back(mode);
      previous.push_back(static_cast<int>(g_iLastModeRun));
      if (step == sizeof(script) / sizeof(script[0])) throw 1;
      return script[step++];
    };
  }
  ResetEvent(g_hModeThreadStop);
  std::thread thread([] { ModeThreadEntry(nullptr); });
  thread.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 4, 4, 2, 5}));
  EXPECT_EQ(previous, (std::vector<int>{1, 1, 4, 4, 2}));
  EXPECT_EQ(static_cast<int>(g_iModeBeforeMaintenance), 2);
  EXPECT_EQ(OInService::GetInstance().m_iAfterMaintenance, 0) << "the faulted maintenance did not return";
}

TEST_F(ModeLoopFixture, TheStopEventEndsTheLoopAfterTheRunningMode) {
  int runs = 0;
  ModeProcedure(1) = [&] {
    ++runs;
    SetEvent(g_hModeThreadStop);
    return 4;
  };
  ModeProcedure(4) = [&] { return ++runs, 4; };
  ResetEvent(g_hModeThreadStop);
  EXPECT_EQ(wProcATMMode(), 0);
  EXPECT_EQ(runs, 1);
  ResetEvent(g_hModeThreadStop);
}

// Codes 1-4 in off-line (4) and out of service (2), without dial-up.
TEST(ModeHostMessages, LineMessagesLeaveOrStay) {
  struct Case {
    int code;
    int current;
    int previous;
    bool leave;
    int next;
    bool journaled;
  };
  const Case cases[] = {
      {1, 4, 1, true, 3, false},  {1, 2, 4, true, 3, false},  {2, 4, 1, true, 2, false},
      {2, 2, 4, false, 0, false}, {3, 4, 1, true, 2, false},  {4, 2, 3, true, 4, true},
      {4, 4, 4, true, 4, false},  {5, 4, 1, false, 0, false},
  };
  for (const Case& c : cases) {
    tModeLeave state;
    const bool handled = bHandleLineMsg(c.code, c.current, c.previous, state);
    EXPECT_EQ(handled, c.code <= 4) << c.code;
    EXPECT_EQ(state.leave, c.leave) << c.code << " in " << c.current;
    EXPECT_EQ(state.next, c.next) << c.code << " in " << c.current;
    EXPECT_EQ(state.lineDownJournaled, c.journaled) << c.code << " after " << c.previous;
  }
  tModeLeave twice;
  bHandleLineMsg(4, 2, 3, twice);
  twice.lineDownJournaled = true;
  bHandleLineMsg(4, 2, 3, twice);
  EXPECT_TRUE(twice.lineDownJournaled);
}
