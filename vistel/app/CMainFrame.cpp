// The main frame and its command receipt.
#include "app/CMainFrame.h"

#include "app/CAtmcApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "player/CScreenCoordinator.h"

// Receives presenter commands by WM_COPYDATA from the "ovarnel" window, or by WM_SCREEN_COMMAND,
// and passes each one through bGateAndQueue to the screen coordinator. The gate holds back
// commands until the first screen has loaded. vPrepareScreenCommand clears the player's pending
// work and posts an idle-timeout command ahead of any screen change; it reaches the queue through
// this frame's own WM_COPYDATA path. The exit request tells the monitor window, restores the
// taskbar setting and posts ID_APP_EXIT. Full-screen placement and the taskbar state are computed
// from the configured screen sizes.
CMainFrame::CMainFrame()
    : m_bRear(true), m_bFullScreen(false), m_rcFullScreen{0, 0, 0, 0}, m_bTaskbarHidden(false) {}

std::string CMainFrame::sWindowTitle(bool cmdMode, bool rear) {
  // For example, cmdMode true and rear false give "Vistel - CMDFront".
  return std::string("Vistel - ") + (cmdMode ? "CMD" : "") + (rear ? "Rear" : "Front");
}

BOOL CMainFrame::LoadFrame(LPCSTR title) { return CMDIFrameWnd::LoadFrame(title); }

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SCREEN_COMMAND:
      return OnScreenCommand(wParam, lParam);
    case WM_POWERBROADCAST_:
      return OnPowerBroadcast(wParam, lParam);
    default:
      return CMDIFrameWnd::WindowProc(msg, wParam, lParam);
  }
}

BOOL CMainFrame::OnCopyData(CWnd* sender, COPYDATASTRUCT* data) {
  return bHandleCopyData(sender ? sender->GetSafeHwnd() : nullptr, data);
}

BOOL CMainFrame::bHandleCopyData(HWND sender, const COPYDATASTRUCT* data) {
  // A message with a nonzero byte count but no data pointer is refused before any code is read.
  if (!data || (data->cbData && !data->lpData)) return FALSE;
  const int code = static_cast<int>(data->dwData);
  if (code != COPYDATA_SCREEN_COMMAND && code != COPYDATA_QUEUED_SCREEN_COMMAND && code != COPYDATA_EXIT)
    return static_cast<BOOL>(Default());
  // Commands come from the terminal's own main application, queued commands
  // from this frame itself; anything else is refused.
  const HWND allowed = code == COPYDATA_QUEUED_SCREEN_COMMAND ? m_hWnd : FindWindowA(nullptr, kMainAppWindow);
  // A null sender is always refused; this also covers the case where no "ovarnel" window exists,
  // because allowed is then null as well.
  if (!sender || sender != allowed) {
    vLogMessage("WM_COPYDATA %d FROM AN UNKNOWN SENDER REFUSED.", code);
    return FALSE;
  }
  tScreenCommand command;
  switch (code) {
    case COPYDATA_SCREEN_COMMAND:
      command.vFromBytes(data->lpData, data->cbData);
      // A command whose text is exactly "c" is prepared here and then prepared again inside
      // bGateAndQueue. The result of the gate is not passed on, so TRUE is returned even when the
      // command is dropped.
      if (command.acText[0] == u'c' && command.acText[1] == 0) vPrepareScreenCommand(command);
      bGateAndQueue(command);
      return TRUE;
    case COPYDATA_QUEUED_SCREEN_COMMAND:
      command.vFromBytes(data->lpData, data->cbData);
      // This branch is reached by the idle command that vPrepareScreenCommand sends to this same
      // window. It skips the gate so that it can enter the queue while a gated command is still
      // being handled.
      CScreenCoordinator::oGetInstance()->vAddCommand(&command);
      return TRUE;
    default: {
      HWND monitor = FindWindowA(nullptr, kMonitorWindow);
      if (monitor) {
        COPYDATASTRUCT exit{static_cast<ULONG_PTR>(COPYDATA_EXIT), 0, nullptr};
        DWORD_PTR result = 0;
        SendMessageTimeoutA(monitor, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&exit),
                            SMTO_NORMAL, 2000, &result);
      }
      // Setting 2 makes vShowTaskbar follow its argument, so the call below records the taskbar as
      // shown.
      CConfiguration::oGetInstance()->m_nDisableTaskbar = 2;
      vShowTaskbar(true);
      vLogMessage("EXIT REQUESTED: THIS DISPLAY PROGRAM INSTANCE ENDS.");
      // The exit is posted rather than sent, so this handler returns TRUE to the sender before the
      // frame closes.
      PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
      return TRUE;
    }
  }
}

bool CMainFrame::bGateAndQueue(tScreenCommand& command) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  // A command whose text is exactly "c" bypasses both checks on the first screen.
  const bool bypass = command.acText[0] == u'c' && command.acText[1] == 0;
  if (!bypass) {
    // State 0 means the first screen has not loaded, so the command is dropped. State 1 means it
    // has loaded: the first command moves the state to 2 and then waits for the page-load event,
    // at most m_iWaitLoadInitialScreenTime ms. State 2 passes without a wait, so only one command
    // ever waits.
    if (conf->m_nInitialScreenState == 0) {
      vLogMessage("COMMAND %d DROPPED: THE FIRST SCREEN IS NOT LOADED YET.", command.iCommand);
      return false;
    }
    if (conf->m_nInitialScreenState == 1) {
      conf->m_nInitialScreenState = 2;
      if (conf->m_hHtmlLoadlCompleted) {
        vWriteDebugLog("WaitForSingleObject first screen CONF.m_hHtmlLoadlCompleted. m_iWaitLoadInitialScreenTime \n");
        if (WaitForSingleObject(conf->m_hHtmlLoadlCompleted, static_cast<DWORD>(conf->m_iWaitLoadInitialScreenTime)) ==
            WAIT_TIMEOUT)
          vWriteDebugLog("Wait for first screen html load complete event time out.\n");
        else
          vWriteDebugLog("Wait for first screen m_hHtmlProcesslCompleted html Return \n");
      }
    }
  }
  vPrepareScreenCommand(command);
  CScreenCoordinator::oGetInstance()->vAddCommand(&command);
  return true;
}

void CMainFrame::vPrepareScreenCommand(const tScreenCommand& command) {
  // Only the set-screen-number and set-screen-name commands and command -1 get this preparation;
  // any other command returns at once.
  if (command.iCommand != SCREENCMD_SETSCREENNUMBER && command.iCommand != SCREENCMD_SETSCREENNAME &&
      command.iCommand != -1)
    return;
  CScreenPlayer* player = CScreenPlayer::oGetInstance();
  player->vClearPending();
  Sleep(1);
  player->vClearPending();
  Sleep(1);
  CScreenCoordinator* coordinator = CScreenCoordinator::oGetInstance();
  coordinator->vClearDelaySetting();
  Sleep(1);
  // SendMessageA is synchronous. The idle command goes through bHandleCopyData's queued branch,
  // with this window as its sender, so it is added to the coordinator before the screen command
  // that triggered it.
  if (!coordinator->m_bDisabled) {
    tScreenCommand idle;
    idle.vFromBytes(nullptr, 0);
    idle.iCommand = SCREENCMD_IDLETIMEOUT;
    idle.iParam = 1;
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(COPYDATA_QUEUED_SCREEN_COMMAND), sizeof(idle), &idle};
    ::SendMessageA(m_hWnd, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&cds));
    Sleep(1);
  }
  vLogMessage("Call vClearDelaySetting and set screen.");
}

LRESULT CMainFrame::OnScreenCommand(WPARAM wParam, LPARAM lParam) {
  // The record must have exactly the size of tScreenCommand and a non-null address; otherwise 1 is
  // returned, the same as for a dropped command.
  if (wParam != sizeof(tScreenCommand) || !lParam) return 1;
  tScreenCommand command;
  command.vFromBytes(reinterpret_cast<const void*>(lParam), sizeof(command));
  if (command.acText[0] == u'c' && command.acText[1] == 0) vPrepareScreenCommand(command);
  return bGateAndQueue(command) ? 0 : 1;
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM event, LPARAM) {
  // A query to suspend is answered with the deny value, and every other power event with TRUE.
  return event == PBT_APMQUERYSUSPEND_ ? BROADCAST_QUERY_DENY_ : TRUE;
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id != kFirstScreenTimer) {
    CMDIFrameWnd::OnTimer(id);
    return;
  }
  // The timer is killed before the command is sent, so it fires only once for each
  // vStartFirstScreenTimer call (500 ms).
  KillTimer(kFirstScreenTimer);
  tScreenCommand first;
  first.vFromBytes(nullptr, 0);
  first.iCommand = SCREENCMD_LOADFIRSTSCREEN;
  CScreenCoordinator::oGetInstance()->vForwardToFrame(first);
}

void CMainFrame::vStartFirstScreenTimer() { SetTimer(kFirstScreenTimer, 500, nullptr); }

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The command identifier is the low word of wParam.
  switch (wParam & 0xFFFF) {
    case ID_VIEW_FULLSCREEN:
      vShowFullScreen();
      return TRUE;
    case ID_VIEW_TOPMOST:
      CScreenCoordinator::oGetInstance()->vToggleTopMost();
      return TRUE;
    default:
      return CMDIFrameWnd::OnCommand(wParam, lParam);
  }
}

void CMainFrame::OnClose() {
  if (m_bTaskbarHidden) vShowTaskbar(true);
  CMDIFrameWnd::OnClose();
}

BOOL CMainFrame::DestroyFrame() {
  // Only this instance ends; the other display program instance runs on.
  vShowTaskbar(true);
  return CMDIFrameWnd::DestroyFrame();
}

void CMainFrame::vShowTaskbar(bool show) {
  const int setting = CConfiguration::oGetInstance()->m_nDisableTaskbar;
  // Setting 0 means visible, setting 2 follows show, and any other value means hidden: with
  // setting 1, show true still gives hidden. When no "Shell_TrayWnd" exists, m_bTaskbarHidden
  // keeps its old value.
  const bool visible = setting == 0 ? true : setting == 2 ? show : false;
  if (!FindWindowA("Shell_TrayWnd", nullptr)) return;
  m_bTaskbarHidden = !visible;
}

SIZE CMainFrame::GetScreenSize() const { return CConfiguration::oGetInstance()->GetScreenSize(); }
SIZE CMainFrame::GetScreenDataSize() const { return CConfiguration::oGetInstance()->GetScreenDataSize(); }

bool CMainFrame::vShowFullScreen() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  // Each call toggles m_bFullScreen. The placement rectangle below is recomputed in both
  // directions, and true is returned on every path.
  if (m_bFullScreen) {
    m_bFullScreen = false;
  } else {
    // The displays are the configured areas; there is no monitor to ask here.
    vShowTaskbar(false);
    const SIZE size = GetScreenSize();
    m_rcFullScreen = RECT{-2, -2, size.cx + 2, size.cy + 2};
    m_bFullScreen = true;
    m_placement.showCmd = SW_SHOWNORMAL;
  }
  RECT& r = m_placement.rcNormalPosition;
  if (!conf->m_bDoubleScreen) {
    // The rectangle reaches 2 pixels past each edge: a single 1024x768 screen gives
    // {-2,-2,1026,770}.
    r = RECT{-2, -2, conf->m_nMainScreenWidth + 2, conf->m_nMainScreenHeight + 2};
  } else if (conf->m_nSubOffsetX > 0 || conf->m_nSubOffsetY > 0) {
    // A positive sub-screen offset puts the rectangle at that offset. The next branch puts it just
    // right of the main screen when m_nDoubleScreenSubWidth is set, and the last one uses a
    // rectangle inset by 2 that starts 2 pixels right of the main screen.
    r = RECT{conf->m_nSubOffsetX - 2, conf->m_nSubOffsetY - 2, conf->m_nSubOffsetX + conf->m_nSubScreenWidth + 2,
             conf->m_nSubOffsetY + conf->m_nSubScreenHeight + 2};
  } else if (conf->m_nDoubleScreenSubWidth > 0) {
    r = RECT{conf->m_nMainScreenWidth - 2, -2, conf->m_nMainScreenWidth + conf->m_nSubScreenWidth + 2,
             conf->m_nSubScreenHeight + 2};
  } else {
    r = RECT{conf->m_nMainScreenWidth + 2, 2, conf->m_nMainScreenWidth + conf->m_nSubScreenWidth + 6,
             conf->m_nSubScreenHeight + 6};
  }
  ShowWindow(SW_SHOWNORMAL);
  return true;
}

int CMainFrame::iParseZOrder(const std::string& text) {
  // The text is trimmed and then matched exactly: "TOP" gives 0, "TOPMOST" -1 and "BOTTOM" 1; any
  // other text gives -2.
  const std::string t = sTrim(text);
  if (t == "TOP") return 0;
  if (t == "TOPMOST") return -1;
  if (t == "BOTTOM") return 1;
  return -2;
}

UINT CMainFrame::uParseSetWindowPosFlags(const std::string& text) {
  struct tFlag {
    const char* name;
    UINT value;
  };
  static const tFlag flags[] = {{"DRAWFRAME", 0x20},     {"FRAMECHANGED", 0x20},  {"HIDEWINDOW", 0x80},
                                {"NOACTIVATE", 0x10},    {"NOCOPYBITS", 0x100},   {"NOMOVE", 0x2},
                                {"NOOWNERZORDER", 0x200}, {"NOREPOSITION", 0x200}, {"NOSIZE", 0x1},
                                {"NOZORDER", 0x4},       {"SHOWWINDOW", 0x40}};
  UINT result = 0;
  // The parts between "|" are trimmed and their values ORed together, and unknown names add
  // nothing: "NOSIZE | NOMOVE" gives 0x3.
  for (const XStringToolsW& wide : XStringToolsW(sAnsiToWide(text)).Split(u"|")) {
    const std::string part = sTrim(sWideToAnsi(wide));
    for (const tFlag& f : flags)
      if (part == f.name) result |= f.value;
  }
  // An empty or wholly unknown list gives 0x40, which vMoveDisplayWindow treats as the show flag.
  return result ? result : 0x40;
}
