/*
 * Keeps picture-point state as a singleton. It starts and terminates the camera agent process when
 * the configuration asks for one, and holds the transaction date, number, operation code, amount
 * and information text. Sending picture points and camera text forwards to iNotAvailable with -1.
 */
#include "aux/OPicPoints.h"

#include <cstdio>
#include <cstring>

#include "base/NotAvailable.h"

#include <windows.h>

#include <cstdio>

#include "base/LOGMODULE/TLog.h"

OPicPoints& OPicPoints::GetInstance() {
  static OPicPoints instance;
  return instance;
}

void OPicPoints::vLoadSettings() {
  // The picture-point settings themselves are read when the points are used.
  m_bLoaded = !m_strConfigPath.empty();
}

int OPicPoints::iStartCameraAgent(const char* installRoot, const char* zepConfig) {
  // Only CameraDev 1 or 3 starts the agent. Any other value, including a missing key (0), returns
  // 0 with nothing started.
  const int camera = static_cast<int>(GetPrivateProfileIntA("CameraOption", "CameraDev", 0, zepConfig));
  if (camera != 1 && camera != 3) return 0;
  char folder[400];
  char program[460];
  // The program is <installRoot>\KIBCameraAgent\Ocuvell.exe, and its own folder is the working
  // directory. snprintf cuts paths that are too long.
  snprintf(folder, sizeof(folder), "%s\\KIBCameraAgent", installRoot);
  snprintf(program, sizeof(program), "%s\\Ocuvell.exe", folder);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessA(program, nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info)) {
    // The handles are kept for iStopCameraAgent. The result is 0 whether or not the process
    // started.
    m_hAgentProcess = info.hProcess;
    m_hAgentThread = info.hThread;
    g_oTrace.vPrint("Create Camera agent Success!\n");
  } else {
    g_oTrace.vPrint("Create Camera agent FAILED!, ERROR[%d]\n", static_cast<int>(GetLastError()));
  }
  return 0;
}

int OPicPoints::iStopCameraAgent() {
  if (m_hAgentProcess) {
    // The agent is ended with exit code 0, and both handles are closed and cleared, so a repeated
    // call does nothing. The result is always 1.
    TerminateProcess(m_hAgentProcess, 0);
    CloseHandle(m_hAgentProcess);
    if (m_hAgentThread) CloseHandle(m_hAgentThread);
    m_hAgentProcess = nullptr;
    m_hAgentThread = nullptr;
  }
  return 1;
}

// The camera agent's picture-point and overlay records belong to the camera
// services, which are not built in this terminal.
int OPicPoints::iSendPicPoint(int, int, int) { return iNotAvailable("OPicPoints::iSendPicPoint", -1); }
int OPicPoints::iShowCameraText(int, const char*, int, int) { return iNotAvailable("OPicPoints::iShowCameraText", -1); }

void OPicPoints::vReadTxnStore(char* date, int* number) const {
  // The whole date buffer is copied, terminator included, so the caller's buffer must be at least
  // sizeof m_szTxnDate.
  if (date) memcpy(date, m_szTxnDate, sizeof m_szTxnDate);
  if (number) *number = m_iTxnNumber;
}

void OPicPoints::vWriteTxnStore(const char* date, int number) {
  // At most 8 characters of the date are kept: "ABCDEFGHIJ" becomes "ABCDEFGH". A null date leaves
  // the stored date unchanged but still sets the number.
  if (date) snprintf(m_szTxnDate, sizeof m_szTxnDate, "%.8s", date);
  m_iTxnNumber = number;
}

void OPicPoints::vSetOperationCode(const char* text) {
  // The text is cut to the field's size. A null text leaves the field unchanged.
  if (text) snprintf(m_szOperationCode, sizeof m_szOperationCode, "%s", text);
}

void OPicPoints::vSetAmount(const char* text) {
  if (text) snprintf(m_szAmount, sizeof m_szAmount, "%s", text);
}

// A null text clears the information.
void OPicPoints::vSetInformation(const char* text) { m_strInformation = text ? text : ""; }
