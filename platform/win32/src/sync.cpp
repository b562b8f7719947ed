// Events, mutexes and semaphores: the Windows functions, the state logic and
// the process-local objects. Named objects live in sync_named.cpp.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "sync_internal.h"
#include "win32/sync.h"
#include "win32/thread.h"

namespace platform::sync {
namespace {

// Where each wait of this thread started in an event's pulse count, so a
// pulse releases only the threads that were waiting when it came.
thread_local std::vector<std::pair<const EventState*, uint64_t>> t_pulseMarks;

}  // namespace

// Resets every field, including waiters, tickets and pulseGen, before applying the two flags.
void EventInit(EventState& s, bool manualReset, bool initialState) {
  s = EventState{};
  s.manualReset = manualReset ? 1 : 0;
  s.signaled = initialState ? 1 : 0;
}

// The mark is thread_local, so EventEndWait must run on the thread that called this.
void EventBeginWait(EventState& s) {
  ++s.waiters;
  t_pulseMarks.emplace_back(&s, s.pulseGen);
}

// Removes this thread's newest mark for the event, so nested waits on the same event unwind in
// last-in, first-out order.
void EventEndWait(EventState& s) {
  if (s.waiters) --s.waiters;
  for (auto it = t_pulseMarks.rbegin(); it != t_pulseMarks.rend(); ++it) {
    if (it->first == &s) {
      t_pulseMarks.erase(std::next(it).base());
      break;
    }
  }
}

// Returns the newest mark, the one from the innermost wait on this event.
static uint64_t* PulseMark(const EventState& s) {
  for (auto it = t_pulseMarks.rbegin(); it != t_pulseMarks.rend(); ++it)
    if (it->first == &s) return &it->second;
  return nullptr;
}

// Signaled, or a pulse came after this thread's wait began while tickets remain.
bool EventIsSignaled(const EventState& s) {
  if (s.signaled) return true;
  const uint64_t* mark = s.tickets ? PulseMark(s) : nullptr;
  return mark && *mark < s.pulseGen;
}

// An auto-reset signal is consumed by the taker. Taking a pulse spends one ticket and moves the
// mark to pulseGen, so one thread cannot take the same pulse twice.
DWORD EventTryAcquire(EventState& s) {
  if (s.signaled) {
    if (!s.manualReset) s.signaled = 0;
    return WAIT_OBJECT_0;
  }
  uint64_t* mark = s.tickets ? PulseMark(s) : nullptr;
  if (mark && *mark < s.pulseGen) {
    --s.tickets;
    *mark = s.pulseGen;
    return WAIT_OBJECT_0;
  }
  return WAIT_TIMEOUT;
}

void EventSet(EventState& s) { s.signaled = 1; }
void EventReset(EventState& s) { s.signaled = 0; }

// For example, a manual-reset pulse with 3 waiters leaves 3 tickets. signaled stays 0, so a wait
// that begins later marks the new pulseGen and is not released.
void EventPulse(EventState& s) {
  // Manual reset frees every thread waiting now, auto reset one of them.
  s.signaled = 0;
  s.tickets = s.manualReset ? s.waiters : std::min<uint32_t>(s.waiters, 1);
  ++s.pulseGen;
}

DWORD SemaphoreTryAcquire(SemaphoreState& s) {
  if (s.count <= 0) return WAIT_TIMEOUT;
  --s.count;
  return WAIT_OBJECT_0;
}

// Compares against maximum minus count rather than adding first, so no sum can overflow. For
// example, maximum 5 with count 3 refuses a release of 3 because 3 is greater than 2.
bool SemaphoreRelease(SemaphoreState& s, LONG count, LONG* previous) {
  if (count > s.maximum - s.count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return false;
  }
  if (previous) *previous = s.count;
  s.count += count;
  return true;
}

namespace {

class LocalEvent : public EventObject {
  // Changed wakes waiters only after lock_ is released, so woken threads can take the lock. Reset
  // does not wake anyone, because clearing the signal cannot ready a waiter.
  template <class F>
  auto Locked(F&& f) {
    std::lock_guard<std::mutex> g(lock_);
    return f();
  }
  template <class F>
  void Changed(F&& f) {
    Locked(f);
    WakeWaiters();
  }
  std::mutex lock_;
  EventState state_;

 public:
  LocalEvent(bool manualReset, bool initialState) { EventInit(state_, manualReset, initialState); }
  DWORD TryAcquire() override { return Locked([&] { return EventTryAcquire(state_); }); }
  bool IsSignaled() override { return Locked([&] { return EventIsSignaled(state_); }); }
  void BeginWait() override { Locked([&] { EventBeginWait(state_); }); }
  void EndWait() override { Locked([&] { EventEndWait(state_); }); }
  void Set() override { Changed([&] { EventSet(state_); }); }
  void Reset() override { Locked([&] { EventReset(state_); }); }
  void Pulse() override { Changed([&] { EventPulse(state_); }); }
};

class LocalSemaphore : public SemaphoreObject {
 public:
  // CreateSemaphoreA has already checked that 0 <= initial <= maximum and that maximum > 0.
  LocalSemaphore(LONG initial, LONG maximum) : state_{initial, maximum} {}
  DWORD TryAcquire() override {
    std::lock_guard<std::mutex> g(lock_);
    return SemaphoreTryAcquire(state_);
  }
  bool IsSignaled() override {
    std::lock_guard<std::mutex> g(lock_);
    return state_.count > 0;
  }
  bool Release(LONG count, LONG* previous) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!SemaphoreRelease(state_, count, previous)) return false;
    }
    WakeWaiters();
    return true;
  }

 private:
  std::mutex lock_;
  SemaphoreState state_;
};

class LocalMutex;

// The process-local mutexes a thread owns; when the thread ends they are
// abandoned, so the next owner gets WAIT_ABANDONED as on Windows.
struct OwnedMutexes {
  // The owning thread's id, passed to Abandon when the thread ends.
  DWORD thread = 0;
  std::vector<std::weak_ptr<LocalMutex>> list;
  ~OwnedMutexes();
};
thread_local OwnedMutexes t_owned;

class LocalMutex : public MutexObject, public std::enable_shared_from_this<LocalMutex> {
 public:
  // A re-acquire by the owner only raises recursion_. A first acquire records the mutex in this
  // thread's t_owned. After an abandonment, the next owner gets WAIT_ABANDONED once.
  DWORD TryAcquire() override {
    const DWORD me = GetCurrentThreadId();
    std::lock_guard<std::mutex> g(lock_);
    if (owner_ == me) {
      ++recursion_;
      return WAIT_OBJECT_0;
    }
    if (owner_ != 0) return WAIT_TIMEOUT;
    owner_ = me;
    recursion_ = 1;
    t_owned.thread = me;
    t_owned.list.push_back(weak_from_this());
    if (abandoned_) {
      abandoned_ = false;
      return WAIT_ABANDONED;
    }
    return WAIT_OBJECT_0;
  }
  bool IsSignaled() override {
    std::lock_guard<std::mutex> g(lock_);
    return owner_ == 0 || owner_ == GetCurrentThreadId();
  }
  // Only the owner may release. The mutex leaves t_owned only when recursion_ reaches 0, and
  // expired entries are swept out at the same time.
  bool Release() override {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (owner_ != GetCurrentThreadId() || recursion_ == 0) return false;
      if (--recursion_ > 0) return true;
      owner_ = 0;
    }
    auto& l = t_owned.list;
    l.erase(std::remove_if(l.begin(), l.end(), [this](auto& w) { return w.lock().get() == this || w.expired(); }),
            l.end());
    WakeWaiters();
    return true;
  }
  // Does nothing unless the given thread still owns the mutex.
  void Abandon(DWORD thread) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (owner_ != thread) return;
      owner_ = 0;
      recursion_ = 0;
      abandoned_ = true;
    }
    WakeWaiters();
  }

 private:
  std::mutex lock_;
  DWORD owner_ = 0;
  uint32_t recursion_ = 0;
  bool abandoned_ = false;
};

// Runs when a thread's thread_local storage is destroyed, abandoning each mutex the thread still
// owns.
OwnedMutexes::~OwnedMutexes() {
  for (auto& w : list)
    if (auto m = w.lock()) m->Abandon(thread);
}

// A null or empty name gives "", which callers treat as an unnamed, process-local object.
std::string ObjectName(LPCSTR name) {
  if (!name || !*name) return {};
  std::string n = name;
  // One session here: the kernel namespace prefixes name the same object.
  for (const char* prefix : {"Global\\", "Local\\"})
    if (n.rfind(prefix, 0) == 0) return n.substr(strlen(prefix));
  return n;
}

// Unnamed objects are built locally. Named objects go through OpenNamed with create set. On
// success, last error is set to ERROR_ALREADY_EXISTS or ERROR_SUCCESS, so callers can tell whether
// the object already existed.
template <class MakeLocal>
HANDLE CreateObject(Kind kind, LPCSTR name, const NamedInit& init, MakeLocal&& makeLocal) {
  std::string n = ObjectName(name);
  std::shared_ptr<KernelObject> object;
  bool existed = false;
  if (n.empty()) {
    object = makeLocal();
  } else {
    object = OpenNamed(kind, n, true, init, &existed);
    if (!object) return nullptr;
  }
  HANDLE h = RegisterHandle(std::move(object));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// Opening requires a name and never creates an object.
HANDLE OpenObject(Kind kind, LPCSTR name) {
  std::string n = ObjectName(name);
  if (n.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  auto object = OpenNamed(kind, n, false, NamedInit{}, &existed);
  return object ? RegisterHandle(std::move(object)) : nullptr;
}

// Fails with ERROR_INVALID_HANDLE when the handle is unknown or names an object of another type.
template <class T, class F>
BOOL WithObject(HANDLE h, F&& f) {
  auto object = LookupHandleAs<T>(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return f(*object) ? TRUE : FALSE;
}

}  // namespace
}  // namespace platform::sync

using namespace platform::sync;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  NamedInit init;
  init.manualReset = manualReset != FALSE;
  init.initialState = initialState != FALSE;
  return CreateObject(Kind::Event, name, init,
                      [&] { return std::make_shared<LocalEvent>(init.manualReset, init.initialState); });
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return OpenObject(Kind::Event, name); }

BOOL SetEvent(HANDLE event) {
  return WithObject<EventObject>(event, [](EventObject& e) {
    e.Set();
    return true;
  });
}
BOOL ResetEvent(HANDLE event) {
  return WithObject<EventObject>(event, [](EventObject& e) {
    e.Reset();
    return true;
  });
}
BOOL PulseEvent(HANDLE event) {
  return WithObject<EventObject>(event, [](EventObject& e) {
    e.Pulse();
    return true;
  });
}

// For a local mutex with initialOwner, the creating thread acquires the mutex inside the factory.
// A named mutex receives the same request through init.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  NamedInit init;
  init.initialOwner = initialOwner != FALSE;
  return CreateObject(Kind::Mutex, name, init, [&] {
    auto m = std::make_shared<LocalMutex>();
    if (init.initialOwner) m->TryAcquire();
    return m;
  });
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) { return OpenObject(Kind::Mutex, name); }

BOOL ReleaseMutex(HANDLE mutex) {
  return WithObject<MutexObject>(mutex, [](MutexObject& m) {
    if (m.Release()) return true;
    SetLastError(ERROR_NOT_OWNER);
    return false;
  });
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
  // Bad counts are refused before any named object is looked up or created.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  NamedInit init;
  init.initialCount = initialCount;
  init.maximumCount = maximumCount;
  return CreateObject(Kind::Semaphore, name, init,
                      [&] { return std::make_shared<LocalSemaphore>(initialCount, maximumCount); });
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) { return OpenObject(Kind::Semaphore, name); }

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  // A zero or negative count is refused. A count that would pass the maximum fails inside Release
  // with ERROR_TOO_MANY_POSTS.
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WithObject<SemaphoreObject>(
      semaphore, [&](SemaphoreObject& s) { return s.Release(releaseCount, previousCount); });
}

BOOL DuplicateHandle(HANDLE, HANDLE src, HANDLE, LPHANDLE dst, DWORD, BOOL, DWORD) {
  // Handles of this process only: the copy names the same object.
  auto object = src == GetCurrentThread() ? CurrentThreadObject() : platform::LookupHandle(src);
  // A missing source reports ERROR_INVALID_HANDLE, and a null destination reports
  // ERROR_INVALID_PARAMETER.
  if (!object || !dst) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *dst = platform::RegisterHandle(std::move(object));
  return TRUE;
}
