// Threads on pthreads. A thread handle is a waitable object signalled when
// the thread ends. Thread ids are the layer's own: a per-process counter,
// assigned to each thread on its first GetCurrentThreadId (or at creation).
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/handle.h"
#include "platform/log.h"
#include "sync_internal.h"
#include "win32/thread.h"

namespace {

std::atomic<DWORD> g_nextId{1};
thread_local DWORD t_id = 0;
thread_local DWORD t_exitCode = 0;

class ThreadObject : public platform::KernelObject {
 public:
  ThreadObject(DWORD id, DWORD suspendCount) : id_(id), suspendCount_(suspendCount) {}

  DWORD TryAcquire() override { return IsSignaled() ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }
  bool IsSignaled() override {
    std::lock_guard<std::mutex> g(lock_);
    return done_;
  }
  DWORD id() const { return id_; }

  // Waits for the first resume; false when the thread was ended before it ran.
  bool AwaitStart() {
    std::unique_lock<std::mutex> g(lock_);
    resumed_.wait(g, [&] { return suspendCount_ == 0 || done_; });
    return !done_;
  }
  DWORD Resume() {
    std::lock_guard<std::mutex> g(lock_);
    DWORD previous = suspendCount_;
    if (suspendCount_ > 0 && --suspendCount_ == 0) resumed_.notify_all();
    return previous;
  }
  // Only a thread that has not started yet can be held back again.
  bool Suspend(DWORD* previous) {
    std::lock_guard<std::mutex> g(lock_);
    if (suspendCount_ == 0) return false;
    *previous = suspendCount_++;
    return true;
  }
  // Marks the thread ended with code; false when it had already ended.
  bool Finish(DWORD code) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (done_) return false;
      done_ = true;
      exitCode_ = code;
      resumed_.notify_all();
    }
    WakeWaiters();
    return true;
  }
  bool Started() {
    std::lock_guard<std::mutex> g(lock_);
    return suspendCount_ == 0;
  }
  DWORD ExitCode() {
    std::lock_guard<std::mutex> g(lock_);
    return done_ ? exitCode_ : STILL_ACTIVE;
  }
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  std::function<DWORD()> body;

 private:
  const DWORD id_;
  std::mutex lock_;
  std::condition_variable resumed_;
  DWORD suspendCount_;
  bool done_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

// The calling thread's object; threads the layer did not start get one on
// demand, signalled when they end.
struct Self {
  std::shared_ptr<ThreadObject> object;
  ~Self() {
    if (object) object->Finish(t_exitCode);
  }
};
thread_local Self t_self;

std::shared_ptr<ThreadObject> Current() {
  if (!t_self.object) t_self.object = std::make_shared<ThreadObject>(GetCurrentThreadId(), 0);
  return t_self.object;
}

std::shared_ptr<ThreadObject> Resolve(HANDLE h) {
  if (h == GetCurrentThread()) return Current();
  auto t = platform::LookupHandleAs<ThreadObject>(h);
  if (!t) SetLastError(ERROR_INVALID_HANDLE);
  return t;
}

void* Run(void* arg) {
  auto* holder = static_cast<std::shared_ptr<ThreadObject>*>(arg);
  std::shared_ptr<ThreadObject> self = std::move(*holder);
  delete holder;
  t_id = self->id();
  t_self.object = self;
  if (!self->AwaitStart()) return nullptr;  // ended before it was resumed
  // Runs on return and on ExitThread's unwinding alike.
  struct Finisher {
    ThreadObject* t;
    ~Finisher() { t->Finish(t_exitCode); }
  } finisher{self.get()};
  t_exitCode = self->body();
  return nullptr;
}

HANDLE Start(std::function<DWORD()> body, DWORD flags, DWORD* id) {
  auto t = std::make_shared<ThreadObject>(g_nextId++, (flags & CREATE_SUSPENDED) ? 1 : 0);
  t->body = std::move(body);
  if (id) *id = t->id();
  HANDLE h = platform::RegisterHandle(t);
  // The stack size is left to the system: the callers' sizes fit 32-bit frames.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* arg = new std::shared_ptr<ThreadObject>(t);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, Run, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    platform::UnregisterHandle(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return h;
}

}  // namespace

namespace platform::sync {
std::shared_ptr<KernelObject> CurrentThreadObject() { return Current(); }
}  // namespace platform::sync

DWORD GetCurrentThreadId() {
  if (t_id == 0) t_id = g_nextId++;
  return t_id;
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Start([start, param] { return start(param); }, flags, threadId);
}

uintptr_t _beginthreadex(void*, unsigned, _beginthreadex_proc_type start, void* arg, unsigned flags,
                         unsigned* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD id = 0;
  HANDLE h = Start([start, arg] { return static_cast<DWORD>(start(arg)); }, flags, &id);
  if (threadId) *threadId = id;
  return reinterpret_cast<uintptr_t>(h);
}

void ExitThread(DWORD exitCode) {
  t_exitCode = exitCode;
  pthread_exit(nullptr);  // unwinds the thread's stack, running destructors
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

DWORD ResumeThread(HANDLE thread) {
  auto t = Resolve(thread);
  return t ? t->Resume() : static_cast<DWORD>(-1);
}

DWORD SuspendThread(HANDLE thread) {
  auto t = Resolve(thread);
  if (!t) return static_cast<DWORD>(-1);
  DWORD previous = 0;
  if (t->Suspend(&previous)) return previous;
  SetLastError(ERROR_NOT_SUPPORTED);
  return static_cast<DWORD>(-1);
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
  auto t = Resolve(thread);
  if (!t) return FALSE;
  if (t == t_self.object) ExitThread(exitCode);
  const bool started = t->Started();
  if (t->Finish(exitCode)) {
    if (started)
      platform::LayerLog("TerminateThread: thread %u cannot be ended here; detached and abandoned, still running "
                         "(exit code %u)",
                         t->id(), exitCode);
    else
      platform::LayerLog("TerminateThread: thread %u ended before it started (exit code %u)", t->id(), exitCode);
  }
  return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto t = Resolve(thread);
  if (!t) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = t->ExitCode();
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  // Recorded only: every thread runs at the normal priority here.
  auto t = Resolve(thread);
  if (!t) return FALSE;
  t->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto t = Resolve(thread);
  return t ? t->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

DWORD GetThreadId(HANDLE thread) {
  auto t = Resolve(thread);
  return t ? t->id() : 0;
}
