// The layer clock: time functions and waits under a fake clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"

namespace {

using Real = std::chrono::steady_clock;

// Installs a fake clock set 500 ms before local midnight, with local time 8 hours ahead of UTC,
// and removes it afterwards so that other tests see the real clock.
class FakeTime : public testing::Test {
 protected:
  FakeTime() : clock_(platform::LocalEpochMsOf(2024, 2, 29, 23, 59, 59, 500), 8 * 3600000LL) {
    platform::SetClock(&clock_);
  }
  ~FakeTime() override { platform::SetClock(nullptr); }
  platform::FakeClock clock_;
};

TEST_F(FakeTime, TimeFunctionsFollowTheFakeClock) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(st.wMilliseconds, 500);
  GetSystemTime(&st);
  // UTC is 8 hours behind the local time: 23 - 8 = 15.
  EXPECT_EQ(st.wHour, 15);
  ULONGLONG t0 = GetTickCount64();
  // 59.500 s plus 600 ms crosses midnight and lands at 100 ms.
  clock_.Advance(600);
  EXPECT_EQ(GetTickCount64() - t0, 600u);
  GetLocalTime(&st);
  EXPECT_EQ(st.wMonth, 3) << "midnight passed into 1 March of a leap year";
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wHour, 0);
  EXPECT_EQ(st.wMilliseconds, 100);
  LARGE_INTEGER c0, c1, f;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c0);
  clock_.Advance(2);
  QueryPerformanceCounter(&c1);
  // The counter difference divided by the frequency, times 1000, gives the 2 fake ms.
  EXPECT_EQ((c1.QuadPart - c0.QuadPart) * 1000 / f.QuadPart, 2);
}

TEST_F(FakeTime, SetLocalTimeMovesOnlyTheFakeClock) {
  // Fields run year, month, day of week, day, hour, minute, second, ms; the day of week of 0 is
  // ignored and computed again.
  SYSTEMTIME st{2025, 12, 0, 31, 23, 59, 58, 0};
  EXPECT_TRUE(SetLocalTime(&st));
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(now.wYear, 2025);
  EXPECT_EQ(now.wDayOfWeek, 3);  // a Wednesday
  FILETIME ft, back;
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  SYSTEMTIME round;
  EXPECT_TRUE(FileTimeToSystemTime(&ft, &round));
  EXPECT_EQ(round.wSecond, 58);
  // Local to UTC and back must return the same local hour.
  EXPECT_TRUE(LocalFileTimeToFileTime(&ft, &back));
  EXPECT_TRUE(FileTimeToLocalFileTime(&back, &ft));
  EXPECT_TRUE(FileTimeToSystemTime(&ft, &round));
  EXPECT_EQ(round.wHour, 23);
  st.wMonth = 13;
  EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
}

TEST(RealTime, SetLocalTimeNeverTouchesTheMachine) {
  SYSTEMTIME st{2020, 1, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(SetLocalTime(&st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  DWORD t0 = GetTickCount();
  Sleep(20);
  // A reading one millisecond short of the sleep is still accepted.
  EXPECT_GE(GetTickCount() - t0, 19u);
}

// A 180-second wait ends as soon as the fake clock passes it, for every kind
// of object the terminal waits on that way (the logs' 180000 ms mutex wait).
TEST_F(FakeTime, LongWaitsEndWhenFakeTimePasses) {
  HANDLE owned = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE localMutex = CreateMutex(nullptr, FALSE, nullptr);
  HANDLE namedMutex = CreateMutex(nullptr, FALSE, "Fake Clock Mutex");
  // Another thread holds both mutexes for the whole test.
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // The owner takes both mutexes with a zero timeout, so every mutex wait below blocks until it
  // times out.
  std::thread owner([&] {
    WaitForSingleObject(localMutex, 0);
    WaitForSingleObject(namedMutex, 0);
    SetEvent(owned);
    while (WaitForSingleObject(done, 0) != WAIT_OBJECT_0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ReleaseMutex(localMutex);
    ReleaseMutex(namedMutex);
  });
  while (WaitForSingleObject(owned, 0) != WAIT_OBJECT_0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  HANDLE localEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE namedEvent = CreateEvent(nullptr, TRUE, FALSE, "Fake Clock Event");
  HANDLE namedSem = CreateSemaphore(nullptr, 0, 1, "Fake Clock Semaphore");
  struct Case {
    const char* name;
    std::function<DWORD()> wait;
  } cases[] = {
      {"local event", [&] { return WaitForSingleObject(localEvent, 180000); }},
      {"named event", [&] { return WaitForSingleObject(namedEvent, 180000); }},
      {"named semaphore", [&] { return WaitForSingleObject(namedSem, 180000); }},
      {"local mutex", [&] { return WaitForSingleObject(localMutex, 180000); }},
      {"named mutex", [&] { return WaitForSingleObject(namedMutex, 180000); }},
      {"multiple", [&] {
         HANDLE h[] = {localEvent, namedEvent, namedMutex};
         return WaitForMultipleObjects(3, h, FALSE, 180000);
       }},
      {"sleep", [&] {
         Sleep(180000);
         return static_cast<DWORD>(WAIT_TIMEOUT);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<DWORD> result{WAIT_FAILED};
    std::atomic<bool> started{false}, finished{false};
    std::thread waiter([&] {
      started = true;
      result = c.wait();
      finished = true;
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // started is set just before c.wait, so this pause lets the waiter really enter its wait
    // before the clock moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // 10 ms short of the 180000 ms deadline, so nothing may end yet.
    clock_.Advance(179990);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(finished.load()) << "ended before its time";
    auto t0 = Real::now();
    // The last 10 ms reach the deadline exactly, and the waiter must end within two real seconds.
    clock_.Advance(10);
    while (!finished && Real::now() - t0 < std::chrono::seconds(2)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(finished.load()) << "still waiting after its time";
    if (!finished) clock_.Advance(180000);  // a waiter that started late
    waiter.join();
    // Nothing is ever signalled, so every case, including the multiple wait, ends in a timeout.
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  }
  SetEvent(done);
  owner.join();
  for (HANDLE h : {owned, localMutex, namedMutex, done, localEvent, namedEvent, namedSem}) CloseHandle(h);
}

}  // namespace
