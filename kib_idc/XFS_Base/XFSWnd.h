// The hidden helper window that receives the XFS manager's messages, and its
// thread.
#pragma once

#include <windows.h>

#include "XThread.h"

class XFSBase;

class XFSWnd : public XThread {
 public:
  XFSWnd();
  ~XFSWnd() override;

  int CreateHelperWindow();
  // Ends the window and its thread (the window is destroyed on its own thread).
  void DestroyHelperWindow();
  HWND GetWnd() const { return m_hHelperWnd; }
  void SetOwner(XFSBase* owner) { m_pOwner = owner; }
  DWORD WaitReady(DWORD ms) { return WaitForSingleObject(m_hReadyEvent, ms); }
  LRESULT OnMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK HelperWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

 protected:
  int Svc() override;

 private:
  HWND m_hHelperWnd = nullptr;
  HANDLE m_hReadyEvent = nullptr;
  XFSBase* m_pOwner = nullptr;
};
