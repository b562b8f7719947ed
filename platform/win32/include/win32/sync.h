// Events, mutexes, semaphores, critical sections, waits and interlocked
// operations. Named objects are shared by every program of the runtime folder.
#pragma once

#include "types.h"

// With a name, the event is reachable through OpenEventA from any program of the runtime folder.
// As on Windows, manualReset keeps it signalled until ResetEvent, and otherwise a single released
// wait resets it.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name);
HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);
// Only the narrow-character forms exist, so these map the unsuffixed Windows names onto them.
#define CreateEvent CreateEventA
#define OpenEvent OpenEventA
#define CreateMutex CreateMutexA
#define OpenMutex OpenMutexA
#define CreateSemaphore CreateSemaphoreA
#define OpenSemaphore OpenSemaphoreA

// timeoutMs may be INFINITE; results compare against WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED
// and WAIT_FAILED from types.h.
DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);
BOOL CloseHandle(HANDLE handle);
// Handles of this process only; GetCurrentThread() gives a real handle to the thread.
BOOL DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, LPHANDLE dst, DWORD access, BOOL inherit,
                     DWORD options);

// Access masks for the access argument of OpenEventA, OpenMutexA and OpenSemaphoreA.
#define SYNCHRONIZE 0x00100000L
#define EVENT_ALL_ACCESS 0x1F0003
#define EVENT_MODIFY_STATE 0x0002
#define MUTEX_ALL_ACCESS 0x1F0001
#define SEMAPHORE_ALL_ACCESS 0x1F0003
#define DUPLICATE_SAME_ACCESS 0x00000002
// Windows' last-error values for releasing an unowned mutex and for a semaphore release beyond
// maximumCount.
#define ERROR_NOT_OWNER 288L
#define ERROR_TOO_MANY_POSTS 298L

// The record holds only a pointer, so it cannot serve across programs. Each Enter by the owning
// thread needs its own Leave. Initialize it before the first Enter, and DeleteCriticalSection
// frees impl.
struct CRITICAL_SECTION {
  void* impl;  // process-local recursive mutex
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

// As on Windows, Increment and Decrement return the new value, while Exchange and ExchangeAdd
// return the old one. CompareExchange returns the prior value and stores exchange only on a match:
// with *target 5, (9, 5) returns 5 and stores 9, but (9, 4) returns 5 and leaves 5.
LONG InterlockedIncrement(volatile LONG* value);
LONG InterlockedDecrement(volatile LONG* value);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
