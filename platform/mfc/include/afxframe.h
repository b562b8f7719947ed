// The frame window classes and the application's message loop of the MFC
// stand-in: a frame is a top-level window with a title; closing it destroys
// it, and destroying the application's main window ends the message loop.
#pragma once

#include <afxwin.h>

#define ID_APP_EXIT 0xE141
#define ID_APP_ABOUT 0xE140
#define ON_WM_CREATE()
#define ON_WM_GETMINMAXINFO()
#define ON_WM_POWERBROADCAST()
#define ON_COMMAND(id, handler)

class CFrameWnd : public CWnd {
 public:
  CFrameWnd();
  ~CFrameWnd() override;
  // Creates the frame window (top-level, hidden) with its title.
  virtual BOOL LoadFrame(LPCSTR title);
  // WM_CLOSE: OnClose; WM_COMMAND: OnCommand; the rest as CWnd.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // Destroys the window; for the application's main window the message
  // loop then ends with exit code 0.
  afx_msg virtual void OnClose();
  // ID_APP_EXIT closes the frame; other commands are not handled (FALSE).
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL DestroyFrame();
};

class CMDIFrameWnd : public CFrameWnd {};

// Runs the thread's message loop until WM_QUIT and returns its exit code;
// the main window's PreTranslateMessage sees each message first.
int AfxRunMessageLoop();
