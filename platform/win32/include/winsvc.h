// The service-control subset the terminal uses to start a Windows service.
// A service is the key HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services\<name>"
// of the runtime folder's registry; its REG_DWORD "CurrentState" holds the
// state (1 stopped, 4 running; missing: stopped). A start makes it running and
// writes a line "start <name>" to <runtime>/services.log; no service of the
// machine is touched.
#pragma once

#include "windows.h"

typedef void* SC_HANDLE;

#define SC_MANAGER_ALL_ACCESS 0xF003Fu
#define SERVICE_ALL_ACCESS 0xF01FFu

#define SERVICE_STOPPED 0x00000001u
#define SERVICE_START_PENDING 0x00000002u
#define SERVICE_RUNNING 0x00000004u

#ifndef ERROR_SERVICE_ALREADY_RUNNING
#define ERROR_SERVICE_ALREADY_RUNNING 1056L
#endif
#ifndef ERROR_SERVICE_DOES_NOT_EXIST
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#endif

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
typedef SERVICE_STATUS* LPSERVICE_STATUS;

// Only the local machine's active database: a machine or database name fails.
SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv);
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
BOOL CloseServiceHandle(SC_HANDLE handle);

#define OpenSCManager OpenSCManagerA
#define OpenService OpenServiceA
#define StartService StartServiceA
