// Threads on pthreads. TerminateThread cannot kill a thread here: it detaches
// and abandons it, logs it, and marks the handle signalled.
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
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();
DWORD GetThreadId(HANDLE thread);
