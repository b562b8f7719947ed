// The card reader's recovery thread beside out-of-service mode, under a fake
// clock: when its checks come, and what ends it.
#include <gtest/gtest.h>
#include <windows.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <platform/clock.h>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OATMDlg.h"
#include "app/OModeThread.h"
#include "base/OConfiguration.h"
#include "base/tests/trace_reader.h"
#include "generic/tests/recording_window.h"

namespace {

constexpr char kCheckFailed[] = "CARD READER MODULE STATUS ERROR!!!";

// The recovery thread started as out-of-service mode starts it, with a card
// reader that answers (none of the library's: the check finds it usable) or
// one that does not (never opened), and a recording host link window.
struct CardRecoverFixture : ::testing::Test {
  void SetUp() override {
    vCreateAppEvents();
    ResetEvent(g_hModeThreadStop);
    savedType = g_oConfiguration.m_iCardReaderType;
    g_oConfiguration.m_iCardReaderType = 1;
    // A day of this process's own, so that the trace file is this test's alone.
    clock = std::make_unique<platform::FakeClock>(platform::LocalEpochMsOf(2041, 1, 1, 12, 0, 0) +
                                                  (getpid() % 20000) * 86400000LL);
    platform::SetClock(clock.get());
    start = GetTickCount64();
  }
  void TearDown() override {
    if (thread.joinable()) {
      ResetEvent(g_hCardRecoverEvent);
      SetEvent(g_hModeThreadStop);
      while (!done) Move(10);
      thread.join();
    }
    platform::SetClock(nullptr);
    clock.reset();
    // Their ends wait on the clock: gone once it is the real one again.
    for (CCardReader* reader : readers) delete reader;
    g_pCardReader = nullptr;
    g_oConfiguration.m_iCardReaderType = savedType;
    ResetEvent(g_hModeThreadStop);
    vCloseAppEvents();
  }
  void Start(bool usable) {
    g_pCardReader = nullptr;
    if (!usable) readers.push_back(g_pCardReader = new CCardReader());
    SetEvent(g_hCardRecoverEvent);
    thread = std::thread([this] {
      wCardDeviceRecover(nullptr);
      done = true;
    });
  }
  // Moves the fake clock on by ms, a little at a time so that the thread keeps up.
  void Move(uint64_t ms) {
    for (uint64_t moved = 0; moved < ms; moved += 5) {
      clock->Advance(std::min<uint64_t>(5, ms - moved));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  // Moves the clock on until done() holds, at most to limit ms after the
  // start; the time after the start when it held, -1 when it did not.
  template <class Done>
  int64_t MoveUntil(Done done, uint64_t limit) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (done()) return static_cast<int64_t>(Elapsed());
      if (Elapsed() >= limit) return -1;
      clock->Advance(5);
    }
  }
  // Moves the clock to ms after the start and lets the thread act on it.
  void MoveTo(uint64_t ms) {
    Move(start + ms - GetTickCount64());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // Waits (real time) until done() holds; the fake clock stands still.
  template <class Done>
  static bool Soon(Done done) {
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  }
  bool Ended() {
    return Soon([this] { return done.load(); });
  }
  uint64_t Elapsed() { return GetTickCount64() - start; }
  static size_t StatusMessages() {
    size_t n = 0;
    for (const auto& got : RecordingWindow::Received())
      if (got.data.find("D5") != std::string::npos) ++n;
    return n;
  }
  static size_t Count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  int savedType = 0;
  std::unique_ptr<platform::FakeClock> clock;
  uint64_t start = 0;
  std::thread thread;
  std::atomic<bool> done{false};
  std::vector<CCardReader*> readers;
};

}  // namespace

// With the event left set, the checks come a second after the start and a
// second after each five-second pause, not earlier; a usable reader is
// reported to the host link once and ends the thread. (A check of the reader
// that does not answer takes some time of its own.)
TEST_F(CardRecoverFixture, ChecksComeAtTheirTimesWhileTheEventStaysSet) {
  RecordingWindow hlx("Protocol Window");
  trace_test::Mark trace;
  Start(false);
  MoveTo(990);
  EXPECT_EQ(g_iCardRecoverCount, 0) << "no check before the first second";
  const int64_t first = MoveUntil([] { return g_iCardRecoverCount == 1; }, 1500);
  ASSERT_GE(first, 1000);
  MoveTo(static_cast<uint64_t>(first) + 5990);
  EXPECT_EQ(g_iCardRecoverCount, 1) << "the five-second pause and the next second";
  const int64_t second = MoveUntil([] { return g_iCardRecoverCount == 2; }, static_cast<uint64_t>(first) + 6500);
  ASSERT_GE(second, first + 6000);
  EXPECT_FALSE(done);
  EXPECT_EQ(StatusMessages(), 0u);

  // The reader answers from the next check on.
  g_pCardReader = nullptr;
  MoveTo(static_cast<uint64_t>(second) + 5990);
  EXPECT_EQ(StatusMessages(), 0u);
  // A loaded machine lets the thread's pauses lag the clock a little: the
  // clock goes on until the thread has ended, at most half a second more.
  ASSERT_GE(MoveUntil([this] { return done.load(); }, static_cast<uint64_t>(second) + 6500), second + 6000);
  EXPECT_EQ(StatusMessages(), 1u);
  EXPECT_EQ(g_iCardRecoverCount, 0);
  EXPECT_NE(WaitForSingleObject(g_hCardRecoverEvent, 0), WAIT_OBJECT_0) << "the thread resets its event";
  EXPECT_EQ(Count(trace.Since(), kCheckFailed), 2u);
}

// The reset that ends out-of-service mode ends the thread wherever it
// waits: in the first second the device is still checked (once, as after
// the whole second), in the five-second pause it is not checked again.
TEST_F(CardRecoverFixture, TheResetEndsEitherPauseAtOnce) {
  struct Case {
    const char* name;
    bool usable;
    uint64_t resetAt;
    size_t statusMessages;
    size_t failedChecks;
  };
  const Case cases[] = {
      {"first second, usable reader", true, 300, 1, 0},
      {"first second, reader not answering", false, 300, 0, 1},
      {"five-second pause", false, 3000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWindow hlx("Protocol Window");
    trace_test::Mark trace;
    start = GetTickCount64();
    done = false;
    Start(c.usable);
    MoveTo(c.resetAt);
    ASSERT_FALSE(done);
    ResetEvent(g_hCardRecoverEvent);
    const int64_t ended = MoveUntil([this] { return done.load(); }, c.resetAt + 500);
    ASSERT_GE(ended, static_cast<int64_t>(c.resetAt));
    EXPECT_LT(ended, static_cast<int64_t>(c.resetAt) + 500) << "not at the end of the pause";
    thread.join();
    EXPECT_EQ(StatusMessages(), c.statusMessages);
    EXPECT_EQ(Count(trace.Since(), kCheckFailed), c.failedChecks);
    EXPECT_EQ(g_iCardRecoverCount, 0);
  }
}

// The end of the mode thread ends the recovery thread in a pause, unchecked.
TEST_F(CardRecoverFixture, TheModeThreadsStopEndsItWithoutACheck) {
  RecordingWindow hlx("Protocol Window");
  Start(true);
  MoveTo(500);
  SetEvent(g_hModeThreadStop);
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Elapsed(), 500u);
  EXPECT_EQ(StatusMessages(), 0u);
}
