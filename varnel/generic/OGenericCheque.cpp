// The sibling cheque programs that start-up starts and connects to: cheque
// recognition, check-out and cheque image upload.
#include <windows.h>
#include <winsock2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "generic/OGeneric.h"

namespace {

// This pause comes after launching a sibling program and again between the two connect attempts. A
// freshly started program therefore gets up to 3000 ms of waiting before the last try.
constexpr DWORD kRetryMs = 1500;

// Starts "<run folder><relative>" (a program of the terminal's own tree).
bool bStartProgram(const char* relative) {
  char folder[MAX_PATH] = {};
  // The base is the current directory, not the executable's folder. Each relative path starts with
  // a backslash, so "C:\ATM" plus "\Recognize\Recognize.exe" gives
  // "C:\ATM\Recognize\Recognize.exe".
  GetCurrentDirectoryA(sizeof(folder), folder);
  char command[MAX_PATH * 2];
  snprintf(command, sizeof(command), "%s%s", folder, relative);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessA may write into the command line, which is why it is a local array and not a
  // literal. On failure only a warning is logged; every caller goes on to try the connection
  // anyway.
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    g_oTrace.vPrintWarning("START %s FAILED: %u\n", command, static_cast<unsigned>(GetLastError()));
    return false;
  }
  // Both handles are closed at once, so the started program runs on untracked and is never waited
  // for.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// A TCP connection to 127.0.0.1:port, replacing the one in sock.
bool bConnectLoopback(SOCKET& sock, int port) {
  // The old connection is dropped before anything else. On any failure below, sock is left as
  // INVALID_SOCKET rather than holding the previous socket.
  if (sock != INVALID_SOCKET) {
    closesocket(sock);
    sock = INVALID_SOCKET;
  }
  if (port <= 0 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused or failed connect closes the new descriptor, so nothing leaks and sock stays
  // invalid.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    closesocket(static_cast<SOCKET>(fd));
    return false;
  }
  sock = static_cast<SOCKET>(fd);
  return true;
}

// Connects, with one retry after kRetryMs; logs "Connect <what> Success" or
// "Connect <what> Fail! Port=%d".
bool bConnectWithRetry(SOCKET& sock, int port, const char* what) {
  // There are exactly two attempts. Only the outcome of the second one decides the log line and
  // the result.
  bool connected = bConnectLoopback(sock, port);
  if (!connected) {
    Sleep(kRetryMs);
    connected = bConnectLoopback(sock, port);
  }
  if (connected)
    g_oTrace.vPrint("Connect %s Success\n", what);
  else
    g_oTrace.vPrintWarning("Connect %s Fail! Port=%d\n", what, port);
  return connected;
}

}  // namespace

// Returns 0 when IsEnableRecognize is 0, so vStartChequePrograms counts recognition as not
// configured. Setting 2 only logs and returns 1, starting nothing. Any other value starts
// Recognize.exe if needed and connects. It still returns 1 when the connection fails, because the
// caller uses the result only as "configured".
int OGeneric::bStartRecognizeProgram() {
  const int setting = g_oConfiguration.IsEnableRecognize;
  if (setting == 0) return 0;
  if (setting == 2) {
    // No cheque recognition engine is present in this terminal.
    g_oTrace.vPrint("InitCheckReader. Ret=%d, %s\n", -1, "NO CHEQUE READER ENGINE");
    return 1;
  }
  // A window with this title is the only running check. The program is launched only when no such
  // window exists.
  if (!FindWindowA(nullptr, "RecognizeFormWnd")) {
    bStartProgram("\\Recognize\\Recognize.exe");
    Sleep(kRetryMs);
  }
  // The connection result is not used; a failed connect is only logged by bConnectWithRetry.
  bConnectWithRetry(m_sockRecognize, g_oConfiguration.RecognizePort, "Recognize");
  return 1;
}

bool OGeneric::bConnectCheckOut() {
  if (!FindWindowA(nullptr, "CheckOutFormWnd")) {
    bStartProgram("\\CheckOut\\CheckOut.exe");
    Sleep(kRetryMs);
  }
  // Unlike the recognition and upload starters, this passes the connection result back to the
  // caller.
  return bConnectWithRetry(m_sockCheckOut, g_oConfiguration.CheckOutPort, "CheckOut");
}

int OGeneric::bStartDorvexProgram() {
  // The upload program is needed when either upload option is exactly 1. It connects on
  // ChequeImageUploadPort even when only cash info upload is enabled.
  if (g_oConfiguration.IsEnableChequeImageUpload != 1 && g_oConfiguration.IsEnableCashInfoUpload != 1) return 0;
  bool running = false;
  // A "Dorvex" window alone is not trusted. The process list must also hold a Dorvex.exe; if there
  // is no window, no search is made and a new copy is started.
  if (FindWindowA(nullptr, "Dorvex")) {
    DWORD ids[128];
    DWORD bytes = 0;
    // At most 128 process IDs are examined; bytes tells how many entries were filled.
    if (EnumProcesses(ids, sizeof(ids), &bytes)) {
      for (DWORD i = 0; i < bytes / sizeof(DWORD) && !running; ++i) {
        // Processes that cannot be opened with full access are skipped. The loop stops at the
        // first case-insensitive base-name match.
        HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, ids[i]);
        if (!process) continue;
        char name[MAX_PATH] = {};
        GetModuleBaseNameA(process, nullptr, name, sizeof(name));
        running = _stricmp(name, "Dorvex.exe") == 0;
        CloseHandle(process);
      }
    }
  }
  if (!running) {
    bStartProgram("\\Dorvex\\Dorvex.exe");
    Sleep(kRetryMs);
  }
  bConnectWithRetry(m_sockUpload, g_oConfiguration.ChequeImageUploadPort, "DorvexProcess");
  return 1;
}

void OGeneric::vStartChequePrograms() {
  // Each program is handled on its own, and a failure in one does not stop the others. Failures
  // show only in the helpers' logs.
  const int recognize = bStartRecognizeProgram();
  const bool checkOut = g_oConfiguration.IsEnableCheckOut != 0;
  if (checkOut) bConnectCheckOut();
  const int upload = bStartDorvexProgram();
  // The notice appears only when all three are off. Recognition setting 2 counts as configured, so
  // it suppresses the notice.
  if (!recognize && !checkOut && !upload) g_oTrace.vPrint("CHEQUE PROGRAMS NOT CONFIGURED.\n");
}

// out must hold length + 1 bytes, 21 or 36. The function returns 0 in every case, including a null
// out.
int OGeneric::iGetLastDispenseRecord(char* out) {
  if (!out) return 0;
  // Seven note cassettes give a 35-character record; any other count gives 20.
  const int length = CLogicalCassetteMgr::GetInstance().iGetNoteCassetteCount() == 7 ? 35 : 20;
  char record[64] = {};
  GetPrivateProfileStringA("transaction", "LASTDISPENSE", "00000000000000000000", record, sizeof(record),
                           g_oConfiguration.m_szZEPConfigPath);
  // The stored string is cut at length. If it is 38 characters long and there are seven cassettes,
  // the first 35 are kept. A shorter value keeps its own terminator, and the zero-filled rest of
  // record is copied as well.
  record[length] = 0;
  memcpy(out, record, static_cast<size_t>(length) + 1);
  return 0;
}
