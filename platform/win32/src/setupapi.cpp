// The device-installer subset over the runtime folder's registry.
#include "setupapi.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace {

// Instances are found two levels below this key plus the enumerator, as
// Enum\<enumerator>\<device>\<instance>.
const char kEnumRoot[] = "SYSTEM\\CurrentControlSet\\Enum\\";

// The caller owns the set from SetupDiGetClassDevsA until SetupDiDestroyDeviceInfoList.
// SP_DEVINFO_DATA.DevInst is an index into instances. change holds the parameters last stored for
// the whole set, and is meaningful only once hasChange is true.
struct DeviceSet {
  std::vector<std::string> instances;  // key paths below HKEY_LOCAL_MACHINE
  SP_PROPCHANGE_PARAMS change{};
  bool hasChange = false;
};

// Walks indexes until RegEnumKeyExA fails. n is reset on each pass because the call replaces it
// with the length of the name it returned, and that length builds the string.
std::vector<std::string> SubKeys(HKEY key) {
  std::vector<std::string> names;
  char name[260];
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof(name);
    if (RegEnumKeyExA(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, n);
  }
  return names;
}

DeviceSet* SetOf(HDEVINFO set) { return static_cast<DeviceSet*>(set); }

// Checks the handle and that DevInst indexes an existing instance, so callers may index instances
// directly afterwards.
bool Valid(HDEVINFO set, PSP_DEVINFO_DATA data) {
  DeviceSet* s = SetOf(set);
  if (!s || set == INVALID_HANDLE_VALUE_DEVINFO || !data || data->DevInst >= s->instances.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

// For enumerator "PCI", root is "...\\Enum\\PCI" and an instance path becomes
// "...\\Enum\\PCI\\<device>\\<instance>". Device keys that fail to open are skipped. The
// unique_ptr frees the set if building the list throws before release.
HDEVINFO SetupDiGetClassDevsA(const void*, LPCSTR enumerator, HWND, DWORD) {
  const std::string root = std::string(kEnumRoot) + (enumerator ? enumerator : "");
  HKEY devices = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_READ, &devices) != ERROR_SUCCESS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE_DEVINFO;
  }
  auto set = std::make_unique<DeviceSet>();
  for (const std::string& device : SubKeys(devices)) {
    HKEY d = nullptr;
    if (RegOpenKeyExA(devices, device.c_str(), 0, KEY_READ, &d) != ERROR_SUCCESS) continue;
    for (const std::string& instance : SubKeys(d)) set->instances.push_back(root + "\\" + device + "\\" + instance);
    RegCloseKey(d);
  }
  RegCloseKey(devices);
  return set.release();
}

// Only stores the index in DevInst. Callers count from 0 until ERROR_NO_MORE_ITEMS: with 3
// instances, indexes 0 to 2 succeed and 3 fails.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
  DeviceSet* s = SetOf(set);
  if (!s || set == INVALID_HANDLE_VALUE_DEVINFO || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (index >= s->instances.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->DevInst = index;
  return TRUE;
}

// Only SPDRP_HARDWAREID is served. The first query learns the size n, and the value is read only
// when the buffer holds it. With a null or short buffer, type and required are still filled before
// ERROR_INSUFFICIENT_BUFFER, so a caller can ask once for the size and then again with that much
// room.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, LPDWORD type,
                                       PBYTE buffer, DWORD size, LPDWORD required) {
  if (!Valid(set, data)) return FALSE;
  if (property != SPDRP_HARDWAREID) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SetOf(set)->instances[data->DevInst].c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  DWORD valueType = 0, n = 0;
  LONG rc = RegQueryValueExA(key, "HardwareID", nullptr, &valueType, nullptr, &n);
  if (rc == ERROR_SUCCESS && buffer && size >= n) rc = RegQueryValueExA(key, "HardwareID", nullptr, &valueType, buffer, &n);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (type) *type = valueType;
  if (required) *required = n;
  if (!buffer || size < n) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

// Keeps a copy of the property-change parameters on the set, not on the device named by data. size
// must equal sizeof(SP_PROPCHANGE_PARAMS).
BOOL SetupDiSetClassInstallParamsA(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_CLASSINSTALL_HEADER params, DWORD size) {
  if (!Valid(set, data)) return FALSE;
  if (!params || size != sizeof(SP_PROPCHANGE_PARAMS) || params->InstallFunction != DIF_PROPERTYCHANGE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memcpy(&SetOf(set)->change, params, sizeof(SP_PROPCHANGE_PARAMS));
  SetOf(set)->hasChange = true;
  return TRUE;
}

// Needs parameters from SetupDiSetClassInstallParamsA whose StateChange is DICS_ENABLE or
// DICS_DISABLE.
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data) {
  if (!Valid(set, data)) return FALSE;
  DeviceSet* s = SetOf(set);
  const DWORD state = s->change.StateChange;
  if (function != DIF_PROPERTYCHANGE || !s->hasChange || (state != DICS_ENABLE && state != DICS_DISABLE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HKEY key = nullptr;
  const std::string& path = s->instances[data->DevInst];
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // ConfigFlags becomes 1 for disable and 0 for enable.
  const DWORD flags = state == DICS_DISABLE ? 1 : 0;
  const LONG rc = RegSetValueExA(key, "ConfigFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof(flags));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return FALSE;
  }
  if (FILE* f = fopen((platform::RuntimeDir() + "/setupapi.log").c_str(), "ab")) {
    // Every instance path starts with kEnumRoot, so skipping strlen(kEnumRoot) logs e.g. "disable
    // PCI\\<device>\\<instance>".
    fprintf(f, "%s %s\n", flags ? "disable" : "enable", path.c_str() + strlen(kEnumRoot));
    fclose(f);
  }
  return TRUE;
}

// Frees the set. DevInst values taken from it mean nothing afterwards.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  if (!set || set == INVALID_HANDLE_VALUE_DEVINFO) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete SetOf(set);
  return TRUE;
}
