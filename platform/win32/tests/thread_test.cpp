// Threads: suspended start, exit codes, ids, the TerminateThread rule, priorities.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// g_ran counts entries into ReturnParam and g_seenId keeps the id that body saw for itself; tests
// reset g_ran before a start, so 0 or 1 afterwards tells whether the body ran.
std::atomic<int> g_ran{0};
std::atomic<DWORD> g_seenId{0};

// Shared thread body: the pointer-sized parameter comes back as the exit code, so a start with 42
// makes GetExitCodeThread report 42 once the thread ended.
DWORD WINAPI ReturnParam(LPVOID p) {
  ++g_ran;
  g_seenId = GetCurrentThreadId();
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p));
}

// Gives _beginthreadex the unsigned __stdcall signature it takes while running the same body, so
// both start paths update the same globals.
unsigned __stdcall ReturnParamEx(void* p) { return static_cast<unsigned>(ReturnParam(p)); }

// Starts a thread either way; the out id comes back in *id.
HANDLE Start(bool crt, DWORD flags, uintptr_t param, DWORD* id) {
  if (!crt) return CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<LPVOID>(param), flags, id);
  // _beginthreadex reports the id as unsigned, so it lands in a local and is then copied to *id,
  // which this path writes unconditionally; callers must pass a non-null id.
  unsigned uid = 0;
  HANDLE h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReturnParamEx, reinterpret_cast<void*>(param),
                                                     flags, &uid));
  *id = uid;
  return h;
}

// The same checks run over all four pairs of start function and suspended flag; SCOPED_TRACE names
// the pair that failed.
TEST(Threads, StartSuspendedOrNotAndExitCode) {
  struct Case {
    bool crt;
    bool suspended;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.crt ? "_beginthreadex" : "CreateThread") + (c.suspended ? " suspended" : ""));
    g_ran = 0;
    DWORD id = 0;
    HANDLE h = Start(c.crt, c.suspended ? CREATE_SUSPENDED : 0, 42, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(h), id);
    if (c.suspended) {
      // A 30 ms wait must time out with g_ran still 0, and the exit code must read STILL_ACTIVE,
      // proving CREATE_SUSPENDED holds the body back.
      EXPECT_EQ(WaitForSingleObject(h, 30), WAIT_TIMEOUT);
      EXPECT_EQ(g_ran.load(), 0) << "a suspended thread does not run";
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeThread(h, &code));
      EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
      // ResumeThread returns the previous suspend count: 1 for a thread created suspended, after
      // which it starts.
      EXPECT_EQ(ResumeThread(h), 1u);
    }
    EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
    EXPECT_EQ(g_ran.load(), 1);
    EXPECT_EQ(g_seenId.load(), id) << "the thread sees the id its creator got";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    // Resuming a finished thread returns 0, the previous count, rather than the -1 failure value.
    EXPECT_EQ(ResumeThread(h), 0u);
    EXPECT_TRUE(CloseHandle(h));
  }
}

// Suspend counts stack: created suspended is 1, SuspendThread returns 1 and makes it 2, the first
// ResumeThread returns 2 and leaves it held at 1, and only the second, returning 1, lets it run.
TEST(Threads, SuspendCountsAndBadHandles) {
  HANDLE h = CreateThread(nullptr, 0, ReturnParam, nullptr, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(SuspendThread(h), 1u);
  EXPECT_EQ(ResumeThread(h), 2u);
  EXPECT_EQ(WaitForSingleObject(h, 30), WAIT_TIMEOUT) << "still held once";
  EXPECT_EQ(ResumeThread(h), 1u);
  EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(SuspendThread(h), static_cast<DWORD>(-1)) << "a running thread cannot be suspended here";
  CloseHandle(h);
  // A small made-up value used as a handle; each call must fail in its own way: -1 from
  // ResumeThread, FALSE with ERROR_INVALID_HANDLE from GetExitCodeThread, FALSE from
  // SetThreadPriority, THREAD_PRIORITY_ERROR_RETURN from GetThreadPriority.
  HANDLE bad = reinterpret_cast<HANDLE>(0x5);
  EXPECT_EQ(ResumeThread(bad), static_cast<DWORD>(-1));
  DWORD code;
  EXPECT_FALSE(GetExitCodeThread(bad, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetThreadPriority(bad, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(bad), THREAD_PRIORITY_ERROR_RETURN);
  // A null start routine makes CreateThread fail with a null handle.
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

// Sets the flag it points at when destroyed, so a test can tell whether a thread's locals were
// unwound.
struct Flag {
  std::atomic<bool>* set;
  ~Flag() { *set = true; }
};

std::atomic<bool> g_unwound{false};

// Leaves through ExitThread with a Flag alive; return 1 is never reached, so code 7 and g_unwound
// true show the exit path both set the code and ran the destructor.
DWORD WINAPI ExitsEarly(LPVOID) {
  Flag f{&g_unwound};
  ExitThread(7);
  return 1;
}

unsigned __stdcall EndsEarly(void*) {
  Flag f{&g_unwound};
  _endthreadex(8);
  return 1;
}

// crt 0 pairs CreateThread with ExitThread, crt 1 pairs _beginthreadex with _endthreadex; each
// must report its own code (7 or 8) and unwind.
TEST(Threads, ExitThreadSetsTheCodeAndUnwinds) {
  for (int crt = 0; crt < 2; ++crt) {
    g_unwound = false;
    HANDLE h = crt ? reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EndsEarly, nullptr, 0, nullptr))
                   : CreateThread(nullptr, 0, ExitsEarly, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, crt ? 8u : 7u);
    EXPECT_TRUE(g_unwound.load());
    CloseHandle(h);
  }
}

// Eight std::thread workers insert their ids under the mutex; with the main id added the set must
// hold nine distinct values, none 0, and the main id must stay the same across calls and through
// the GetCurrentThread pseudo-handle.
TEST(Threads, IdsAreUniqueAndStable) {
  std::set<DWORD> ids;
  std::mutex lock;
  DWORD main = GetCurrentThreadId();
  EXPECT_NE(main, 0u);
  EXPECT_EQ(GetCurrentThreadId(), main);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      std::lock_guard<std::mutex> g(lock);
      ids.insert(GetCurrentThreadId());
    });
  for (auto& t : threads) t.join();
  ids.insert(main);
  EXPECT_EQ(ids.size(), 9u);
  EXPECT_EQ(ids.count(0), 0u);
  EXPECT_EQ(GetThreadId(GetCurrentThread()), main);
}

// Shared by the test and BlocksUntilReleased: release is a manual-reset event the body waits on,
// and ended turns true only after that wait returned.
struct Blocked {
  HANDLE release;
  std::atomic<bool> ended{false};
};

DWORD WINAPI BlocksUntilReleased(LPVOID p) {
  auto* b = static_cast<Blocked*>(p);
  // The 10 s bound lets the body end on its own even if the event is never set.
  WaitForSingleObject(b->release, 10000);
  b->ended = true;
  return 0;
}

std::string LayerLogText() {
  std::ifstream in(atm_test::RuntimeDir() + "/platform.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// TerminateThread marks the handle signalled with code 99 and logs the thread id, yet the body
// keeps waiting; later the body is released and must not overwrite the recorded code.
TEST(Threads, TerminateAbandonsTheThreadAndSignalsItsHandle) {
  Blocked b;
  b.release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, BlocksUntilReleased, &b, 0, &id);
  EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateThread(h, 99));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 99u);
  EXPECT_FALSE(b.ended.load()) << "the body runs on; it cannot be killed";
  EXPECT_NE(LayerLogText().find("TerminateThread: thread " + std::to_string(id)), std::string::npos);
  // When the abandoned body ends at last, the recorded exit code stays.
  SetEvent(b.release);
  // Polls in 1 ms steps, up to about 5 s, for the released body to set ended.
  for (int i = 0; i < 5000 && !b.ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(b.ended.load());
  // Leaves time for the body's return to complete before the exit code is read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 99u);
  CloseHandle(h);
  CloseHandle(b.release);
}

// A thread terminated while still suspended is signalled at once and its body never runs after
// ResumeThread; the 20 ms sleep gives a wrongly started body time to bump g_ran.
TEST(Threads, TerminatedBeforeResumeNeverRuns) {
  g_ran = 0;
  HANDLE h = CreateThread(nullptr, 0, ReturnParam, nullptr, CREATE_SUSPENDED, nullptr);
  EXPECT_TRUE(TerminateThread(h, 3));
  ResumeThread(h);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_ran.load(), 0);
  CloseHandle(h);
}

// handle is stored by the test after _beginthreadex returns; go is an auto-reset event the body
// waits on first, so it reads handle only after it was set; closed keeps CloseHandle's result.
struct SelfClosing {
  HANDLE handle = nullptr;
  HANDLE go;
  std::atomic<BOOL> closed{FALSE};
};

unsigned __stdcall ClosesItsOwnHandle(void* p) {
  auto* s = static_cast<SelfClosing*>(p);
  WaitForSingleObject(s->go, 5000);
  s->closed = CloseHandle(s->handle);
  return 0;
}

TEST(Threads, ThreadMayCloseItsOwnHandle) {
  SelfClosing s;
  s.go = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Starting suspended and signalling go only afterwards ensures s.handle is assigned before the
  // body reads it.
  s.handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ClosesItsOwnHandle, &s, CREATE_SUSPENDED, nullptr));
  ResumeThread(s.handle);
  SetEvent(s.go);
  for (int i = 0; i < 5000 && !s.closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(s.closed.load());
  CloseHandle(s.go);
}

// A priority set on a suspended thread reads back as set; then the current thread's pseudo-handle
// sets and reads LOWEST, priority goes back to NORMAL, and closing the pseudo-handle must still
// succeed.
TEST(Threads, PriorityIsRecordedAndPseudoHandleWorks) {
  HANDLE h = CreateThread(nullptr, 0, ReturnParam, nullptr, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(h, THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_ABOVE_NORMAL);
  ResumeThread(h);
  WaitForSingleObject(h, 5000);
  CloseHandle(h);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

TEST(Threads, DuplicatedCurrentThreadHandleIsSignalledWhenItEnds) {
  HANDLE mine = nullptr;
  // DuplicateHandle turns the worker's pseudo-handle into a real handle to that worker, so after
  // join it must be signalled rather than stand for whichever thread uses it later.
  std::thread t([&] { DuplicateHandle(nullptr, GetCurrentThread(), nullptr, &mine, 0, FALSE, DUPLICATE_SAME_ACCESS); });
  t.join();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(WaitForSingleObject(mine, 1000), WAIT_OBJECT_0);
  CloseHandle(mine);
}

}  // namespace
