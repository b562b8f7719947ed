/*
 * Registers an SNMP extension agent in the registry, starts the Windows SNMP service, and later
 * sends the agent's window state messages on entry into in-service and out-of-service mode.
 * oGetInstance builds the single object and runs bInitAgent once. bInitAgent reads the Support
 * switch, ensures two registry values, opens the service control manager and hands over to
 * bStartService. bSupported is set only by bInitAgent and gates every later send, so with Support
 * 0 the state calls do nothing. hSCManager stays open until the destructor; bStartService opens
 * and closes hService itself.
 */
#include "aux/OWinServiceOpera.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"

namespace {

constexpr const char* kExtensionAgentsKey = "SYSTEM\\CurrentControlSet\\services\\SNMP\\Parameters\\ExtensionAgents";
constexpr const char* kAgentKey = "SOFTWARE\\SNMP\\CurrentVersion";
constexpr const char* kAgentWindow = "VARNEL XFS-SNMP Window";
// Sent as the COPYDATASTRUCT dwData that tags every state message to the agent window.
constexpr ULONG_PTR kStateMessage = 1100;

// Writes the REG_SZ value unless it already holds the text (case aside); false on a failure.
bool bEnsureValue(HKEY key, const char* name, const char* text) {
  char value[600] = {};
  // One byte less than the zeroed buffer, so the text read stays terminated even when the stored
  // data has no terminator.
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  // A missing value, another type or a value longer than the buffer falls through to the write.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
      type == REG_SZ && strcasecmp(value, text) == 0)
    return true;
  // The length counts the terminator, as REG_SZ data needs.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(strlen(text) + 1)) == ERROR_SUCCESS;
}

}  // namespace

OWinServiceOpera& OWinServiceOpera::oGetInstance() {
  // A function-local static is initialised once, so bInitAgent runs only on the first call, even
  // with several threads.
  static OWinServiceOpera* instance = [] {
    OWinServiceOpera* made = new OWinServiceOpera();
    made->bInitAgent();
    return made;
  }();
  return *instance;
}

OWinServiceOpera::~OWinServiceOpera() {
  if (hService) CloseServiceHandle(hService);
  if (hSCManager) CloseServiceHandle(hSCManager);
}

int OWinServiceOpera::bInitAgent() {
  // The Support key of [SNMPAgent] in the common configuration; the default 0 leaves the agent off
  // and every later send a no-op.
  bSupported = static_cast<int32_t>(
      GetPrivateProfileIntA("SNMPAgent", "Support", 0, g_oConfiguration.m_szCommonConfigPath));
  if (bSupported == 0) return 0;
  // snprintf cuts a path longer than 511 characters instead of overrunning the field.
  snprintf(szAgentPath, sizeof szAgentPath, "%s\\%s", g_szRunFolder, "KibSnmpAgent.dll");
  bool ok = false;
  try {
    HKEY key = nullptr;
    bool registered = false;
    // The ExtensionAgents key is only opened, not created, so without it registration fails and
    // the service is not started.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExtensionAgentsKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      registered = bEnsureValue(key, "9", kAgentKey);
      RegCloseKey(key);
    }
    // The agent's own key is created when missing, but only once the first value is in place; any
    // failure leaves registered false.
    if (registered && RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAgentKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                      nullptr) == ERROR_SUCCESS) {
      registered = bEnsureValue(key, "Pathname", szAgentPath);
      RegCloseKey(key);
    } else {
      registered = false;
    }
    if (registered) {
      hSCManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
      bSCManagerOpen = hSCManager ? 1 : 0;
    }
    // The service is started only when both values hold and the control manager opened.
    if (bSCManagerOpen) {
      Sleep(1000);
      ok = bStartService("SNMP") != 0;
    }
  } catch (...) {
    ok = false;
  }
  g_oTrace.vPrint(ok ? "SNMP Agent Starts Success." : "SNMP Agent Starts Failed.");
  return ok ? 1 : 0;
}

int OWinServiceOpera::bStartService(const char* name) {
  hService = OpenServiceA(hSCManager, name, SERVICE_ALL_ACCESS);
  if (!hService) return 0;
  // Every path that opened the service handle leaves through this lambda, so hService is closed
  // and reset to null before returning.
  auto close = [this](int result) {
    CloseServiceHandle(hService);
    hService = nullptr;
    return result;
  };
  if (!StartServiceA(hService, 0, nullptr)) return close(0);
  g_oTrace.vPrint("Service start pending.\n");
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(hService, &status)) return close(0);
  DWORD progressAt = GetTickCount();
  DWORD checkPoint = status.dwCheckPoint;
  while (status.dwCurrentState == SERVICE_START_PENDING) {
    // The poll interval is a tenth of the wait hint, clamped to 1 to 10 seconds: a hint of 30000
    // ms gives 3000 ms, one of 5000 ms gives 1000 ms.
    DWORD wait = status.dwWaitHint / 10;
    if (wait < 1000) wait = 1000;
    if (wait > 10000) wait = 10000;
    Sleep(wait);
    if (!QueryServiceStatus(hService, &status)) break;
    // A rising checkpoint resets the timer; with no progress for longer than the wait hint the
    // wait ends. Unsigned subtraction keeps this right across a tick-count wrap.
    if (status.dwCheckPoint > checkPoint) {
      progressAt = GetTickCount();
      checkPoint = status.dwCheckPoint;
    } else if (GetTickCount() - progressAt > status.dwWaitHint) {
      break;
    }
  }
  // The final state is only logged; once the start request was accepted the result is 1 either
  // way.
  if (status.dwCurrentState == SERVICE_RUNNING) {
    g_oTrace.vPrint("StartService SUCCESS.\n");
  } else {
    g_oTrace.vPrint("\nService start failed. \n");
    g_oTrace.vPrint("  Current state: %d\n", static_cast<int>(status.dwCurrentState));
    g_oTrace.vPrint("  Exit code: %d\n", static_cast<int>(status.dwWin32ExitCode));
    g_oTrace.vPrint("  Service specific exit code: %d\n", static_cast<int>(status.dwServiceSpecificExitCode));
    g_oTrace.vPrint("  Check Point: %d\n", static_cast<int>(status.dwCheckPoint));
    g_oTrace.vPrint("  Wait Hint: %d\n", static_cast<int>(status.dwWaitHint));
  }
  return close(1);
}

int OWinServiceOpera::IPCSendMsg(const int32_t payload[3]) {
  // Unsupported or no agent window both count as not delivered.
  if (bSupported == 0) return 1;
  HWND agent = FindWindowA(nullptr, kAgentWindow);
  if (!agent) return 1;
  int32_t data[3] = {payload[0], payload[1], payload[2]};
  COPYDATASTRUCT cds{kStateMessage, sizeof data, data};
  // Up to five tries, each blocking for at most 5 seconds; a nonzero return means the window
  // handled the message in time, and its reply value is not used.
  for (int attempt = 0; attempt < 5; ++attempt) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(agent, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK, 5000, &result) != 0)
      return 0;
  }
  return 1;
}

void OWinServiceOpera::vSendInServiceState() {
  if (bSupported == 0) return;
  const int32_t state[3] = {1, 3, 1};
  IPCSendMsg(state);
}

void OWinServiceOpera::vSendOutOfServiceState() {
  if (bSupported == 0) return;
  const int32_t state[3] = {3, 1, 1};
  IPCSendMsg(state);
}
