// The device-installer subset the terminal uses to restart a network adapter's
// driver. The present devices of an enumerator are the keys under
// HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>"
// of the runtime folder's registry, each with its "HardwareID" multi-string.
// A state change writes that key's "ConfigFlags" (1 disabled, 0 enabled) and
// a line "<disable|enable> <instance path>" to <runtime>/setupapi.log; no
// device of the machine is touched.
#pragma once

#include <cstdint>

#include "windows.h"

typedef void* HDEVINFO;
#define INVALID_HANDLE_VALUE_DEVINFO (reinterpret_cast<HDEVINFO>(static_cast<intptr_t>(-1)))

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  uint8_t ClassGuid[16];
  DWORD DevInst;
  ULONG_PTR Reserved;
};
typedef SP_DEVINFO_DATA* PSP_DEVINFO_DATA;

typedef UINT DI_FUNCTION;
#define DIF_PROPERTYCHANGE 0x00000012u

struct SP_CLASSINSTALL_HEADER {
  DWORD cbSize;
  DI_FUNCTION InstallFunction;
};
typedef SP_CLASSINSTALL_HEADER* PSP_CLASSINSTALL_HEADER;

struct SP_PROPCHANGE_PARAMS {
  SP_CLASSINSTALL_HEADER ClassInstallHeader;
  DWORD StateChange;
  DWORD Scope;
  DWORD HwProfile;
};

#define DICS_ENABLE 0x00000001u
#define DICS_DISABLE 0x00000002u
#define DICS_FLAG_GLOBAL 0x00000001u
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_ALLCLASSES 0x00000004u
#define SPDRP_HARDWAREID 0x00000001u
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

HDEVINFO SetupDiGetClassDevsA(const void* classGuid, LPCSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, LPDWORD type, PBYTE buffer,
                                       DWORD size, LPDWORD required);
BOOL SetupDiSetClassInstallParamsA(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_CLASSINSTALL_HEADER params, DWORD size);
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
