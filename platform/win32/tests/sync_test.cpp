// Events, mutexes, semaphores and waits, process-local and named (also
// across programs), critical sections and interlocked operations.
#include <gtest/gtest.h>
#include <windows.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

// The process environment, which SyncPeer copies into each helper it starts.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time is truncated to whole milliseconds, so 59.9 ms counts as 59.
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Runs each case with unnamed (process-local) and named (shared) objects.
class Named : public testing::TestWithParam<bool> {
 protected:
  // A name unique to this test, or null for an unnamed object.
  LPCSTR Name(const char* base) {
    // Unnamed runs get null, so the same test body makes process-local objects.
    if (!GetParam()) return nullptr;
    // The current test name carries the parameter suffix, as in EventStepTable/Named, so names
    // from different tests never meet. A deque keeps each stored string in place on push_back, so
    // pointers returned earlier stay valid while the fixture lives; a vector's reallocation could
    // move them.
    names_.push_back(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "/" + base);
    return names_.back().c_str();
  }

 private:
  std::deque<std::string> names_;
};

// Gives the instantiated tests readable suffixes instead of 0 and 1.
std::string KindName(const testing::TestParamInfo<bool>& p) { return p.param ? "Named" : "Unnamed"; }

// --- events ------------------------------------------------------------------

struct EventCase {
  const char* name;
  bool manual;
  bool initial;
  // S set, R reset, P pulse (no waiters), o wait(0) expects signalled, t expects time-out
  const char* steps;
};

// Every row is checked with zero-timeout waits. With SSot, two sets leave an auto-reset event
// signalled only once, so the first wait takes it and the second times out. With PtSPt, a pulse
// with no waiters leaves the event clear, and a pulse after a set clears it again, so both t steps
// time out. Each row names its event after itself, so named runs never reopen an earlier row's
// object.
const EventCase kEventCases[] = {
    {"AutoStartsClear", false, false, "tSott"},
    {"AutoInitialOnce", false, true, "ot"},
    {"AutoSetTwiceStillOnce", false, false, "SSot"},
    {"ManualStaysSet", true, false, "tSoooRt"},
    {"ManualInitial", true, true, "ooRtSo"},
    {"PulseWithoutWaitersLeavesClear", true, false, "PtSPt"},
    {"AutoPulseWithoutWaiters", false, false, "PtSPt"},
};

TEST_P(Named, EventStepTable) {
  for (const auto& c : kEventCases) {
    HANDLE h = CreateEvent(nullptr, c.manual, c.initial, Name(c.name));
    ASSERT_NE(h, nullptr) << c.name;
    // Walks the step string one letter at a time; a letter the switch does not handle does
    // nothing.
    for (const char* s = c.steps; *s; ++s) {
      switch (*s) {
        case 'S': EXPECT_TRUE(SetEvent(h)); break;
        case 'R': EXPECT_TRUE(ResetEvent(h)); break;
        case 'P': EXPECT_TRUE(PulseEvent(h)); break;
        // The printed offset shows which step in the row failed.
        case 'o': EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << c.name << " step " << (s - c.steps); break;
        case 't': EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT) << c.name << " step " << (s - c.steps); break;
      }
    }
    EXPECT_TRUE(CloseHandle(h));
  }
}

TEST_P(Named, WaitTimesOutAfterItsTime) {
  HANDLE h = CreateEvent(nullptr, TRUE, FALSE, Name("ev"));
  auto t0 = Clock::now();
  // The lower bound leaves 5 ms of slack for timer granularity; the upper bound only catches a
  // wait that never times out.
  EXPECT_EQ(WaitForSingleObject(h, 60), WAIT_TIMEOUT);
  long long took = MsSince(t0);
  EXPECT_GE(took, 55);
  EXPECT_LT(took, 3000);
  // With a count of 1 only the first element is read, so the duplicate handle never enters the
  // wait.
  HANDLE both[] = {h, h};
  t0 = Clock::now();
  EXPECT_EQ(WaitForMultipleObjects(1, both, FALSE, 40), WAIT_TIMEOUT);
  EXPECT_GE(MsSince(t0), 35);
  CloseHandle(h);
}

TEST_P(Named, SetFromAnotherThreadEndsWaitAndAutoResetWakesOne) {
  for (bool manual : {false, true}) {
    // Each kind gets its own name, so the manual-reset pass makes a fresh event instead of
    // reopening the auto-reset one.
    HANDLE h = CreateEvent(nullptr, manual, FALSE, Name(manual ? "manual" : "auto"));
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
      waiters.emplace_back([&] {
        if (WaitForSingleObject(h, 5000) == WAIT_OBJECT_0) ++woke;
      });
    // Gives both waiters time to block before the set; a waiter that arrives late still meets the
    // same signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto t0 = Clock::now();
    SetEvent(h);
    if (!manual) {
      while (woke == 0 && MsSince(t0) < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // After the first wake, 40 ms more lets a wrong second wake show up before the count is
      // checked; the second SetEvent then frees the remaining waiter.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      EXPECT_EQ(woke.load(), 1) << "one set frees one waiter of an auto-reset event";
      SetEvent(h);
    }
    for (auto& t : waiters) t.join();
    EXPECT_LT(MsSince(t0), 3000);
    EXPECT_EQ(woke.load(), 2);
    // A manual-reset event stays set after freeing both waiters; an auto-reset one was used up by
    // the second waiter.
    EXPECT_EQ(WaitForSingleObject(h, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    CloseHandle(h);
  }
}

TEST_P(Named, PulseFreesTheThreadsWaitingThen) {
  for (bool manual : {true, false}) {
    HANDLE h = CreateEvent(nullptr, manual, FALSE, Name(manual ? "manual" : "auto"));
    std::atomic<int> woke{0}, waiting{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        ++waiting;
        if (WaitForSingleObject(h, 600) == WAIT_OBJECT_0) ++woke;
      });
    while (waiting < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The waiting counter rises just before each wait call, so this sleep is what gives the three
    // threads time to block; a pulse reaches only threads that are already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(PulseEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT) << "a pulse leaves the event clear";
    for (auto& t : waiters) t.join();
    // A manual-reset pulse frees all three waiters; an auto-reset pulse frees one, and the other
    // two time out after 600 ms.
    EXPECT_EQ(woke.load(), manual ? 3 : 1);
    CloseHandle(h);
  }
}

struct MultiCase {
  const char* name;
  const char* signalled;  // '1' per event that is set beforehand
  bool waitAll;
  DWORD expect;
  const char* afterwards;  // which auto-reset events are still set after the wait
};

// A wait-any reports the lowest signalled index and consumes only that event: with 011, index 1 is
// taken and 001 remains. A wait-all takes nothing unless every event is set, so 110 stays 110,
// while 111 is emptied to 000.
const MultiCase kMultiCases[] = {
    {"AnyNone", "000", false, WAIT_TIMEOUT, "000"},
    {"AnyLowestIndex", "011", false, WAIT_OBJECT_0 + 1, "001"},
    {"AnyFirst", "111", false, WAIT_OBJECT_0, "011"},
    {"AllMissingOne", "110", true, WAIT_TIMEOUT, "110"},
    {"AllTakesEvery", "111", true, WAIT_OBJECT_0, "000"},
};

TEST_P(Named, WaitForMultipleTable) {
  for (const auto& c : kMultiCases) {
    // Mixed local and named objects in one wait.
    HANDLE h[3];
    for (int i = 0; i < 3; ++i) {
      std::string base = std::string(c.name) + std::to_string(i);
      // Index 1 is always unnamed, so in named runs a single wait mixes process-local and named
      // events; the row name plus the index keeps the names distinct.
      h[i] = CreateEvent(nullptr, FALSE, c.signalled[i] == '1', i == 1 ? nullptr : Name(base.c_str()));
    }
    EXPECT_EQ(WaitForMultipleObjects(3, h, c.waitAll, 20), c.expect) << c.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(WaitForSingleObject(h[i], 0), c.afterwards[i] == '1' ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
          << c.name << " event " << i;
      CloseHandle(h[i]);
    }
  }
}

TEST_P(Named, WaitAllEndsWhenTheLastIsSet) {
  // a is a manual-reset event that starts set, and b is an auto-reset event that starts clear, so
  // the wait-all can end only once the setter sets b.
  HANDLE h[] = {CreateEvent(nullptr, TRUE, TRUE, Name("a")), CreateEvent(nullptr, FALSE, FALSE, Name("b"))};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(h[1]);
  });
  auto t0 = Clock::now();
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 5000), WAIT_OBJECT_0);
  EXPECT_LT(MsSince(t0), 3000);
  setter.join();
  // Completing the wait-all consumed the auto-reset b, while the manual-reset a stays set.
  EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_TIMEOUT);
  for (HANDLE x : h) CloseHandle(x);
}

TEST(Waits, BadHandlesAndArguments) {
  SetLastError(0);
  // A null handle makes the wait fail with ERROR_INVALID_HANDLE rather than time out.
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE h[] = {ev, reinterpret_cast<HANDLE>(0x7)};
  // One unusable handle among valid ones fails the whole wait; a count of zero fails as well.
  EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, h, FALSE, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(nullptr));
  HANDLE mx = CreateMutex(nullptr, FALSE, nullptr);
  EXPECT_FALSE(SetEvent(mx)) << "a mutex is not an event";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(CloseHandle(ev));
  // The first close ended the handle, so closing the same value again is refused.
  EXPECT_FALSE(CloseHandle(ev));
  EXPECT_TRUE(CloseHandle(mx));
}

// --- mutexes -----------------------------------------------------------------

TEST_P(Named, MutexRecursionAndOwnership) {
  // The mutex is created owned by this thread with a count of one; the zero wait below raises the
  // count to two.
  HANDLE m = CreateMutex(nullptr, TRUE, Name("mx"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owner takes it again
  std::thread other([&] {
    // Another thread can neither take the owned mutex nor release it.
    EXPECT_EQ(WaitForSingleObject(m, 20), WAIT_TIMEOUT);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m)) << "only the owner releases";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(m));
  // One release leaves a count of one, so the mutex is still owned and another thread's zero wait
  // times out.
  std::thread stillOwned([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT); });
  stillOwned.join();
  EXPECT_TRUE(ReleaseMutex(m));
  // This third release finds the count at zero and is refused; only now can another thread take
  // the mutex.
  EXPECT_FALSE(ReleaseMutex(m)) << "released as often as taken";
  std::thread taker([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
  });
  taker.join();
  CloseHandle(m);
}

TEST_P(Named, MutexFreedByAnotherThreadEndsWait) {
  HANDLE m = CreateMutex(nullptr, FALSE, Name("mx"));
  std::atomic<bool> held{false};
  HANDLE release = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // The owner thread holds the mutex until the release event is set, so the first wait here must
  // time out.
  std::thread owner([&] {
    WaitForSingleObject(m, INFINITE);
    held = true;
    WaitForSingleObject(release, 5000);
    ReleaseMutex(m);
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(WaitForSingleObject(m, 10), WAIT_TIMEOUT);
  SetEvent(release);
  auto t0 = Clock::now();
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
  EXPECT_LT(MsSince(t0), 3000);
  owner.join();
  // The successful wait made this thread the owner, so it releases its own hold.
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
  CloseHandle(release);
}

TEST_P(Named, MutexOfAnEndedThreadIsAbandonedWithItsIndex) {
  HANDLE m = CreateMutex(nullptr, FALSE, Name("mx"));
  // The thread takes the mutex and ends without releasing it.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE h[] = {ev, m};
  // Abandonment is reported at the mutex's position in the array, here 1, and the waiter becomes
  // the owner.
  EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 1000), WAIT_ABANDONED_0 + 1);
  // The new owner holds it normally from then on.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // Two releases match the two acquisitions, the abandoned one and the zero wait above; after them
  // another thread takes the mutex freely.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
  }).join();
  CloseHandle(ev);
  CloseHandle(m);
}

TEST_P(Named, WaitAllOverAbandonedMutexReportsIt) {
  HANDLE m = CreateMutex(nullptr, FALSE, Name("mx"));
  std::thread([&] { WaitForSingleObject(m, 0); }).join();
  HANDLE ev = CreateEvent(nullptr, TRUE, TRUE, Name("ev"));
  HANDLE h[] = {ev, m};
  // A wait-all that includes an abandoned mutex reports WAIT_ABANDONED_0 plus the mutex's index
  // instead of WAIT_OBJECT_0, and the caller still becomes the owner and must release it.
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 1000), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(ev);
  CloseHandle(m);
}

// --- semaphores --------------------------------------------------------------

TEST_P(Named, SemaphoreCountsAndLimits) {
  // The count starts at 2 of a maximum 3, so two zero waits succeed and the third times out.
  HANDLE s = CreateSemaphore(nullptr, 2, 3, Name("sem"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // Adding 3 to the emptied count reaches the maximum exactly; previous reports the count before
  // the release, which is 0.
  EXPECT_TRUE(ReleaseSemaphore(s, 3, &previous));
  EXPECT_EQ(previous, 0);
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous)) << "past the maximum";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  // A release of zero is refused.
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  HANDLE h[] = {s, s};
  // The count goes from 3 to 2 here and from 2 to 1 in the thread, so the next release reports 1
  // as previous.
  EXPECT_EQ(WaitForMultipleObjects(1, h, FALSE, 0), WAIT_OBJECT_0);
  std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0); });
  waiter.join();
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 1);
  CloseHandle(s);
}

TEST(Semaphores, BadCountsAreRefused) {
  struct {
    LONG initial, maximum;
  } bad[] = {{0, 0}, {-1, 2}, {3, 2}};
  // Each pair breaks one rule: the maximum must be positive, and the initial count must be neither
  // negative nor above the maximum.
  for (auto& b : bad) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphore(nullptr, b.initial, b.maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// Runs each Named test once with process-local objects and once with named ones, labelled by
// KindName.
INSTANTIATE_TEST_SUITE_P(Sync, Named, testing::Values(false, true), KindName);

// --- waits woken by the objects they wait for --------------------------------

// Long enough that a wait only ends by its object on a loaded machine; a
// wait that is not woken runs out at this time.
constexpr DWORD kOwnWakeMs = 20000;

// Each case builds the object to be waited on and fills in a callable that signals it from another
// thread.
struct WakeCase {
  const char* name;
  // Makes the object and returns the way to signal it from another thread.
  std::function<HANDLE(std::function<void()>* signal)> make;
};

TEST(Waits, AWaitOnSeveralIsWokenByTheLastOfThemOfEachKind) {
  const WakeCase cases[] = {
      {"event",
       [](std::function<void()>* signal) {
         HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
         *signal = [h] { SetEvent(h); };
         return h;
       }},
      {"pulsed manual event",
       [](std::function<void()>* signal) {
         // A pulse reaches only a waiter that is already blocked, so this case relies on the sleep
         // in the loop below to place the waiter inside its wait.
         HANDLE h = CreateEvent(nullptr, TRUE, FALSE, nullptr);
         *signal = [h] { PulseEvent(h); };
         return h;
       }},
      {"semaphore",
       [](std::function<void()>* signal) {
         // The count starts at 0 with a maximum of 1, so one release signals exactly one wait.
         HANDLE h = CreateSemaphore(nullptr, 0, 1, nullptr);
         *signal = [h] { ReleaseSemaphore(h, 1, nullptr); };
         return h;
       }},
      {"mutex",
       [](std::function<void()>* signal) {
         // Held by a thread of its own until signalled.
         HANDLE h = CreateMutex(nullptr, FALSE, nullptr);
         // The held event tells make that the owner thread has the mutex, so the later wait starts
         // against an owned mutex; the release event lets the owner free it.
         HANDLE held = CreateEvent(nullptr, TRUE, FALSE, nullptr), release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
         // The thread sits in a shared_ptr because std::function needs a copyable callable and
         // std::thread is move-only.
         auto owner = std::make_shared<std::thread>([=] {
           WaitForSingleObject(h, INFINITE);
           SetEvent(held);
           WaitForSingleObject(release, INFINITE);
           ReleaseMutex(h);
         });
         WaitForSingleObject(held, kOwnWakeMs);
         *signal = [=] {
           // Joining before returning means the owner has already released the mutex when signal
           // returns, so the mutex is released rather than abandoned and the waiter gets
           // WAIT_OBJECT_0 plus 2.
           SetEvent(release);
           owner->join();
           CloseHandle(held);
           CloseHandle(release);
         };
         return h;
       }},
      {"thread",
       [](std::function<void()>* signal) {
         HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
         // A thread handle is signalled when its thread ends; this thread waits on go, so setting
         // go ends it.
         HANDLE h = CreateThread(
             nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), INFINITE); }, go,
             0, nullptr);
         *signal = [go] { SetEvent(go); };
         return h;
       }},
  };
  for (const auto& c : cases) {
    // An auto-reset and a manual-reset event, both clear, so only the object under test at index 2
    // can end the wait.
    HANDLE h[3] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr), nullptr};
    std::function<void()> signal;
    h[2] = c.make(&signal);
    ASSERT_NE(h[2], nullptr) << c.name;
    std::atomic<bool> waiting{false};
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
      // The flag is raised just before the call, so the sleep below is what lets the wait begin
      // before the signal.
      waiting = true;
      result = WaitForMultipleObjects(3, h, FALSE, kOwnWakeMs);
    });
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // inside the wait
    auto t0 = Clock::now();
    signal();
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 2) << c.name;
    // Half of kOwnWakeMs, 10000 ms, tells a wake apart from a time-out even on a slow machine.
    EXPECT_LT(MsSince(t0), kOwnWakeMs / 2) << c.name << ": the wait ran out instead of being woken";
    for (HANDLE x : h) CloseHandle(x);
  }
}

TEST(Waits, WaitAllAndWaitAnySharingAnEventEachTakeOnlyWhatTheyWaitFor) {
  // All three events are auto-reset, so each signal can be taken by only one wait.
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr), b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE c = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> all{WAIT_FAILED}, any{WAIT_FAILED};
  std::atomic<bool> allDone{false}, anyDone{false};
  HANDLE three[] = {a, b, c};
  std::thread allWaiter([&] {
    all = WaitForMultipleObjects(3, three, TRUE, kOwnWakeMs);
    allDone = true;
  });
  std::thread anyWaiter([&] {
    any = WaitForSingleObject(a, kOwnWakeMs);
    anyDone = true;
  });
  // True when the wait ended well before it would have run out.
  const auto until = [](std::atomic<bool>& flag) {
    // Polls every millisecond for up to 10000 ms.
    auto t0 = Clock::now();
    while (!flag && MsSince(t0) < kOwnWakeMs / 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
  };
  // Lets both waits begin before the first signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Only one of the three: the single wait takes it.
  SetEvent(a);
  // With only a set, the wait-all cannot finish and must not consume a, which leaves a to the
  // single wait.
  EXPECT_TRUE(until(anyDone));
  EXPECT_EQ(any.load(), WAIT_OBJECT_0);
  SetEvent(b);
  SetEvent(c);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // b and c are set but a was taken, so the wait-all must still be blocked and must not have taken
  // b or c.
  EXPECT_FALSE(allDone) << "the wait-all ended without a";
  // The last one missing comes: the wait-all takes all three.
  SetEvent(a);
  EXPECT_TRUE(until(allDone));
  EXPECT_EQ(all.load(), WAIT_OBJECT_0);
  allWaiter.join();
  anyWaiter.join();
  // All three are clear at the end, so the wait-all consumed b and c as well as a.
  for (HANDLE x : three) {
    EXPECT_EQ(WaitForSingleObject(x, 0), WAIT_TIMEOUT);
    CloseHandle(x);
  }
}

TEST(Waits, AHandleClosedDuringAWaitLeavesTheObjectToItsOtherHandles) {
  HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE copy = nullptr;
  // copy is a second handle to the same event, so closing h later must leave the object alive
  // through it.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  HANDLE lone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> waiting{0};
  DWORD viaCopy = WAIT_FAILED, alone = WAIT_FAILED;
  std::thread w1([&] {
    ++waiting;
    viaCopy = WaitForSingleObject(h, kOwnWakeMs);
  });
  std::thread w2([&] {
    ++waiting;
    // lone's only handle is closed while this wait runs; the wait keeps its object but nothing can
    // set it, so it runs out at 100 ms.
    alone = WaitForSingleObject(lone, 100);
  });
  while (waiting < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_TRUE(CloseHandle(lone));
  // The closed value no longer names anything, so a new wait on it fails at once.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << "the closed handle is gone";
  auto t0 = Clock::now();
  EXPECT_TRUE(SetEvent(copy));
  w1.join();
  EXPECT_LT(MsSince(t0), kOwnWakeMs / 2);
  w2.join();
  EXPECT_EQ(viaCopy, WAIT_OBJECT_0) << "set through the other handle";
  EXPECT_EQ(alone, WAIT_TIMEOUT) << "no handle left to set it: the wait runs out";
  // w1's wait consumed the auto-reset signal.
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_TIMEOUT);
  CloseHandle(copy);
}

TEST(Waits, ManyWaitsComingAndGoingTakeEachReleaseOnce) {
  // The maximum equals the number of releases, so releases never go past it even if no taker keeps
  // up.
  constexpr LONG kReleases = 3000;
  HANDLE s = CreateSemaphore(nullptr, 0, kReleases, nullptr);
  HANDLE other = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<LONG> taken{0};
  std::vector<std::thread> takers;
  for (int i = 0; i < 4; ++i)
    takers.emplace_back([&, i] {
      // Index 1 is the semaphore, so even-numbered takers count only WAIT_OBJECT_0 + 1, while
      // odd-numbered ones wait on the semaphore alone and count WAIT_OBJECT_0.
      HANDLE both[] = {other, s};
      auto t0 = Clock::now();
      // Each taker stops once all releases are counted or after kOwnWakeMs.
      while (taken < kReleases && MsSince(t0) < kOwnWakeMs) {
        // Short waits, so that waits end and begin while releases come.
        DWORD r = i % 2 ? WaitForSingleObject(s, 1) : WaitForMultipleObjects(2, both, FALSE, 1);
        if (r == WAIT_OBJECT_0 + static_cast<DWORD>(i % 2 ? 0 : 1)) ++taken;
      }
    });
  for (LONG i = 0; i < kReleases; ++i) {
    EXPECT_TRUE(ReleaseSemaphore(s, 1, nullptr));
    SetEvent(other);  // wakes the multi-object waits without anything to take for them
    // The event is reset right away, so a wake by other leaves nothing to take and only semaphore
    // results are counted.
    ResetEvent(other);
  }
  for (auto& t : takers) t.join();
  // Exactly 3000 counted and an empty semaphore afterwards mean that no release was lost or taken
  // twice.
  EXPECT_EQ(taken.load(), kReleases);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  CloseHandle(s);
  CloseHandle(other);
}

// --- named objects within one program ----------------------------------------

TEST(NamedObjects, SecondCreateSharesTheObjectAndSaysSo) {
  // Set beforehand so the check below shows that a fresh create resets the error to ERROR_SUCCESS.
  SetLastError(ERROR_ALREADY_EXISTS);
  HANDLE a = CreateEvent(nullptr, TRUE, FALSE, "Shared Event");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateEvent(nullptr, FALSE, TRUE, "Shared Event");  // kind and state of the first stay
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // b reached the existing manual-reset event, still clear, not the set auto-reset event its own
  // arguments asked for.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0) << "still the manual-reset event";
  HANDLE c = OpenEvent(EVENT_ALL_ACCESS, FALSE, "Shared Event");
  ASSERT_NE(c, nullptr);
  // A reset through the opened handle is seen through a, because all three handles share one
  // object.
  ResetEvent(c);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  for (HANDLE h : {a, b, c}) CloseHandle(h);

  HANDLE m1 = CreateMutex(nullptr, TRUE, "VarnelOnlyOneInstance");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The second create returns the existing mutex without taking it, even though it asks for
  // initial ownership.
  HANDLE m2 = CreateMutex(nullptr, TRUE, "VarnelOnlyOneInstance");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(m2);
  EXPECT_TRUE(ReleaseMutex(m1)) << "an existing mutex is not taken by the second create";
  // Had the second create taken the mutex, the count would be two and this release would succeed.
  EXPECT_FALSE(ReleaseMutex(m1));
  CloseHandle(m1);
}

TEST(NamedObjects, OpenOfAMissingOrClosedNameFails) {
  SetLastError(0);
  // Each kind reports a missing name as ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "No Such Event"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, "No Such Mutex"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenSemaphore(SYNCHRONIZE, FALSE, "No Such Semaphore"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE s1 = CreateSemaphore(nullptr, 1, 5, "Counted");
  // Reaches the existing semaphore, with count 1 and maximum 5; its own 0 and 1 are ignored.
  HANDLE s2 = CreateSemaphore(nullptr, 0, 1, "Counted");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // 1 + 4 = 5 fits under the first maximum, so all five zero waits through s3 succeed, and s1 then
  // finds the count empty.
  EXPECT_TRUE(ReleaseSemaphore(s2, 4, nullptr)) << "the first create's maximum holds";
  HANDLE s3 = OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, "Counted");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(WaitForSingleObject(s3, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s1, 0), WAIT_TIMEOUT);
  for (HANDLE h : {s1, s2, s3}) CloseHandle(h);
  // The object goes with its last handle; a new create starts afresh.
  HANDLE m = CreateMutex(nullptr, FALSE, "Update Status Mutex");
  // A mutex and an event can share a name here, so the event create succeeds as new.
  HANDLE e = CreateEvent(nullptr, TRUE, TRUE, "Update Status Mutex");  // events have names of their own
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(m);
  CloseHandle(e);
  // With its last handle closed the mutex is gone, so opening it by name fails.
  EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, "Update Status Mutex"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The new event starts clear as this create asks, not set as the closed one was.
  e = CreateEvent(nullptr, TRUE, FALSE, "Update Status Mutex");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "made afresh with the new initial state";
  CloseHandle(e);
}

TEST(NamedObjects, DuplicatedHandleKeepsTheObject) {
  HANDLE a = CreateEvent(nullptr, TRUE, FALSE, "Dup Event");
  HANDLE b = nullptr;
  // b keeps the event alive after a is closed.
  ASSERT_TRUE(DuplicateHandle(nullptr, a, nullptr, &b, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(a);
  SetEvent(b);
  // The name still finds the object while b is open, and it shows the set made through b.
  HANDLE c = OpenEvent(EVENT_ALL_ACCESS, FALSE, "Dup Event");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);
  CloseHandle(b);
  CloseHandle(c);
}

// --- critical sections and interlocked operations ----------------------------

TEST(CriticalSections, RecursiveForTheOwnerExclusiveForOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The owner may enter again; enters and leaves must balance before another thread can enter.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Another thread is refused while the section is held.
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  }).join();
  // Exclusion under contention.
  int counter = 0;
  std::vector<std::thread> threads;
  // Four threads each add 10000 under the section; any lost update would leave counter below
  // 40000.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnValuesAndAtomicity) {
  volatile LONG v = 5;
  // Increment and decrement return the new value; exchange and exchange-add return the old one.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The arguments are destination, exchange value and comparand; 12 differs from the comparand 7,
  // so v stays 12 and the old value comes back.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12) << "no exchange when unequal";
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  volatile LONG max = 0x7fffffff;
  // LONG's maximum plus one wraps to its minimum instead of stopping at the maximum.
  EXPECT_EQ(InterlockedIncrement(&max), static_cast<LONG>(0x80000000u)) << "wraps as on Windows";
  volatile LONG shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads of 10000 concurrent increments must total 40000.
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&shared);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared, 40000);
}

// --- named objects across programs -------------------------------------------

// A helper program with pipes on its standard input and output.
class SyncPeer {
 public:
  // Connects two pipes, so the helper reads in[0] as standard input and writes out[1] as standard
  // output. After the dup2 actions, the addclose actions close every original pipe descriptor in
  // the child. The environment is copied with any ATM_RUNTIME_DIR replaced by runtimeDir, so the
  // helper uses that runtime folder.
  SyncPeer(std::vector<std::string> args, const std::string& runtimeDir = atm_test::RuntimeDir()) {
    int in[2], out[2];
    // If a pipe cannot be made, pid_ stays -1 and started() reports false.
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::string program = atm_test::BinPath("win32_helper_sync_peer");
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "ATM_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
    env.push_back("ATM_RUNTIME_DIR=" + runtimeDir);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A failed spawn leaves pid_ at -1, which both started() and the destructor check.
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the child's ends so that end of file reaches each side: the helper sees it
    // when stdin_ is closed, and ReadLine sees it when the helper exits.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~SyncPeer() {
    // Kills and reaps a helper that Wait has not collected, so no child outlives its SyncPeer.
    CloseStdin();
    if (stdout_ >= 0) close(stdout_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The next line of output, or "" when none comes within the time.
  std::string ReadLine(int timeoutMs = 10000) {
    // Polls in 50 ms slices and reads one byte at a time, so nothing past the newline is consumed.
    // End of file or a read error stops the loop early, and on time-out whatever was read so far
    // is returned.
    std::string line;
    auto t0 = Clock::now();
    while (MsSince(t0) < timeoutMs) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  void CloseStdin() {
    // Closing the write end gives the helper end of input; the tests use this to end a mutex-hold
    // helper, which then exits with 0.
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  void Kill() { kill(pid_, SIGKILL); }
  // Exit code, or -1 when it did not end within the time (or died by a signal).
  int Wait(int timeoutMs = 10000) {
    // Polls with WNOHANG every 2 ms; once the child is collected, reaped_ stops the destructor
    // from killing or waiting again.
    auto t0 = Clock::now();
    int status = 0;
    while (MsSince(t0) < timeoutMs) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        // A helper killed by a signal has no exit status and reports -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bool reaped_ = false;
};

TEST(NamedAcrossPrograms, EventSetInOneProgramEndsAWaitInAnother) {
  // This handle keeps the named object alive while each helper opens it by name.
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, "KIB_APP_HTML_LOAD_COMPLETED");
  // The other program sets; this one waits.
  SyncPeer setter({"event-set", "KIB_APP_HTML_LOAD_COMPLETED"});
  ASSERT_TRUE(setter.started());
  EXPECT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(setter.Wait(), 0);
  // This one sets; the other waits.
  SyncPeer waiter({"event-wait", "KIB_APP_HTML_LOAD_COMPLETED", "10000"});
  // The helper prints waiting before it blocks, so the set below ends a wait that is already
  // running.
  ASSERT_EQ(waiter.ReadLine(), "waiting");
  auto t0 = Clock::now();
  SetEvent(ev);
  EXPECT_EQ(waiter.ReadLine(), "signalled");
  EXPECT_EQ(waiter.Wait(), 0);
  EXPECT_LT(MsSince(t0), 5000);
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT) << "the other program took the auto-reset signal";
  CloseHandle(ev);
  SyncPeer missing({"event-set", "Never Created"});
  // A helper asked to set a name that was never created exits with 2.
  EXPECT_EQ(missing.Wait(), 2);
}

TEST(NamedAcrossPrograms, MutexOfAKilledProgramIsAbandoned) {
  HANDLE m = CreateMutex(nullptr, FALSE, "Update Status Mutex");
  SyncPeer holder({"mutex-hold", "Update Status Mutex"});
  // The helper prints held once it owns the mutex, so this wait must time out.
  ASSERT_EQ(holder.ReadLine(), "held");
  EXPECT_EQ(WaitForSingleObject(m, 20), WAIT_TIMEOUT);
  holder.Kill();
  holder.Wait();
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE h[] = {ev, m};
  // Killing the owner abandons the mutex; the wait reports it at index 1 and makes this program
  // the owner.
  EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 5000), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(m));
  // A clean hand-over afterwards.
  SyncPeer next({"mutex-hold", "Update Status Mutex"});
  ASSERT_EQ(next.ReadLine(), "held");
  // End of input lets this helper release the mutex and exit with 0, so the next wait gets the
  // mutex normally.
  next.CloseStdin();
  EXPECT_EQ(next.Wait(), 0);
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  // A single wait sees the abandonment too.
  SyncPeer killed({"mutex-hold", "Update Status Mutex"});
  ASSERT_EQ(killed.ReadLine(), "held");
  killed.Kill();
  killed.Wait();
  // A single-object wait reports abandonment as WAIT_ABANDONED.
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(ev);
  CloseHandle(m);
}

TEST(NamedAcrossPrograms, RuntimeFoldersDoNotShareObjects) {
  const std::string a = atm_test::MakeScratchDir("runtime-a");
  const std::string b = atm_test::MakeScratchDir("runtime-b");
  // Helpers in folders a and b both create the mutex as new, so a name belongs to one runtime
  // folder.
  SyncPeer first({"mutex-create", "VarnelOnlyOneInstance"}, a);
  EXPECT_EQ(first.ReadLine(), "new");
  SyncPeer other({"mutex-create", "VarnelOnlyOneInstance"}, b);
  EXPECT_EQ(other.ReadLine(), "new");
  SyncPeer second({"mutex-create", "VarnelOnlyOneInstance"}, a);
  // first still holds its handle in folder a, so this create finds the existing mutex.
  EXPECT_EQ(second.ReadLine(), "exists");
  // This program's own folder has none of them.
  EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, "VarnelOnlyOneInstance"), nullptr);
  second.CloseStdin();
  EXPECT_EQ(second.Wait(), 0);
  // Once the first instance has gone, a new start is the only one again.
  first.Kill();
  first.Wait();
  SyncPeer restart({"mutex-create", "VarnelOnlyOneInstance"}, a);
  EXPECT_EQ(restart.ReadLine(), "new");
}

}  // namespace
