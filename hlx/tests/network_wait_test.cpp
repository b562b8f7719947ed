// The network thread's waits on the line status, under a fake clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <platform/clock.h>

#include "NetworkWait.h"
#include "hlx_fixture.h"

namespace {

// A line that changes (up to down or down to up) at a time of the fake
// clock, or never; it counts the looks at it.
class TimedLine : public hlx_test::FakeNetwork {
 public:
  TimedLine(bool up, ULONGLONG changeAt) : m_up(up), m_changeAt(changeAt) {}
  int32_t GetNetworkStatus(int32_t, int32_t) override {
    ++looks;
    const bool changed = m_changeAt && GetTickCount64() >= m_changeAt;
    return m_up != changed ? 0 : 1;
  }
  std::atomic<int> looks{0};

 private:
  bool m_up;
  ULONGLONG m_changeAt;
};

}  // namespace

// Each wait ends when the wanted status comes, else at its bound, or at
// once when the cut-short event is set; times are fake ms from the start.
TEST(NetworkWait, EndsOnTheStatusAtItsBoundOrOnTheEvent) {
  constexpr int64_t kNever = -1;
  struct Case {
    const char* name;
    bool up;          // the wait is for the line up
    bool startsUp;    // the line at the start
    int64_t changeAt; // when the line changes
    int64_t eventAt;  // when the cut-short event is set
    bool came;
    int64_t endsAt;   // when the wait ends (at least, and within a step)
  };
  const Case cases[] = {
      {"already up", true, true, kNever, kNever, true, 0},
      {"already down", false, false, kNever, kNever, true, 0},
      {"comes up", true, false, 300, kNever, true, 300},
      {"goes down", false, true, 200, kNever, true, 200},
      {"never up", true, false, kNever, kNever, false, 1000},
      {"never down", false, true, kNever, kNever, false, 1000},
      {"up after the bound", true, false, 1500, kNever, false, 1000},
      {"the event first", true, false, 800, 400, false, 400},
      {"the event set before", true, false, kNever, 0, false, 0},
      {"the status before the event", true, false, 200, 600, true, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeClock clock;
    platform::SetClock(&clock);
    const ULONGLONG start = GetTickCount64();
    TimedLine line(c.startsUp, c.changeAt == kNever ? 0 : start + static_cast<ULONGLONG>(c.changeAt));
    HANDLE event = CreateEventA(nullptr, TRUE, c.eventAt == 0, nullptr);
    std::atomic<bool> done{false};
    bool came = false;
    ULONGLONG ended = 0;
    std::thread wait([&] {
      came = bAwaitLineStatus(line, c.up, 1000, c.eventAt == kNever ? nullptr : event);
      ended = GetTickCount64();
      done = true;
    });
    // The clock moves once the wait has looked at the line (or has not for a while).
    for (int i = 0; i < 200 && !done && line.looks == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!done) {
      clock.Advance(5);
      if (c.eventAt > 0 && GetTickCount64() >= start + static_cast<ULONGLONG>(c.eventAt)) SetEvent(event);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    wait.join();
    platform::SetClock(nullptr);
    CloseHandle(event);
    EXPECT_EQ(came, c.came);
    const int64_t took = static_cast<int64_t>(ended - start);
    EXPECT_GE(took, c.endsAt);
    EXPECT_LT(took, c.endsAt + static_cast<int64_t>(kConnectPollMs) + 100);
    if (c.came && c.endsAt == 0) {
      EXPECT_EQ(line.looks, 1) << "no wait";
    }
  }
}
