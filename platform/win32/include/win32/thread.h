// Threads on pthreads. TerminateThread cannot kill a thread here: it detaches
// and abandons it, logs it, and marks the handle signalled with the exit code.
// ExitThread / _endthreadex unwind the thread's stack (destructors run).
#pragma once

#include "types.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID param);
typedef unsigned(__stdcall* _beginthreadex_proc_type)(void* param);

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff

HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, LPDWORD threadId);
uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start, void* arg,
                         unsigned flags, unsigned* threadId);
void _endthreadex(unsigned exitCode);
void ExitThread(DWORD exitCode);
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);  // only a thread created suspended and not yet resumed
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// The layer's thread id: nonzero, unique within the process, stable for the
// thread's life (the id that names a thread's message queue).
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();
DWORD GetThreadId(HANDLE thread);
