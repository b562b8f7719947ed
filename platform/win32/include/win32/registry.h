// The registry subset: one file per hive in the runtime folder
// ("<runtime>/registry/HKEY_LOCAL_MACHINE.reg" ...), found without regard to
// the case of key and value names, locked against the terminal's other
// programs for each call. Results are Windows' codes (ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS ...).
#pragma once

#include <string>

#include "types.h"

typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000u))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000003u))))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000005u))))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_EXECUTE 0x20019u
#define KEY_ALL_ACCESS 0xF003Fu
#define REG_OPTION_NON_VOLATILE 0x0u
#define REG_OPTION_VOLATILE 0x1u
#define REG_CREATED_NEW_KEY 0x1u
#define REG_OPENED_EXISTING_KEY 0x2u

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a key that has no sub keys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR keyClass,
                   LPDWORD classLength, LPFILETIME lastWrite);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize);
LONG RegFlushKey(HKEY key);
LONG RegCloseKey(HKEY key);

#define RegOpenKeyEx RegOpenKeyExA
#define RegOpenKey RegOpenKeyA
#define RegCreateKeyEx RegCreateKeyExA
#define RegCreateKey RegCreateKeyA
#define RegQueryValueEx RegQueryValueExA
#define RegSetValueEx RegSetValueExA
#define RegDeleteValue RegDeleteValueA
#define RegDeleteKey RegDeleteKeyA
#define RegEnumKeyEx RegEnumKeyExA
#define RegEnumValue RegEnumValueA

namespace platform {
// Seeds the hives from a text in the registry file format (the format of the
// hive files too), merging into what is there:
//   ; comment                       (also "REGEDIT4" first lines are skipped)
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Key]   (HKLM, HKCU, HKCR, HKU, HKCC too)
//   "Name"="text"                   REG_SZ; \\ and \" escape, \n \r \t too
//   @="text"                        the key's default value
//   "Count"=dword:0000000a          REG_DWORD (hex)
//   "Big"=qword:00000000ffffffff    REG_QWORD (hex)
//   "Data"=hex:01,02,ff             REG_BINARY
//   "Path"=expand:"%SystemRoot%\\x" REG_EXPAND_SZ
//   "Any"=hex(7):61,00,00,00        any type by number, raw bytes
//   "Gone"=-                        deletes the value
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Old]   deletes the key and its sub keys
// Returns false (and the first bad line in *error) without changing anything.
bool SeedRegistryText(const std::string& text, std::string* error = nullptr);
// The same from a file (a native path or a Windows path text).
bool SeedRegistry(const std::string& file, std::string* error = nullptr);
}  // namespace platform
