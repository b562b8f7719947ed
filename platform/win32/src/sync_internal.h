// Shared parts of the event, mutex and semaphore stand-ins: the state logic
// that a process-local object and a shared (named) one have in common, the
// object interfaces the Windows functions dispatch to, and the named-object
// store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/handle.h"

namespace platform::sync {

// Event state. The caller holds the object's lock around every call.
struct EventState {
  int32_t signaled;
  int32_t manualReset;
  uint32_t waiters;   // threads inside a wait on this event
  uint32_t tickets;   // releases left from the last PulseEvent
  uint64_t pulseGen;  // counts PulseEvent calls
};
void EventInit(EventState& s, bool manualReset, bool initialState);
void EventBeginWait(EventState& s);
void EventEndWait(EventState& s);
DWORD EventTryAcquire(EventState& s);
bool EventIsSignaled(const EventState& s);
void EventSet(EventState& s);
void EventReset(EventState& s);
void EventPulse(EventState& s);

struct SemaphoreState {
  int32_t count;
  int32_t maximum;
};
DWORD SemaphoreTryAcquire(SemaphoreState& s);
// False (ERROR_TOO_MANY_POSTS) when the count would pass the maximum.
bool SemaphoreRelease(SemaphoreState& s, LONG count, LONG* previous);

class EventObject : public KernelObject {
 public:
  virtual void Set() = 0;
  virtual void Reset() = 0;
  virtual void Pulse() = 0;
};

class MutexObject : public KernelObject {
 public:
  // False when the calling thread does not own the mutex.
  virtual bool Release() = 0;
};

class SemaphoreObject : public KernelObject {
 public:
  virtual bool Release(LONG count, LONG* previous) = 0;
};

enum class Kind { Event, Mutex, Semaphore };

struct NamedInit {
  bool manualReset = false;
  bool initialState = false;
  bool initialOwner = false;
  LONG initialCount = 0;
  LONG maximumCount = 0;
};

// Opens the named object of this runtime folder, creating it when asked and
// missing. Null with the last error set on failure; *existed tells whether
// the object was there before.
std::shared_ptr<KernelObject> OpenNamed(Kind kind, const std::string& name, bool create, const NamedInit& init,
                                        bool* existed);

// The calling thread's own thread object (for DuplicateHandle of GetCurrentThread()).
std::shared_ptr<KernelObject> CurrentThreadObject();

}  // namespace platform::sync
