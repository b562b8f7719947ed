/*
 * Checks the remote agent's command files each turn; their paths are m_aszDovraPath entries
 * indexed by the enum. An update request is sent to the monitor at most once per process. When out
 * of service, the pause file is deleted, and the maintenance and in-service files set where to go.
 * At most one of shutdown, in-service maintenance, reboot, the two device actions or diagnose then
 * runs, in that priority. Finally, a device command may hand control back to the previous mode,
 * and in service a fixed CRM log request file is served.
 */
#include "app/OModeAgent.h"

#include "deposit/CashDepositImp.h"

#include <windows.h>

#include "app/AppGlobals.h"
#include "app/OModeThread.h"
#include "app/OMonitor.h"
#include "app/OOutOfService.h"
#include "app/OPowerUp.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"

int32_t g_bUpdateRequested = 0;

namespace {

// These are indexes into m_aszDovraPath, not mode numbers.
enum { kOpen = 1, kClose = 2, kPause = 3, kRestart = 4, kExit = 5, kDiagnose = 7, kResume = 10, kMaintenance = 11,
       kDeviceCmd = 12 };

const char* Path(int index) { return g_oConfiguration.m_aszDovraPath[index]; }
// An empty path never counts as existing, so an unconfigured entry is skipped.
bool bExists(const char* path) { return path[0] && _access(path, 0) == 0; }

void vCommandLines(const char* journal, const char* trace) {
  g_oGeneric.vJournalMsg(2, "%s", journal);
  g_oTrace.vPrint("%s", trace);
}

// Days of a command file, then the device log of that many days.
int iCrmLogDays(const char* file) {
  int days = 0;
  if (CashDepositImp* cashIn = CashDepositImp::GetInstance()) cashIn->GetLoadCRM7316LogDays(file, &days);
  else g_oTrace.vPrint("NO CASH-IN MODULE, NO DEVICE LOG.\n");
  return days;
}

void vLoadCrmLogDays(int days) {
  if (CashDepositImp* cashIn = CashDepositImp::GetInstance()) cashIn->iLoadCRM7316Log(days);
}

void vLoadCrmLog(const char* file) { vLoadCrmLogDays(iCrmLogDays(file)); }

void vDeleteAfterPause(const char* path) {
  Sleep(50);
  DeleteFileA(path);
  Sleep(4000);
}

}  // namespace

void iCheckAgentFiles(bool outOfService, int previous, tModeLeave& state) {
  // The flag is set only after the monitor accepts the notice, so a refused notice is retried next
  // turn. In service, the mode then sleeps for 10000 through bModeSleep.
  if (!g_bUpdateRequested && bExists(Path(kExit)) && OMonitor().bNotifyMonitor(1)) {
    if (outOfService) g_oGeneric.vJournalMsg(2, "DOVRA DISTRIBUTION CMD: UPDATE.\n");
    g_oTrace.vPrint("DOVRA DISTRIBUTION UPDATE REQ: GO-TO-OUTOFSERVICE.\n");
    g_bUpdateRequested = 1;
    if (!outOfService) bModeSleep(10000);
  }
  if (outOfService) {
    if (bExists(Path(kPause))) DeleteFileA(Path(kPause));
    if (bExists(Path(kMaintenance))) {
      state.leave = true;
      state.next = MODE_MAINTENANCE;
      OOutOfService::GetInstance().remoteMaintenance = 1;
      vCommandLines("DOVRA DISTRIBUTION CMD: MAINTENANCE.\n", "Dovra distribution command: Maintenance.\n");
    }
    // This is checked after maintenance, so when both files exist the next mode is in service.
    // Neither file is deleted here.
    if (bExists(Path(kResume)) || bExists(Path(kOpen))) {
      state.leave = true;
      state.next = MODE_INSERVICE;
      vCommandLines("DOVRA DISTRIBUTION CMD: INSERVICE.\n", "Dovra distribution command: Inservice.\n");
    }
  }
  const char* cmdFile = Path(kDeviceCmd);
  // Action is read only from an existing file; otherwise it is 0 and neither device action runs.
  const int action = bExists(cmdFile) ? static_cast<int>(GetPrivateProfileIntA("CMD", "Action", 0, cmdFile)) : 0;
  bool deviceCommand = false;
  if (bExists(Path(kClose))) {
    // The file is deleted after a 50 ms pause and a further 4 s wait, before the system is shut
    // down.
    vDeleteAfterPause(Path(kClose));
    vCommandLines("DOVRA DISTRIBUTION CMD: SHUTDOWN-SYSTEM.\n", "Dovra distribution command: ShutDown system.\n");
    g_oGeneric.vShutdownSystem();
  } else if (!outOfService && bExists(Path(kMaintenance))) {
    state.leave = true;
    state.next = MODE_MAINTENANCE;
    vCommandLines("DOVRA DISTRIBUTION CMD: MAINTENANCE.\n", "Dovra distribution command: Maintenance.\n");
  } else if (bExists(Path(kRestart))) {
    vDeleteAfterPause(Path(kRestart));
    vCommandLines("DOVRA DISTRIBUTION CMD: REBOOT-SYSTEM.\n", "Dovra distribution command: reboot system.\n");
    g_oGeneric.vRestartSystem(0);
  } else if (action == 1) {
    vCommandLines("DOVRA DISTRIBUTION CMD: GET-CRM7316-LOG.\n", "Dovra distribution command: GET-CRM7316-LOG.\n");
    vLoadCrmLog(cmdFile);
    // Action is reset before the delete, so a file that cannot be deleted does not repeat the
    // action next turn.
    WritePrivateProfileStringA("CMD", "Action", "0", cmdFile);
    DeleteFileA(cmdFile);
    vCommandLines("FINISH GET-CRM7316-LOG.\n", "Finish Load CRM7316 Log!\n");
    deviceCommand = true;
  } else if (action == 2) {
    vCommandLines("DOVRA DISTRIBUTION CMD: RESET-DEVICE.\n", "Dovra distribution command: RESET-DEVICE.\n");
    OPowerUp::GetInstance().iResetDevices();
    WritePrivateProfileStringA("CMD", "Action", "0", cmdFile);
    DeleteFileA(cmdFile);
    vCommandLines("FINISH RESET-DEVICE.\n", "Finish Reset Device!\n");
    deviceCommand = true;
  } else if (bExists(Path(kDiagnose))) {
    // The diagnose file is deleted, while the command file only has Action reset to 0.
    DeleteFileA(Path(kDiagnose));
    vCommandLines("DOVRA DISTRIBUTION CMD: DIAGNOSE-DEVICE.\n", "Dovra distribution command: DIAGNOSE-DEVICE.\n");
    OPowerUp::GetInstance().iDiagnoseDevices();
    WritePrivateProfileStringA("CMD", "Action", "0", cmdFile);
    vCommandLines("FINISH DIAGNOSE-DEVICE.\n", "Finish Diagnose Device!\n");
    deviceCommand = true;
  }
  OInService& inService = OInService::GetInstance();
  // The hand-over flag is used once. After a device command while out of service, it sends the
  // loop back to the previous mode.
  if (outOfService && deviceCommand && inService.m_iDeviceCommandHandOver) {
    inService.m_iDeviceCommandHandOver = 0;
    state.leave = true;
    state.next = previous;
  }
  const char* crmSearch = "c:\\crmlogsearch.ini";
  // The day count is read before the file is deleted, and the log load runs only in service.
  if (!outOfService && _access(crmSearch, 0) == 0) {
    g_oTrace.vPrint("Receive Load CRM7316 Log CMD!\n");
    const int days = iCrmLogDays(crmSearch);
    DeleteFileA(crmSearch);
    vLoadCrmLogDays(days);
    state.leave = true;
    state.next = previous;
    g_oTrace.vPrint("Finish Load CRM7316 Log!\n");
  }
}
