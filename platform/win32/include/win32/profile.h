// The profile (INI file) functions, with Windows' semantics:
// - sections and keys are found without regard to ASCII case; blanks around
//   keys and values are dropped; a value in matching quotes ('"' or '\'')
//   loses them; lines starting with ';' are comments; a line that is neither a
//   section, a key nor a comment is kept but ignored;
// - results are cut at the buffer: a value copies at most size-1 characters
//   and returns their count (size-1 when cut); a list (section names, key
//   names, a section's lines) is a run of NUL-ended texts ended by one more
//   NUL, and returns size-2 when cut;
// - a missing file or key gives the default (trailing blanks dropped); writing
//   creates the file (not its folder) and keeps the rest of the file as it was;
// - a null value deletes the key, a null key the section;
// - a file name without a folder means the Windows folder ("C:\\Windows\\x.ini").
// Writers are serialised, across the terminal's programs too; a reader never
// sees a half-written file.
#pragma once

#include "types.h"

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName);
// The value's leading decimal digits (an optional sign first; "12abc" is 12,
// "0x10" is 0); the default when the key is missing or empty.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
// The section's "key=value" lines as a list.
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR returned, DWORD size, LPCSTR fileName);
DWORD GetPrivateProfileSectionNamesA(LPSTR returned, DWORD size, LPCSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// Replaces the section's lines with the "key=value" texts of a list; null deletes it.
BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR lines, LPCSTR fileName);

// Wide forms: texts convert through CP_ACP.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName);
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

#define GetPrivateProfileString GetPrivateProfileStringA
#define GetPrivateProfileInt GetPrivateProfileIntA
#define GetPrivateProfileSection GetPrivateProfileSectionA
#define GetPrivateProfileSectionNames GetPrivateProfileSectionNamesA
#define WritePrivateProfileString WritePrivateProfileStringA
#define WritePrivateProfileSection WritePrivateProfileSectionA
