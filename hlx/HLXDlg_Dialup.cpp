// The dial-up host link dialog.
#include "HLXDlg_Dialup.h"

#include <cstring>
#include <string>
#include <vector>

#include "Global.h"
#include "Helper.h"
#include "Log.h"

namespace {

HANDLE IdleTimerEvent() {
  static HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return h;
}
HANDLE ConnectStopEvent() {
  static HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return h;
}
CCriticalSection& ConnectedLock() {
  static CCriticalSection cs;
  return cs;
}
CCriticalSection& ConnectionThreadLock() {
  static CCriticalSection cs;
  return cs;
}
HANDLE g_hConnectThread = nullptr;
int g_nConnected = 0;

bool StopRequested() { return WaitForSingleObject(ConnectStopEvent(), 0) == WAIT_OBJECT_0; }

// The network library delivers messages of up to this size.
const size_t kReceiveBuffer = 1048576;
// The longest wait in one receive call.
const DWORD kRecvWaitMs = 100;

void EndShortConnection(bool lineDown) {
  if (CHLXDlg::m_poNetwork) CHLXDlg::m_poNetwork->StopService(0, 0);
  Sleep(500);
  CHLXDlg_Dialup::HangUp();
  CHLXDlg_Dialup::SetConnected(0);
  if (lineDown) CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_LINEDOWN, nullptr, 0);
}

}  // namespace

CHLXDlg_Dialup::CHLXDlg_Dialup(CWnd* parent) : CHLXDlg(IDD_HLX_DIALUP_DIALOG, parent) {
  IdleTimerEvent();
  ConnectStopEvent();
}

CHLXDlg_Dialup::~CHLXDlg_Dialup() = default;

void CHLXDlg_Dialup::HangUp() {
  for (int i = 0; i < 3; ++i) {
    char command[] = "rasdial /disconnect";
    CHelper::ExecuteAndWait(command, INFINITE);
  }
}

void CHLXDlg_Dialup::Dial() {
  std::vector<char> command(g_ConnConfig.szDialCommand, g_ConnConfig.szDialCommand + strlen(g_ConnConfig.szDialCommand));
  command.push_back(0);
  if (command[0]) CHelper::ExecuteAndWait(command.data(), INFINITE);
}

int CHLXDlg_Dialup::IsConnected() {
  CSingleLock l(&ConnectedLock(), TRUE);
  return g_nConnected;
}

void CHLXDlg_Dialup::SetConnected(int on) {
  CSingleLock l(&ConnectedLock(), TRUE);
  g_nConnected = on;
}

LRESULT CHLXDlg_Dialup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    // The dialog stays open; a permanent line is hung up.
    if (g_ConnConfig.nDialupMode == 0) HangUp();
    return 0;
  }
  return CHLXDlg::WindowProc(message, wParam, lParam);
}

void CHLXDlg_Dialup::OnTermInService() {
  HlxLog().WriteDebugLog("TERM_INSERVICE.\n");
  if (g_ConnConfig.nDialupMode == 0) CHLXDlg::OnTermInService();
}

void CHLXDlg_Dialup::OnTermOffline() {
  HlxLog().WriteDebugLog("TERM_OFFLINE.\n");
  if (g_ConnConfig.nDialupMode == 0) {
    CHLXDlg::OnTermOffline();
    return;
  }
  CGlobal::SetTermMode(4);
  IPCSendMsg(g_hVarnelWnd, CNTR_LINEUP, nullptr, 0);
  IPCSendMsg(g_hVarnelWnd, CNTR_GOOUTOFSERVICE, nullptr, 0);
  IPCSendMsg(g_hVarnelWnd, CNTR_GOINSERVICE, nullptr, 0);
}

void CHLXDlg_Dialup::OnTermEnterZeroState() {
  HlxLog().WriteDebugLog("TERM_ENTERZEROSTATE.\n");
  if (g_ConnConfig.nDialupMode == 0) {
    CHLXDlg::OnTermEnterZeroState();
    return;
  }
  if (IsConnected() == 1)
    StartIdleTimer();
  else
    StopConnection();
}

void CHLXDlg_Dialup::OnTermExitZeroState() {
  HlxLog().WriteDebugLog("TERM_EXITZEROSTATE.\n");
  if (g_ConnConfig.nDialupMode == 0) {
    CHLXDlg::OnTermExitZeroState();
    return;
  }
  if (m_hIdleTimerThread) {
    SetEvent(IdleTimerEvent());
    // The timer thread only waits on its event: it ends at once. One that does
    // not is left to end by itself rather than killed holding a lock.
    if (WaitForSingleObject(m_hIdleTimerThread, 30000) != WAIT_OBJECT_0) SetConnected(0);
    ResetEvent(IdleTimerEvent());
    CloseHandle(m_hIdleTimerThread);
    m_hIdleTimerThread = nullptr;
  }
  if (IsConnected() == 1)
    IPCSendMsg(g_hVarnelWnd, CNTR_GOINSERVICE, nullptr, 0);
  else
    StartConnection();
}

void CHLXDlg_Dialup::StartIdleTimer() {
  if (m_hIdleTimerThread) {
    // A timer of an earlier zero state: it is replaced.
    SetEvent(IdleTimerEvent());
    WaitForSingleObject(m_hIdleTimerThread, 30000);
    ResetEvent(IdleTimerEvent());
    CloseHandle(m_hIdleTimerThread);
  }
  m_hIdleTimerThread = CreateThread(nullptr, 0, &CHLXDlg_Dialup::IdleTimerThread, nullptr, 0, nullptr);
}

DWORD WINAPI CHLXDlg_Dialup::IdleTimerThread(LPVOID) {
  DWORD wait = static_cast<DWORD>(g_ConnConfig.nTimeDelayToDisconnect) * 60000;
  if (WaitForSingleObject(IdleTimerEvent(), wait) == WAIT_TIMEOUT)
    StopConnection();
  else
    ResetEvent(IdleTimerEvent());
  return 0;
}

void CHLXDlg_Dialup::StartConnection() {
  StopConnection();
  CSingleLock l(&ConnectionThreadLock(), TRUE);
  g_hConnectThread = CreateThread(nullptr, 0, &CHLXDlg_Dialup::ShortConnectThread, nullptr, 0, nullptr);
}

void CHLXDlg_Dialup::StopConnection() {
  CSingleLock l(&ConnectionThreadLock(), TRUE);
  if (!g_hConnectThread) return;
  SetEvent(ConnectStopEvent());
  // The thread stops by itself at its next poll; it is never killed, so no lock stays held.
  if (WaitForSingleObject(g_hConnectThread, 60000) != WAIT_OBJECT_0)
    HlxLog().WriteDebugLog("The connection thread did not end in time.\n");
  ResetEvent(ConnectStopEvent());
  CloseHandle(g_hConnectThread);
  g_hConnectThread = nullptr;
}

DWORD WINAPI CHLXDlg_Dialup::ShortConnectThread(LPVOID) {
  CCntrToTerm cntrToTerm;
  CTermToCntr termToCntr;
  std::vector<char> buffer(kReceiveBuffer, 0);
  ONetworkItf* net = m_poNetwork;
  if (!net) return 0;
  Dial();
  net->StartService(0, 0);
  Sleep(2000);
  if (net->GetNetworkStatus(0, 0) != 0) {
    EndShortConnection(true);
    return 0;
  }
  IPCSendMsg(g_hVarnelWnd, CNTR_LINEUP, nullptr, 0);
  if (g_TermConfig.nPowerFailureMode == 1) {
    if (g_TermConfig.nDownloadMode != 0) strcpy(g_TermConfig.szConfigId, "0000");
    termToCntr.SendPowerUp();
  }
  SetConnected(1);
  CGlobal::SetTermMode(2);
  while (net->GetNetworkStatus(0, 0) == 0) {
    if (StopRequested()) {
      HlxLog().WriteDebugLog("END SHORTCONNECTTHREAD\n");
      EndShortConnection(false);
      return 0;
    }
    int32_t length = 0;
    int got;
    const DWORD start = GetTickCount();
    {
      // Waits for the next message without the host-link lock, so the
      // handlers' sends are not held up by the wait.
      CSingleLock r(&ReceiveLock(), TRUE);
      got = net->RecvData(0, 0, 0, buffer.data(), &length, static_cast<int32_t>(kRecvWaitMs));
    }
    if (got == 0) {
      // A handler's send still under way finishes before its reply is processed.
      CSingleLock l(&HostLinkLock(), TRUE);
    }
    if (got == 1 || length <= 0) {
      // A receive that ended early (the line just closed) waits out the rest.
      const DWORD spent = GetTickCount() - start;
      if (spent < kRecvWaitMs) Sleep(kRecvWaitMs - spent);
      continue;
    }
    HlxLog().WriteDebugLog("RECEIVED NETWORK DATA\n");
    if (length > static_cast<int32_t>(buffer.size()) - 1) length = static_cast<int32_t>(buffer.size()) - 1;
    buffer[static_cast<size_t>(length)] = 0;
    // The command is identified on a copy: the check may clear its MAC trailer.
    std::vector<char> copy(buffer.begin(), buffer.begin() + length + 1);
    int id = cntrToTerm.GetCmdCode(copy.data());
    if (id == 2) {
      termToCntr.SendReady(0);
    } else {
      std::string logged = ComLogText(buffer.data());
      HlxLog().WriteComLog(logged.c_str(), 1);
      cntrToTerm.ProcMsg(buffer.data(), 0);
      if (id == 1) CGlobal::SetTermMode(3);
    }
    // Only the part this message used is cleared.
    memset(buffer.data(), 0, static_cast<size_t>(length) + 1);
  }
  HlxLog().WriteDebugLog("NETWORKLINE DOWN\n");
  EndShortConnection(true);
  return 0;
}
