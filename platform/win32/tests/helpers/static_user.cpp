// A program whose static object uses the layer in its destructor, after main
// made the layer's tables: clock, runtime folder, named event, registry key,
// process handle. Prints "LATE OK" when all of it worked.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct LateUser {
  PROCESS_INFORMATION child{};
  ~LateUser() {
    bool ok = true;
    DWORD t0 = GetTickCount();
    Sleep(1);
    ok = ok && GetTickCount() >= t0;
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "Late Event");
    ok = ok && e != nullptr && SetEvent(e) && WaitForSingleObject(e, 0) == WAIT_OBJECT_0;
    if (e) CloseHandle(e);
    HKEY k = nullptr;
    ok = ok && RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Late", &k) == ERROR_SUCCESS;
    DWORD one = 1;
    ok = ok && RegSetValueExA(k, "Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) == ERROR_SUCCESS;
    if (k) RegCloseKey(k);
    ok = ok && child.hProcess && WaitForSingleObject(child.hProcess, 10000) == WAIT_OBJECT_0;
    if (child.hProcess) CloseHandle(child.hProcess);
    if (child.hThread) CloseHandle(child.hThread);
    printf("%s\n", ok ? "LATE OK" : "LATE FAILED");
    fflush(stdout);
  }
} g_late;

}  // namespace

int main(int argc, char** argv) {
  // The layer's tables are made now, after g_late.
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "Early Event");
  HKEY k = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Early", &k) == ERROR_SUCCESS) RegCloseKey(k);
  if (argc > 1) {
    std::string cmd = std::string(argv[1]) + " exit 0";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &g_late.child);
  }
  CloseHandle(e);
  return 0;
}
