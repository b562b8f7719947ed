#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <windows.h>

#include "XThread.h"
#include "platform/clock.h"

namespace {

using namespace std::chrono_literals;

bool Signalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Waits in real time (not the layer's clock) until cond holds.
template <class F>
bool Eventually(F cond) {
  for (int i = 0; i < 5000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return cond();
}

// A body that runs until its own stop flag or a release by the test.
class Worker : public XThread {
 public:
  Worker() : XThread(0) {}
  std::atomic<bool> stopRequest{false};
  std::atomic<bool> ignoreStop{false};
  std::atomic<bool> release[4] = {};  // per run: 1 the first, 2 the second ...
  std::atomic<int> begun{0};
  std::atomic<int> finished{0};

 protected:
  int Svc() override {
    int run = ++begun;
    while (!release[run & 3] && (ignoreStop || !stopRequest)) std::this_thread::sleep_for(1ms);
    ++finished;
    return 0;
  }
};

// Runs Stop on another thread while the fake clock is moved on until it returns.
void StopUnderFakeClock(platform::FakeClock& clock, XThread& thread, unsigned ms, uint64_t* elapsed) {
  std::atomic<bool> done{false};
  uint64_t start = clock.MonotonicMs();
  std::thread stopper([&] {
    thread.Stop(ms);
    done = true;
  });
  while (!done) {
    clock.Advance(100);
    std::this_thread::sleep_for(1ms);
  }
  stopper.join();
  *elapsed = clock.MonotonicMs() - start;
}

class FakeClockTest : public testing::Test {
 protected:
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override { platform::SetClock(nullptr); }
  platform::FakeClock clock_;
};

TEST(XThreadTest, PlainBaseRunsOnceAndSignalsTheExitEvent) {
  XThread thread(0);
  EXPECT_EQ(thread.Stop(3000), 0);  // never started: nothing happens
  ASSERT_NE(thread.GetExitEvent(), nullptr);
  EXPECT_FALSE(Signalled(thread.GetExitEvent()));
  ASSERT_EQ(thread.Start(0, 0, nullptr), 0);
  ASSERT_EQ(WaitForSingleObject(thread.GetExitEvent(), 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(Eventually([&] { return thread.GetThreadHandle() == nullptr; }));
  EXPECT_EQ(thread.IsRunning(), 0);
  EXPECT_EQ(thread.GetThreadId(), 0u);
  // A finished body: Stop does nothing, the exit event stays.
  EXPECT_EQ(thread.Stop(3000), 0);
  EXPECT_TRUE(Signalled(thread.GetExitEvent()));
  // Started again after it finished.
  ASSERT_EQ(thread.Start(0, 0, nullptr), 0);
  EXPECT_EQ(WaitForSingleObject(thread.GetExitEvent(), 5000), WAIT_OBJECT_0);
}

TEST(XThreadTest, RunningFlagWhileTheBodyRuns) {
  Worker w;
  ASSERT_EQ(w.Start(), 0);
  EXPECT_TRUE(Eventually([&] { return w.begun == 1; }));
  EXPECT_EQ(w.IsRunning(), 1);
  EXPECT_NE(w.GetThreadHandle(), nullptr);
  EXPECT_NE(w.GetThreadId(), 0u);
  EXPECT_EQ(w.Start(), 1);  // the first run is still held
  w.SetRunning(0);
  EXPECT_EQ(w.IsRunning(), 0);
  w.SetRunning(1);
  w.release[1] = true;
  ASSERT_EQ(WaitForSingleObject(w.GetExitEvent(), 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(Eventually([&] { return w.IsRunning() == 0; }));
  EXPECT_EQ(w.begun, 1);
}

TEST_F(FakeClockTest, StopWithinTheTimeOutLetsTheBodyEnd) {
  Worker w;
  ASSERT_EQ(w.Start(), 0);
  ASSERT_TRUE(Eventually([&] { return w.begun == 1; }));
  w.stopRequest = true;
  EXPECT_EQ(w.Stop(3000), 0);  // the body ends by itself: no time passes
  EXPECT_EQ(w.finished, 1);
  EXPECT_EQ(w.IsRunning(), 0);
  EXPECT_EQ(w.GetThreadHandle(), nullptr);
  EXPECT_EQ(w.GetExitEvent(), nullptr);  // a new one comes with the next start
  w.stopRequest = false;
  ASSERT_EQ(w.Start(), 0);  // restart after stop
  ASSERT_NE(w.GetExitEvent(), nullptr);
  ASSERT_TRUE(Eventually([&] { return w.begun == 2; }));
  w.release[2] = true;
  EXPECT_EQ(WaitForSingleObject(w.GetExitEvent(), INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(w.finished, 2);
}

TEST_F(FakeClockTest, BodyPastTheTimeOutIsAbandonedAndLeavesTheNextRunAlone) {
  Worker w;
  w.ignoreStop = true;
  ASSERT_EQ(w.Start(), 0);
  ASSERT_TRUE(Eventually([&] { return w.begun == 1; }));
  w.stopRequest = true;
  uint64_t elapsed = 0;
  StopUnderFakeClock(clock_, w, 3000, &elapsed);
  EXPECT_GE(elapsed, 3000u);
  EXPECT_EQ(w.IsRunning(), 0);
  EXPECT_EQ(w.GetThreadHandle(), nullptr);
  EXPECT_EQ(w.GetExitEvent(), nullptr);
  EXPECT_EQ(w.finished, 0);  // still running, abandoned

  // A new run starts while the abandoned body still runs.
  ASSERT_EQ(w.Start(), 0);
  ASSERT_TRUE(Eventually([&] { return w.begun == 2; }));
  HANDLE exitEvent = w.GetExitEvent();
  ASSERT_NE(exitEvent, nullptr);

  // The abandoned body ends: the new run's flag, handle and event stay.
  w.release[1] = true;
  ASSERT_TRUE(Eventually([&] { return w.finished == 1; }));
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(w.IsRunning(), 1);
  EXPECT_NE(w.GetThreadHandle(), nullptr);
  EXPECT_FALSE(Signalled(exitEvent));

  w.release[2] = true;
  ASSERT_EQ(WaitForSingleObject(exitEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(Eventually([&] { return w.GetThreadHandle() == nullptr; }));
  EXPECT_EQ(w.IsRunning(), 0);
  EXPECT_EQ(w.finished, 2);
}

TEST_F(FakeClockTest, KillAbandonsAtOnce) {
  Worker w;
  w.ignoreStop = true;
  ASSERT_EQ(w.Start(), 0);
  ASSERT_TRUE(Eventually([&] { return w.begun == 1; }));
  uint64_t before = clock_.MonotonicMs();
  EXPECT_EQ(w.Kill(), 0);
  EXPECT_EQ(clock_.MonotonicMs(), before);
  EXPECT_EQ(w.IsRunning(), 0);
  EXPECT_EQ(w.GetThreadHandle(), nullptr);
  EXPECT_EQ(w.GetExitEvent(), nullptr);
  EXPECT_EQ(w.Kill(), 0);  // nothing held: still 0
  w.SetRunning(1);
  w.release[1] = true;
  ASSERT_TRUE(Eventually([&] { return w.finished == 1; }));
  EXPECT_EQ(w.IsRunning(), 1);  // the abandoned body did not touch the flag
  w.release[2] = true;
  ASSERT_EQ(w.Start(), 0);  // and a new start works
  EXPECT_EQ(WaitForSingleObject(w.GetExitEvent(), INFINITE), WAIT_OBJECT_0);
}

TEST(XThreadTest, AutoDeleteObjectDeletesItselfOnce) {
  static std::atomic<int> destroyed;
  destroyed = 0;
  class Self : public XThread {
   public:
    Self() : XThread(1) {}
    ~Self() override { ++destroyed; }
  };
  auto* t = new Self;
  ASSERT_EQ(t->Start(), 0);
  EXPECT_TRUE(Eventually([] { return destroyed == 1; }));
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(destroyed, 1);
}

TEST(CSafeCriticalSectionTest, ReentrantAndExclusive) {
  CSafeCriticalSection cs;
  EXPECT_EQ(cs.Lock(), 0);
  EXPECT_EQ(cs.Lock(), 0);  // the holder may enter again
  std::atomic<bool> entered{false};
  std::thread other([&] {
    CSafeLock lock(cs);
    entered = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(entered);
  EXPECT_EQ(cs.Unlock(), 0);
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(entered);
  EXPECT_EQ(cs.Unlock(), 0);
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace
