// The process handle table and the one wait loop behind every Wait* call.
#include "platform/handle.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "win32/sync.h"
#include "win32/thread.h"

namespace platform {
namespace {

// The table and the waiters' state are made on first use and never freed,
// so static constructors and destructors of any program may use handles.
struct HandleState {
  std::mutex tableLock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> table;
  uintptr_t next = 0x1000;
  std::mutex acquireLock;
  std::mutex waitLock;
  std::condition_variable waitCv;
  uint64_t generation = 0;
};

HandleState& State() {
  static HandleState* state = new HandleState;
  return *state;
}

// Shared objects are polled at this interval; local ones wake the waiters.
constexpr uint64_t kPollMs = 2;
constexpr uint64_t kMaxSliceMs = 50;

uint64_t NowMs() { return CurrentClock().MonotonicMs(); }

// One slice of waiting: returns when NotifyWaiters was called or the slice ends.
void WaitSlice(uint64_t generation, uint64_t sliceMs) {
  std::unique_lock<std::mutex> g(State().waitLock);
  State().waitCv.wait_for(g, std::chrono::milliseconds(sliceMs), [&] { return State().generation != generation; });
}

uint64_t CurrentGeneration() {
  std::lock_guard<std::mutex> g(State().waitLock);
  return State().generation;
}

}  // namespace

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
  {
    std::lock_guard<std::mutex> g(State().waitLock);
    ++State().generation;
  }
  State().waitCv.notify_all();
}

// The wait loop over any set of objects. Wait-all takes the objects only
// when every one is signalled at the same check.
DWORD WaitObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll, DWORD timeoutMs) {
  struct WaitScope {
    const std::vector<std::shared_ptr<KernelObject>>& objects;
    explicit WaitScope(const std::vector<std::shared_ptr<KernelObject>>& o) : objects(o) {
      for (auto& x : objects) x->BeginWait();
    }
    ~WaitScope() {
      for (auto& x : objects) x->EndWait();
    }
  } scope(objects);
  const bool poll = std::any_of(objects.begin(), objects.end(), [](auto& o) { return o->NeedsPolling(); });
  const uint64_t start = NowMs();
  for (;;) {
    uint64_t generation = CurrentGeneration();
    // One check-and-take at a time, so a wait-all is not robbed between its
    // check and its take by another thread's wait.
    std::unique_lock<std::mutex> taking(State().acquireLock);
    if (!waitAll) {
      for (size_t i = 0; i < objects.size(); ++i) {
        DWORD r = objects[i]->TryAcquire();
        if (r == WAIT_OBJECT_0) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        if (r == WAIT_ABANDONED) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
      }
    } else {
      bool all = std::all_of(objects.begin(), objects.end(), [](auto& o) { return o->IsSignaled(); });
      if (all) {
        DWORD result = WAIT_OBJECT_0;
        for (size_t i = 0; i < objects.size(); ++i) {
          if (objects[i]->TryAcquire() == WAIT_ABANDONED && result == WAIT_OBJECT_0)
            result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        }
        return result;
      }
    }
    taking.unlock();
    uint64_t elapsed = NowMs() - start;
    if (timeoutMs != INFINITE && elapsed >= timeoutMs) return WAIT_TIMEOUT;
    uint64_t slice = kMaxSliceMs;
    if (poll || !ClockIsReal()) slice = kPollMs;
    if (timeoutMs != INFINITE && ClockIsReal()) slice = std::min<uint64_t>(slice, timeoutMs - elapsed);
    WaitSlice(generation, std::max<uint64_t>(slice, 1));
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
