// The service-control subset over the runtime folder's registry.
#include "winsvc.h"

#include <cstdio>
#include <string>

#include "platform/runtime.h"

namespace {

// Service keys sit under HKEY_LOCAL_MACHINE as this prefix plus the service name. OpenServiceA
// refuses names that contain a backslash, so each name stays exactly one key below it.
const char kServicesRoot[] = "SYSTEM\\CurrentControlSet\\Services\\";

// One type backs both kinds of SC_HANDLE. manager is true only for handles from OpenSCManagerA,
// and name is set only for handles from OpenServiceA.
struct ServiceHandle {
  bool manager = false;
  std::string name;
};

std::string KeyOf(const std::string& name) { return kServicesRoot + name; }

// Returns 0 when the service key cannot be opened, and callers read that as "no such service". An
// existing key whose CurrentState is missing or not a REG_DWORD counts as SERVICE_STOPPED.
DWORD StateOf(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyOf(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD state = SERVICE_STOPPED;
  DWORD size = sizeof state;
  DWORD type = 0;
  if (RegQueryValueExA(key, "CurrentState", nullptr, &type, reinterpret_cast<BYTE*>(&state), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    state = SERVICE_STOPPED;
  RegCloseKey(key);
  return state;
}

// A null handle and a manager handle both fail here with ERROR_INVALID_HANDLE, so service calls
// accept only handles from OpenServiceA.
ServiceHandle* ServiceOf(SC_HANDLE handle) {
  ServiceHandle* h = static_cast<ServiceHandle*>(handle);
  if (!h || h->manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return h;
}

}  // namespace

// Serves only the local default database. Any non-empty machine or database name is refused.
SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD) {
  if ((machine && *machine) || (database && *database)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  ServiceHandle* h = new ServiceHandle();
  h->manager = true;
  return h;
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD) {
  const ServiceHandle* m = static_cast<ServiceHandle*>(manager);
  if (!m || !m->manager || !name || !*name || std::string(name).find('\\') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (StateOf(name) == 0) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  ServiceHandle* h = new ServiceHandle();
  h->name = name;
  return h;
}

// Starting only writes SERVICE_RUNNING to CurrentState and appends "start <name>" to services.log.
// The log line follows a successful registry write, and a log that cannot be opened does not fail
// the call.
BOOL StartServiceA(SC_HANDLE service, DWORD, LPCSTR*) {
  ServiceHandle* h = ServiceOf(service);
  if (!h) return FALSE;
  if (StateOf(h->name) == SERVICE_RUNNING) {
    SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
    return FALSE;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyOf(h->name).c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return FALSE;
  }
  const DWORD running = SERVICE_RUNNING;
  const LONG rc = RegSetValueExA(key, "CurrentState", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&running), sizeof running);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return FALSE;
  }
  if (FILE* log = fopen((platform::RuntimeDir() + "/services.log").c_str(), "a")) {
    fprintf(log, "start %s\n", h->name.c_str());
    fclose(log);
  }
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  ServiceHandle* h = ServiceOf(service);
  if (!h || !status) return FALSE;
  const DWORD state = StateOf(h->name);
  if (state == 0) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return FALSE;
  }
  *status = SERVICE_STATUS{};
  status->dwServiceType = 0x10;
  status->dwCurrentState = state;
  return TRUE;
}

// Frees either kind of handle. Only null is rejected, so the pointer must come from OpenSCManagerA
// or OpenServiceA.
BOOL CloseServiceHandle(SC_HANDLE handle) {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<ServiceHandle*>(handle);
  return TRUE;
}
