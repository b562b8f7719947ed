// The process handle table and the one wait loop behind every Wait* call.
#include "platform/handle.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "win32/sync.h"
#include "win32/thread.h"

namespace platform {

// One wait under way: registered on each object it waits for (and in the
// process list for clock changes); woken is set by any of them.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  Waiter* prev = nullptr;  // in the process list
  Waiter* next = nullptr;
  void Wake() {
    std::lock_guard<std::mutex> g(m);
    woken = true;
    cv.notify_one();
  }
};

namespace {

// The table and the waits' state are made on first use and never freed,
// so static constructors and destructors of any program may use handles.
struct HandleState {
  std::mutex tableLock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> table;
  uintptr_t next = 0x1000;
  // Wait-any checks share it, a wait-all's check-and-take holds it alone, so
  // the wait-all is not robbed between its check and its take.
  std::shared_mutex acquireLock;
  std::mutex waitersLock;
  Waiter* waiters = nullptr;  // every wait under way
};

HandleState& State() {
  static HandleState* state = new HandleState;
  return *state;
}

// Waits over objects that cannot wake local waiters (shared across
// programs, timers) poll at this interval, as do all waits on a fake clock.
constexpr uint64_t kPollMs = 2;

uint64_t NowMs() { return CurrentClock().MonotonicMs(); }

}  // namespace

// Registers a wait on its objects and in the process list for its length.
class WaitScope {
 public:
  WaitScope(const std::vector<std::shared_ptr<KernelObject>>& objects, Waiter& w) : objects_(objects), w_(w) {
    {
      std::lock_guard<std::mutex> g(State().waitersLock);
      w.next = State().waiters;
      if (w.next) w.next->prev = &w;
      State().waiters = &w;
    }
    for (auto& o : objects_) {
      {
        std::lock_guard<std::mutex> g(o->waitersLock_);
        o->waiters_.push_back(&w);
      }
      o->BeginWait();
    }
  }
  ~WaitScope() {
    for (auto& o : objects_) {
      o->EndWait();
      std::lock_guard<std::mutex> g(o->waitersLock_);
      auto& list = o->waiters_;
      auto it = std::find(list.begin(), list.end(), &w_);
      if (it != list.end()) {
        *it = list.back();
        list.pop_back();
      }
    }
    std::lock_guard<std::mutex> g(State().waitersLock);
    if (w_.prev)
      w_.prev->next = w_.next;
    else
      State().waiters = w_.next;
    if (w_.next) w_.next->prev = w_.prev;
  }

 private:
  const std::vector<std::shared_ptr<KernelObject>>& objects_;
  Waiter& w_;
};

void KernelObject::WakeWaiters() {
  // The list lock keeps each waiter alive while it is woken.
  std::lock_guard<std::mutex> g(waitersLock_);
  for (Waiter* w : waiters_) w->Wake();
}

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> g(State().tableLock);
  uintptr_t h = State().next;
  State().next += 4;
  State().table.emplace(h, std::move(object));
  return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  std::lock_guard<std::mutex> g(State().tableLock);
  auto it = State().table.find(reinterpret_cast<uintptr_t>(handle));
  return it == State().table.end() ? nullptr : it->second;
}

bool UnregisterHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> dropped;  // destroyed outside the lock
  std::lock_guard<std::mutex> g(State().tableLock);
  auto it = State().table.find(reinterpret_cast<uintptr_t>(handle));
  if (it == State().table.end()) return false;
  dropped = std::move(it->second);
  State().table.erase(it);
  return true;
}

void NotifyWaiters() {
  std::lock_guard<std::mutex> g(State().waitersLock);
  for (Waiter* w = State().waiters; w; w = w->next) w->Wake();
}

namespace {

// One check-and-take: the result, or WAIT_TIMEOUT when the wait goes on.
// Wait-all takes the objects only when every one is signalled at the same check.
DWORD CheckObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll) {
  if (!waitAll) {
    std::shared_lock<std::shared_mutex> taking(State().acquireLock);
    for (size_t i = 0; i < objects.size(); ++i) {
      DWORD r = objects[i]->TryAcquire();
      if (r == WAIT_OBJECT_0) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      if (r == WAIT_ABANDONED) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
    }
    return WAIT_TIMEOUT;
  }
  std::unique_lock<std::shared_mutex> taking(State().acquireLock);
  if (!std::all_of(objects.begin(), objects.end(), [](auto& o) { return o->IsSignaled(); })) return WAIT_TIMEOUT;
  DWORD result = WAIT_OBJECT_0;
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->TryAcquire() == WAIT_ABANDONED && result == WAIT_OBJECT_0)
      result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
  }
  return result;
}

}  // namespace

// The wait loop over any set of objects: it sleeps until one of its objects
// wakes it, its time ends or (for objects that cannot wake it) a poll is due.
DWORD WaitObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll, DWORD timeoutMs) {
  Waiter w;
  WaitScope scope(objects, w);
  const bool poll = std::any_of(objects.begin(), objects.end(), [](auto& o) { return o->NeedsPolling(); });
  const uint64_t start = NowMs();
  for (;;) {
    {
      // Cleared before the check: a wake after it ends the sleep below.
      std::lock_guard<std::mutex> g(w.m);
      w.woken = false;
    }
    DWORD r = CheckObjects(objects, waitAll);
    if (r != WAIT_TIMEOUT) return r;
    const bool real = ClockIsReal();
    uint64_t elapsed = NowMs() - start;
    if (timeoutMs != INFINITE && elapsed >= timeoutMs) return WAIT_TIMEOUT;
    std::unique_lock<std::mutex> g(w.m);
    if (poll || !real) {
      w.cv.wait_for(g, std::chrono::milliseconds(kPollMs), [&] { return w.woken; });
    } else if (timeoutMs == INFINITE) {
      w.cv.wait(g, [&] { return w.woken; });
    } else {
      w.cv.wait_for(g, std::chrono::milliseconds(timeoutMs - elapsed), [&] { return w.woken; });
    }
  }
}

bool LookupHandles(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<KernelObject>>* out) {
  for (DWORD i = 0; i < count; ++i) {
    auto o = LookupHandle(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    out->push_back(std::move(o));
  }
  return true;
}

DWORD KernelObject::Wait(DWORD timeoutMs) {
  std::vector<std::shared_ptr<KernelObject>> one;
  // A non-owning alias: the caller holds a reference for the wait's length.
  one.emplace_back(std::shared_ptr<KernelObject>(), this);
  return WaitObjects(one, false, timeoutMs);
}

}  // namespace platform

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
  auto object = platform::LookupHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(timeoutMs);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<platform::KernelObject>> objects;
  if (!platform::LookupHandles(count, handles, &objects)) return WAIT_FAILED;
  return platform::WaitObjects(objects, waitAll != FALSE, timeoutMs);
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == GetCurrentThread()) return TRUE;  // a pseudo handle needs no closing
  if (!platform::UnregisterHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
