// Profile reads of the log module.
#pragma once

#include <windows.h>

#ifndef GetPrivateProfileString
// Declared here only when the Windows header has not already defined the GetPrivateProfileString
// macro.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size,
                               LPCSTR file);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file);
#endif
