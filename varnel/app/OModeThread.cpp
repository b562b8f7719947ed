/*
 * Runs the terminal's mode loop on its own thread. wProcATMMode picks the start mode and hands
 * each mode to iRunMode, which wraps the procedure from g_aModeProcs with journal lines, run and
 * net status and enter/leave notices, and returns the procedure's next mode. g_iLastModeRun is
 * written only after a procedure returns, so while a procedure runs it still holds the mode before
 * it; the off-line and out-of-service procedures read it as their previous mode. Every wait of the
 * thread also watches g_hModeThreadStop, which vStopModeThread sets. Out-of-service mode runs
 * wCardDeviceRecover beside it, which is started and ended through g_hCardRecoverEvent.
 */
#include "app/OModeThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OATMDlg.h"
#include "app/OOffLine.h"
#include "app/OOutOfService.h"
#include "app/OPowerUp.h"
#include "app/OVarnel.h"
#include "aux/CRecycler.h"
#include "aux/OWinServiceOpera.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/ODDCMsgEMV.h"
#include "generic/OGeneric.h"
#include "maint/OMaintenance.h"
#include "Dscreen/IDScreen.h"
#include "screen/OScreen.h"
#include "states/OInService.h"

// Starts as power-up, so the first mode that runs sees power-up as its previous mode.
volatile int32_t g_iLastModeRun = MODE_POWERUP;
volatile int32_t g_iModeBeforeMaintenance = MODE_OFFLINE;
volatile int32_t g_bMiniDumpEnabled = 1;
volatile int32_t g_iCardRecoverCount = 0;

namespace {

constexpr int kBufPreServiceMode = 8909;
constexpr UINT kMonitorFaultMsg = 0x107F;

struct tModeFrame {
  const char* journal;
  int journalCategory;
  int enter;
  int leave;
  int runStatus;
  int netStatus;
};

// Index by mode number.
const tModeFrame kFrames[6] = {
    {nullptr, 0, 0, 0, 0, 0},
    {"ENTER POWERUP MODE\n", 0, 3101, 3102, 4, 1},
    {"ENTER OUTOFSERVICE MODE\n", 0, 3105, 3106, 4, 3},
    {"ENTER INSERVICE MODE\r\n\r\n", 0, 3107, 3108, 0, 5},
    {"ENTER OFFLINE MODE\n", 0, 3103, 3104, 4, 2},
    {"ENTER MAINTENANCE MODE\n", 2, 3109, 3110, 1, 4},
};

// Slot 0 stays empty; iRunMode runs a slot only when it holds a procedure, and takes 0 as the next
// mode otherwise.
std::function<int()> g_aModeProcs[6] = {
    nullptr,
    [] { return OPowerUp::GetInstance().iDoPowerUp(); },
    [] { return OOutOfService::GetInstance().iDoOutOfService(); },
    [] {
      // The SNMP agent learns of every start of in-service mode.
      OWinServiceOpera::oGetInstance().vSendInServiceState();
      return OInService::GetInstance().iInServiceProc();
    },
    [] { return OOffLine::GetInstance().iDoOffLine(); },
    [] { return OMaintenance::GetInstance().iRun(); },
};

constexpr int kExitJoinMs = 30000;
// Plain flag: the exit handler runs after the thread-local parts of the
// waits are gone.
std::atomic<bool> g_bModeThreadDone{true};

// Registered with atexit: stops and awaits the mode thread, then takes queued host messages until
// iTakeHostMsg gives a negative code.
void vEndModeThreadAtExit() {
  vStopModeThread();
  while (iTakeHostMsg() >= 0) {
  }
}

// Sets the done flag only after the mode loop has returned, so vStopModeThread and
// bModeThreadEnded see the thread as running for its whole run.
UINT __cdecl ModeThreadRun(LPVOID param) {
  const UINT rc = ModeThreadEntry(param);
  g_bModeThreadDone = true;
  return rc;
}

// How often a pause of the recovery thread looks at its event.
constexpr DWORD kRecoverPollMs = 20;

// Pauses the recovery thread up to ms; the reset of its event, which ends
// the thread, ends the pause early. False when the mode thread is to end.
bool bRecoverPause(DWORD ms) {
  // Returns true when the recovery event is no longer set or the time is over, and checks at least
  // every 20 ms; only the stop event gives false. Example: with ms 1000, after 990 ms it waits
  // only the last 10 ms.
  const ULONGLONG until = GetTickCount64() + ms;
  for (;;) {
    if (WaitForSingleObject(g_hCardRecoverEvent, 0) != WAIT_OBJECT_0) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return true;
    if (!bModeSleep(static_cast<DWORD>(std::min<ULONGLONG>(kRecoverPollMs, until - now)))) return false;
  }
}

void vSetPreServiceMode(int mode) { OBufferMgr::GetInstance().vSetBufferInt(kBufPreServiceMode, mode); }

// The frame of one mode; the procedure's next mode.
int iRunMode(int mode) {
  const tModeFrame& frame = kFrames[mode];
  HANDLE recover = nullptr;
  // Staying off-line writes its two journal lines once.
  const bool journalLines = mode != MODE_OFFLINE || g_iLastModeRun != MODE_OFFLINE;
  if (journalLines) g_oGeneric.vJournalMsg(frame.journalCategory, "%s", frame.journal);
  if (mode == MODE_OUTOFSERVICE) {
    ResetEvent(g_hCardRecoverEvent);
    vSetTerminalMode(MODE_OUTOFSERVICE);
    if (g_oConfiguration.m_iCardReaderType && g_pCardReader) {
      // The event is set before CreateThread because wCardDeviceRecover loops only while it is
      // set; without a card reader no recovery thread starts.
      SetEvent(g_hCardRecoverEvent);
      recover = CreateThread(nullptr, 0, wCardDeviceRecover, nullptr, 0, nullptr);
    }
    g_oGeneric.vWriteTiSensors(nullptr, 1);
  } else if (mode == MODE_INSERVICE) {
    ResetEvent(g_hCardRecoverEvent);
    if (g_oConfiguration.bIsDDC()) ODDCMsgEMV::oGetInstance()->vSetStatusFile(g_oConfiguration.m_szDevicePath);
  } else if (mode == MODE_MAINTENANCE) {
    // Recorded before the procedure runs, because g_iLastModeRun becomes maintenance once the
    // procedure returns; off-line mode reads this value to pick the mode it resumes.
    g_iModeBeforeMaintenance = g_iLastModeRun;
    OInService::GetInstance().vSetExitRequest(0, 1);
    if (g_oConfiguration.m_iRearScreenMode == 3) {
      vShowFrontWindow(0);
      vShowFlashWindow(1);
    }
  }
  g_oGeneric.vSetRunNetStatus(frame.runStatus, frame.netStatus);
  g_oGeneric.vNotifyAppMode(frame.enter);
  const int next = g_aModeProcs[mode] ? g_aModeProcs[mode]() : 0;
  g_iLastModeRun = mode;
  // The terminal mode becomes the chosen next mode as soon as out-of-service ends.
  if (mode == MODE_OUTOFSERVICE) vSetTerminalMode(next);
  vSetPreServiceMode(mode);
  if (mode == MODE_MAINTENANCE) {
    OInService::GetInstance().m_iAfterMaintenance = 1;
    OScreen::GetInstance().vSetDisplayMode(0, 0);
  }
  g_oGeneric.vNotifyAppMode(frame.leave);
  if (mode == MODE_OUTOFSERVICE) {
    // Resetting the event ends the recovery loop; waiting for the thread here keeps it from
    // running on into the next mode.
    ResetEvent(g_hCardRecoverEvent);
    if (recover) {
      WaitForSingleObject(recover, INFINITE);
      CloseHandle(recover);
    }
  }
  if (mode == MODE_OFFLINE && journalLines) g_oGeneric.vJournalMsg(0, "EXIT OFFLINE MODE\n");
  return next;
}

}  // namespace

// Any mode outside 1-5 gets slot 0.
std::function<int()>& ModeProcedure(int mode) { return g_aModeProcs[mode >= 1 && mode <= 5 ? mode : 0]; }

void vStartModeThread() {
  // The function-local static registers the exit handler only on the first start.
  static const bool registered = std::atexit(vEndModeThreadAtExit) == 0;
  (void)registered;
  // Cleared before the thread begins, so bModeThreadEnded is false from the moment of this call.
  g_bModeThreadDone = false;
  AfxBeginThread(ModeThreadRun, nullptr);
}

void vStopModeThread() {
  SetEvent(g_hModeThreadStop);
  // Polls the done flag every 10 ms and returns as soon as the thread has ended, or after 30000
  // ms.
  for (int waited = 0; waited < kExitJoinMs && !g_bModeThreadDone; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool bModeThreadEnded() { return g_bModeThreadDone; }

bool bModeThreadStopping() { return WaitForSingleObject(g_hModeThreadStop, 0) == WAIT_OBJECT_0; }

int iModeWait(const HANDLE* handles, int count, DWORD ms) {
  // Slot 0 holds the stop event, and WaitForMultipleObjects reports the lowest signalled index, so
  // a stop wins over a handle signalled at the same time. Example: with count 1 and that handle
  // signalled, the wait gives WAIT_OBJECT_0 + 1, which is returned as 0; abandoned or failed waits
  // give -1.
  HANDLE all[8] = {g_hModeThreadStop};
  for (int i = 0; i < count && i < 7; ++i) all[i + 1] = handles[i];
  const DWORD rc = WaitForMultipleObjects(static_cast<DWORD>(count + 1), all, FALSE, ms);
  if (rc == WAIT_OBJECT_0) return -2;
  if (rc > WAIT_OBJECT_0 && rc <= WAIT_OBJECT_0 + static_cast<DWORD>(count)) return static_cast<int>(rc - WAIT_OBJECT_0 - 1);
  return -1;
}

bool bModeSleep(DWORD ms) { return WaitForSingleObject(g_hModeThreadStop, ms) != WAIT_OBJECT_0; }

int wProcATMMode() {
  vSetPreServiceMode(g_iLastModeRun);
  if (g_hMainWnd) ShowWindow(g_hMainWnd, SW_HIDE);
  int mode = MODE_POWERUP;
  // Starts in maintenance only when m_iItem8 is 0 and m_iSiteVariant is 9; otherwise it starts in
  // power-up and resets the display mode.
  if (g_oConfiguration.m_iItem8 == 0 && g_oConfiguration.m_iSiteVariant == 9) mode = MODE_MAINTENANCE;
  if (mode != MODE_MAINTENANCE) OScreen::GetInstance().vSetDisplayMode(0, 0);
  OScreen::GetInstance().vNotifyServerScreenPath();
  while (!bModeThreadStopping()) {
    // The indicator is set on each turn outside in-service; a result of 0 or -26 is not traced.
    if (mode != MODE_INSERVICE && g_pSiuAuxiliary) {
      g_pSiuAuxiliary->SetSiuAuxiliaryState(2, 0, 0, 1);
      const int rc = g_pSiuAuxiliary->SetSiuAuxiliaryState(2, 16, 0, 0);
      if (rc != 0 && rc != -26) g_oTrace.vPrintError("wProcATMMode->Indicator:Turn on red (%d)\n", rc);
    }
    if (mode != MODE_POWERUP && g_oConfiguration.m_iRearScreenMode == 3) {
      vShowFlashWindow(0);
      vShowFrontWindow(1);
    }
    CRecycler::GetInstance().m_iOutOfService = mode == MODE_OUTOFSERVICE ? 1 : 0;
    // With DispenserErrortoOOSAuto set, in-service is replaced by out-of-service before it runs
    // when no cassette is available, and the EPP key mode is set to 0.
    if (g_oConfiguration.DispenserErrortoOOSAuto && mode == MODE_INSERVICE && g_oGeneric.bNoAvailableCassette()) {
      if (g_pEPPKey) g_pEPPKey->vSetMode(0);
      mode = MODE_OUTOFSERVICE;
    }
    const int next = (mode >= MODE_POWERUP && mode <= MODE_MAINTENANCE) ? iRunMode(mode) : mode;
    Sleep(0);
    mode = next;
  }
  return 0;
}

UINT __cdecl ModeThreadEntry(LPVOID) {
  try {
    wProcATMMode();
  } catch (...) {
    // With the shown dump writer, iDumpFilter gives 1 whether dumps are on or off. So the fault is
    // traced, the monitor window is told, and the thread returns 0.
    if (iDumpFilter(nullptr, nullptr, nullptr) == 0) throw;
    g_oTrace.vPrintError("EXCEPTION WHILE OPROCATMMODE() .\n");
    if (HWND monitor = FindWindowA(nullptr, "KIB Vigilor")) SendMessageA(monitor, kMonitorFaultMsg, 0, 0);
  }
  return 0;
}

DWORD WINAPI wCardDeviceRecover(LPVOID) {
  g_iCardRecoverCount = 0;
  g_oTrace.vPrint("ENTER wCardDeviceRecover\n");
  // Each turn waits 1 s and checks the card device. A result of 0 sends the device status, queues
  // CNTR_GOINSERVICE when m_iCardErrorMark is set, and ends the thread. Otherwise the count grows
  // and the thread waits 5 s more, so checks come about every 6 s. A reset event or the stop event
  // ends the loop early.
  while (WaitForSingleObject(g_hCardRecoverEvent, 0) == WAIT_OBJECT_0) {
    // A second before each check; the device is checked also when the reset
    // cut the second short.
    if (!bRecoverPause(1000)) break;
    if (OInService::GetInstance().iCheckDevice('D') == 0) {
      g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'D', '5');
      if (IDScreen* rear = ODScreen::oGetInstance()) rear->vSetDevStatus(1, 0, nullptr);
      if (OInService::GetInstance().m_iCardErrorMark) {
        g_oTrace.vPrint("Received: CNTR_GOINSERVICE\n");
        EnterCriticalSection(&g_HostMsgLock);
        vQueueHostMsg(CNTR_GOINSERVICE);
        LeaveCriticalSection(&g_HostMsgLock);
      }
      break;
    }
    g_iCardRecoverCount = g_iCardRecoverCount + 1;
    if (!bRecoverPause(5000)) break;
  }
  g_iCardRecoverCount = 0;
  g_oTrace.vPrint("LEAVE wCardDeviceRecover\n");
  // Reset here as well, so the event is also clear when the thread ends on its own after a good
  // check.
  ResetEvent(g_hCardRecoverEvent);
  return 0;
}

int iDumpFilter(void* exceptionPointers, HANDLE file, const char* name) {
  // Returns 1 without writing a dump while dumps are disabled.
  if (!g_bMiniDumpEnabled) return 1;
  return iWriteMiniDump(exceptionPointers, file, name);
}

// The platform has no DbgHelp library: no dump is written.
int iWriteMiniDump(void*, HANDLE, const char*) { return 1; }
