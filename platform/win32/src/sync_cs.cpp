// Critical sections (process-local recursive locks) and the interlocked operations.
#include <mutex>

#include "win32/sync.h"

namespace {
// Valid only between InitializeCriticalSection and DeleteCriticalSection, since impl must point at
// the heap recursive_mutex made there.
std::recursive_mutex& Lock(LPCRITICAL_SECTION cs) { return *static_cast<std::recursive_mutex*>(cs->impl); }
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->impl = new std::recursive_mutex; }
// The spin count is ignored, and the call always reports success.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete static_cast<std::recursive_mutex*>(cs->impl);
  cs->impl = nullptr;
}
// The mutex is recursive, so the owning thread may enter again; each enter needs a matching leave.
void EnterCriticalSection(LPCRITICAL_SECTION cs) { Lock(cs).lock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return Lock(cs).try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { Lock(cs).unlock(); }

// Increment and Decrement return the new value, but ExchangeAdd returns the old one: with *value
// at 5, Increment yields 6, while ExchangeAdd(value, 1) yields 5.
LONG InterlockedIncrement(volatile LONG* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  // On a mismatch the builtin writes the current value into comparand, and on a match comparand
  // already equals it, so the return is always the prior *target.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
