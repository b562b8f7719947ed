// The headset watcher of the off-line and out-of-service modes: a plug-in or
// removal shows the mode's screen again; in service it ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "base/OConfiguration.h"
#include "base/tests/trace_reader.h"
#include "generic/OGeneric.h"
#include "process_support.h"

namespace {

// Counts the screen names traced since the mark. Each search resumes one character past the last
// hit, so every occurrence is counted exactly once.
size_t HeadsetScreensShown(const trace_test::Mark& mark) {
  const std::string text = mark.Since();
  size_t n = 0;
  for (size_t at = text.find("SCREEN NAME: "); at != std::string::npos; at = text.find("SCREEN NAME: ", at + 1)) ++n;
  return n;
}

class HeadsetWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Audio guidance and the terminal mode are saved so TearDown can restore them, and the headset
    // starts out as 0.
    savedAda_ = g_oConfiguration.EnableADA;
    savedMode_ = g_iTerminalMode;
    g_oConfiguration.EnableADA = 1;
    g_oGeneric.m_tSiu.iHeadset = 0;
  }
  void TearDown() override {
    // Switching to in-service mode first lets any watcher still running end, so each handle can be
    // waited on and then closed.
    g_iTerminalMode = MODE_INSERVICE;
    for (HANDLE t : threads_) {
      WaitForSingleObject(t, 20000);
      CloseHandle(t);
    }
    g_oGeneric.m_tSiu.iHeadset = 0;
    g_oConfiguration.EnableADA = savedAda_;
    g_iTerminalMode = savedMode_;
  }
  HANDLE Start() {
    HANDLE t = CreateThread(nullptr, 0, OGeneric::HeadsetWatchThread, nullptr, 0, nullptr);
    threads_.push_back(t);
    return t;
  }
  int savedAda_ = 0;
  int savedMode_ = 0;
  std::vector<HANDLE> threads_;
};

TEST_F(HeadsetWatch, PlugInAndRemovalShowTheModeScreenAgainUntilInService) {
  g_iTerminalMode = MODE_OFFLINE;
  trace_test::Mark mark;
  // Of two watchers started together one watches and the other ends at
  // once (which one depends on which thread runs first).
  HANDLE pair[2] = {Start(), Start()};
  // Returns as soon as one of the two watchers ends. The other one must still be running, which is
  // why the zero-time wait is expected to time out.
  const DWORD ended = WaitForMultipleObjects(2, pair, FALSE, 20000);
  ASSERT_TRUE(ended == WAIT_OBJECT_0 || ended == WAIT_OBJECT_0 + 1);
  HANDLE watch = pair[ended == WAIT_OBJECT_0 ? 1 : 0];
  EXPECT_EQ(WaitForSingleObject(watch, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Going from 0 to 1 counts as a plug-in, which must show the off-line screen exactly once.
  g_oGeneric.m_tSiu.iHeadset = 1;
  ASSERT_TRUE(atm_test::WaitUntil([&] { return HeadsetScreensShown(mark) == 1; }, 20000)) << mark.Since();
  g_iTerminalMode = MODE_OUTOFSERVICE;
  // The change to 2 in out-of-service mode must show that mode's screen, making the second screen.
  g_oGeneric.m_tSiu.iHeadset = 2;
  ASSERT_TRUE(atm_test::WaitUntil([&] { return HeadsetScreensShown(mark) == 2; }, 20000)) << mark.Since();

  g_iTerminalMode = MODE_INSERVICE;
  ASSERT_EQ(WaitForSingleObject(watch, 20000), WAIT_OBJECT_0);
  // The watcher has already ended, so this change must show nothing.
  g_oGeneric.m_tSiu.iHeadset = 1;
  EXPECT_EQ(HeadsetScreensShown(mark), 2u) << "nothing shown in service";
}

TEST_F(HeadsetWatch, WithoutAudioGuidanceNothingIsWatched) {
  // With audio guidance off, the watcher must return at once.
  g_oConfiguration.EnableADA = 0;
  g_iTerminalMode = MODE_OFFLINE;
  HANDLE watch = Start();
  EXPECT_EQ(WaitForSingleObject(watch, 20000), WAIT_OBJECT_0);
}

}  // namespace
