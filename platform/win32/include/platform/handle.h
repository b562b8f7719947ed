// Kernel objects behind HANDLEs. Every waitable stand-in (event, mutex,
// semaphore, thread, process, ...) derives from KernelObject, so the one
// WaitForSingleObject / WaitForMultipleObjects serves them all.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "../win32/types.h"

namespace platform {

struct Waiter;

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Tries to satisfy a wait now without blocking. Returns WAIT_OBJECT_0 (and
  // consumes the signal: resets an auto-reset event, takes a mutex),
  // WAIT_ABANDONED for a mutex whose owner died, or WAIT_TIMEOUT.
  virtual DWORD TryAcquire() = 0;
  // True when TryAcquire would succeed now (does not consume).
  virtual bool IsSignaled() = 0;
  // Blocks until TryAcquire succeeds or timeoutMs of the layer's clock pass.
  // The default polls TryAcquire; objects may wait more cheaply.
  virtual DWORD Wait(DWORD timeoutMs);
  // Objects shared across programs cannot wake local waiters directly, so
  // multi-object waits over them poll at this interval (ms).
  virtual bool NeedsPolling() const { return false; }
  // Called by the wait loop around a wait by the calling thread (an event
  // uses them so PulseEvent releases only the threads waiting at the time).
  virtual void BeginWait() {}
  virtual void EndWait() {}
  // Wakes the threads waiting on this object so they check it again (call
  // after it may have become signalled, outside the object's own lock).
  void WakeWaiters();

 private:
  friend class WaitScope;
  std::mutex waitersLock_;
  std::vector<Waiter*> waiters_;  // the waits under way on this object
};

// Adds an object to the process handle table and returns its handle.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// The object of a handle, or null for an unknown or closed handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Appends the objects of `count` handles; on an unknown handle sets
// ERROR_INVALID_HANDLE and returns false.
bool LookupHandles(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<KernelObject>>* out);
// Removes a handle; false for an unknown one.
bool UnregisterHandle(HANDLE handle);
// Wakes every wait under way in the process so it checks its objects and
// its time again (the clock changed).
void NotifyWaiters();
// The wait loop behind WaitForSingleObject / WaitForMultipleObjects, for
// stand-ins that wait on objects they hold directly.
DWORD WaitObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll, DWORD timeoutMs);
}  // namespace platform
