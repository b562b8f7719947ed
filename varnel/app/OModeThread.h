// The mode thread: runs one terminal mode procedure at a time, each
// returning the next mode, with the common frame around every mode.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

// The mode whose procedure ran last (1 before the first one).
extern volatile int32_t g_iLastModeRun;
// The mode that ran when maintenance was entered.
extern volatile int32_t g_iModeBeforeMaintenance;
// Minidumps are written while nonzero.
extern volatile int32_t g_bMiniDumpEnabled;
// Failed card-device checks of the running recovery thread.
extern volatile int32_t g_iCardRecoverCount;

// Mode procedures, index 1-5; each returns the next mode. Start-up leaves
// them at the built ones; tests may replace them.
std::function<int()>& ModeProcedure(int mode);

// Starts the mode thread; at process exit, before the process-wide objects
// go, the thread is asked to end and awaited, and the host messages it left
// are freed.
void vStartModeThread();
// Asks the mode thread to end and waits for it (at most 30 s).
void vStopModeThread();
// True unless a started mode thread is still running.
bool bModeThreadEnded();
// Thread entry for AfxBeginThread: runs wProcATMMode under a fault guard.
UINT __cdecl ModeThreadEntry(LPVOID param);
// The mode loop; returns only when Varnel ends (g_hModeThreadStop).
int wProcATMMode();
// Card-device recovery beside out-of-service mode.
DWORD WINAPI wCardDeviceRecover(LPVOID param);
// True once the exit sequence asked the mode thread to end.
bool bModeThreadStopping();
// Waits up to ms for one of the handles or the stop event: the index of the
// signalled handle, -1 on time-out, -2 when the thread is to end.
int iModeWait(const HANDLE* handles, int count, DWORD ms);
// Sleeps up to ms; false when the thread is to end.
bool bModeSleep(DWORD ms);

// The exception filter of the mode thread and the process (1 runs the
// handler, 0 continues the search) and the minidump writer (always 1).
int iDumpFilter(void* exceptionPointers, HANDLE file, const char* name);
int iWriteMiniDump(void* exceptionPointers, HANDLE file, const char* name);
