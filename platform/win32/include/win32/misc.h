// Message boxes, shut-down, debugger output, machine facts, a crash report,
// and the few Windows C runtime string names that Windows-shaped code calls.
#pragma once

#include <cstring>
#include <string>

#include "types.h"

#define MB_OK 0x0u
#define MB_OKCANCEL 0x1u
#define MB_ABORTRETRYIGNORE 0x2u
#define MB_YESNOCANCEL 0x3u
#define MB_YESNO 0x4u
#define MB_RETRYCANCEL 0x5u
#define MB_CANCELTRYCONTINUE 0x6u
#define MB_ICONHAND 0x10u
#define MB_ICONERROR 0x10u
#define MB_ICONSTOP 0x10u
#define MB_ICONQUESTION 0x20u
#define MB_ICONEXCLAMATION 0x30u
#define MB_ICONWARNING 0x30u
#define MB_ICONINFORMATION 0x40u
#define MB_DEFBUTTON1 0x000u
#define MB_DEFBUTTON2 0x100u
#define MB_DEFBUTTON3 0x200u
#define MB_SYSTEMMODAL 0x1000u
#define MB_TOPMOST 0x40000u
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Writes caption and text to the layer log and standard error; returns the
// default button (MB_DEFBUTTONn of the buttons asked for).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#define MessageBox MessageBoxA

#define EWX_LOGOFF 0x0u
#define EWX_SHUTDOWN 0x1u
#define EWX_REBOOT 0x2u
#define EWX_FORCE 0x4u
#define EWX_POWEROFF 0x8u
#define EWX_FORCEIFHUNG 0x10u
// Never acts on the machine: recorded in the layer log and in
// "<runtime>/shutdown.log", then the handler set below runs (if any).
BOOL ExitWindowsEx(UINT flags, DWORD reason);

// The machine's power: mains (AC line) online unless a test set it off line
// through platform::SetAcLineOnline.
struct SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;  // 0 off line, 1 online
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
};
typedef SYSTEM_POWER_STATUS* LPSYSTEM_POWER_STATUS;
BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);

void OutputDebugStringA(LPCSTR text);
#define OutputDebugString OutputDebugStringA

#define MAX_COMPUTERNAME_LENGTH 15
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif
// The host name in capitals, at most 15 characters.
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
#define GetComputerName GetComputerNameA

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;
typedef OSVERSIONINFOA OSVERSIONINFO;
#define VER_PLATFORM_WIN32_NT 2
// Reports Windows 7 SP1 (6.1.7601), the terminal's platform.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
#define GetVersionEx GetVersionExA

// The Windows C runtime's string names (ASCII case rules).
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
char* _strupr(char* s);
char* _strlwr(char* s);
char* _itoa(int value, char* buffer, int radix);
char* _ltoa(LONG value, char* buffer, int radix);
char* _ultoa(ULONG value, char* buffer, int radix);
char* _i64toa(INT64 value, char* buffer, int radix);
char* _ui64toa(UINT64 value, char* buffer, int radix);
INT64 _atoi64(const char* text);
// "MM/DD/YY" and "HH:MM:SS" of the layer's clock (9 bytes with the NUL).
char* _strdate(char* buffer);
char* _strtime(char* buffer);
#define stricmp _stricmp
#define strnicmp _strnicmp
#define strupr _strupr
#define strlwr _strlwr
#define itoa _itoa
#define ltoa _ltoa
#define lstrcmpiA _stricmp
#define lstrcmpi _stricmp
#define lstrlenA(s) static_cast<int>(strlen(s))
#define lstrlen lstrlenA

// Secure copies: 0, or (when the text does not fit) dest[0] = 0 and ERANGE.
#ifndef _ERRNO_T_DEFINED
#define _ERRNO_T_DEFINED
typedef int errno_t;
#endif
errno_t strcpy_s(char* dest, size_t size, const char* src);
errno_t strcat_s(char* dest, size_t size, const char* src);
// count _TRUNCATE copies what fits and returns STRUNCATE (80) when cut.
errno_t strncpy_s(char* dest, size_t size, const char* src, size_t count);
template <size_t N>
errno_t strcpy_s(char (&dest)[N], const char* src) {
  return strcpy_s(dest, N, src);
}
template <size_t N>
errno_t strcat_s(char (&dest)[N], const char* src) {
  return strcat_s(dest, N, src);
}
template <size_t N>
errno_t strncpy_s(char (&dest)[N], const char* src, size_t count) {
  return strncpy_s(dest, N, src, count);
}
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

#ifndef ZeroMemory
#define ZeroMemory(p, n) memset((p), 0, (n))
#define FillMemory(p, n, v) memset((p), (v), (n))
#define CopyMemory(d, s, n) memcpy((d), (s), (n))
#define MoveMemory(d, s, n) memmove((d), (s), (n))
#endif
#ifndef _countof
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
#endif

// Fatal errors. The error mode is kept for the caller; the filter is called
// by the crash report (InstallCrashReport) with the signal in the record.
struct EXCEPTION_POINTERS {
  int signal;  // the fatal signal that stands for the exception here
};
typedef EXCEPTION_POINTERS* PEXCEPTION_POINTERS;
typedef LONG(WINAPI* LPTOP_LEVEL_EXCEPTION_FILTER)(PEXCEPTION_POINTERS info);
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOOPENFILEERRORBOX 0x8000
UINT SetErrorMode(UINT mode);
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

namespace platform {
// On a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes
// "<folder>/crash_<program>_<pid>.txt" with the signal and a backtrace, then
// lets the signal end the program as it would have. folder is a Windows path
// text or a native path; it is created when missing.
// A fatal signal then also calls the unhandled-exception filter, if one is set.
void InstallCrashReport(const std::string& logFolder);
// What a recorded ExitWindowsEx does next (the process part ends the
// terminal's programs); null for nothing.
void SetShutdownHandler(void (*handler)(UINT flags));
// The AC line state GetSystemPowerStatus reports (default online).
void SetAcLineOnline(bool online);
}  // namespace platform
