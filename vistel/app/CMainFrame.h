// The display program's main frame: it is the window the main application
// finds by title, receives the presenter commands and hands them to the
// screen coordinator, and ends this instance on the exit request.
#pragma once

#include <afxframe.h>

#include <string>

#include "player/tScreenCommand.h"

constexpr UINT WM_SCREEN_COMMAND = WM_USER + 100;
constexpr UINT WM_POWERBROADCAST_ = 0x0218;
constexpr UINT PBT_APMQUERYSUSPEND_ = 0;
constexpr LRESULT BROADCAST_QUERY_DENY_ = 0x424D5144;
constexpr UINT_PTR kFirstScreenTimer = 4400;
constexpr UINT ID_VIEW_FULLSCREEN = 32771;
constexpr UINT ID_VIEW_TOPMOST = 32779;
// The monitor, told of the exit.
constexpr char kMonitorWindow[] = "KIB Vigilor";

struct tPlacement {
  RECT rcNormalPosition{0, 0, 0, 0};
  int showCmd = 0;
};

class CMainFrame : public CMDIFrameWnd {
 public:
  CMainFrame();
  // The title "Vistel - " and the document title of this kind.
  static std::string sWindowTitle(bool cmdMode, bool rear);

  BOOL LoadFrame(LPCSTR title) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data) override;
  afx_msg void OnTimer(UINT_PTR id) override;
  afx_msg void OnClose() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL DestroyFrame() override;

  // The handling of WM_COPYDATA from the window sender.
  BOOL bHandleCopyData(HWND sender, const COPYDATASTRUCT* data);
  // WM_SCREEN_COMMAND: 0 when handed on, 1 when dropped or refused.
  LRESULT OnScreenCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnPowerBroadcast(WPARAM event, LPARAM data);
  void vPrepareScreenCommand(const tScreenCommand& command);
  bool vShowFullScreen();
  void vShowTaskbar(bool show);
  void vStartFirstScreenTimer();
  SIZE GetScreenSize() const;
  SIZE GetScreenDataSize() const;
  static int iParseZOrder(const std::string& text);
  static UINT uParseSetWindowPosFlags(const std::string& text);

  bool m_bRear;
  bool m_bFullScreen;
  RECT m_rcFullScreen;
  tPlacement m_placement;
  bool m_bTaskbarHidden;

 private:
  // Steps 2 to 4 of a presenter command: true when handed on.
  bool bGateAndQueue(tScreenCommand& command);
};
