/*
 * Runs a hidden window on its own thread so the XFS manager has a window to post completions and
 * events to. Messages above WM_USER go to the owner's WindowProc, and when there is no owner, XFS
 * result records carried in lParam are freed here instead. Svc creates the window, stores this in
 * GWLP_USERDATA and then signals the ready event that WaitReady waits on. DestroyHelperWindow ends
 * the message loop with WM_DESTROY, and Svc then drains the queue and destroys the window.
 */
#include "XFS_Base/XFSWnd.h"

#include "XFS_Base/XFSBase.h"

// Auto-reset event that starts unsignalled; Svc sets it once, whether window creation succeeds or
// fails.
XFSWnd::XFSWnd() : XThread(0) { m_hReadyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr); }

XFSWnd::~XFSWnd() {
  DestroyHelperWindow();
  if (m_hReadyEvent != nullptr) CloseHandle(m_hReadyEvent);
}

int XFSWnd::CreateHelperWindow() {
  stringx name;
  // The tick count suffix gives each instance its own window class name, so it does not reuse
  // another instance's class.
  name.Format("XFSWnd Helper Window_%d", static_cast<int>(GetTickCount()));
  WNDCLASSA wc = {};
  wc.style = 0;
  wc.lpfnWndProc = &XFSWnd::HelperWndProc;
  wc.hInstance = nullptr;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(6));
  wc.lpszClassName = name.c_str();
  RegisterClassA(&wc);
  m_hHelperWnd = CreateWindowExA(0, name.c_str(), name.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr, nullptr,
                                 nullptr, nullptr);
  // -1 when no window could be created; Svc reports this as its own failure.
  return m_hHelperWnd == nullptr ? -1 : 0;
}

void XFSWnd::DestroyHelperWindow() {
  HWND wnd = m_hHelperWnd;
  if (wnd == nullptr) return;
  // SendMessageA runs the procedure on the window's thread, so the quit message lands in that
  // thread's queue and ends its GetMessageA loop.
  SendMessageA(wnd, WM_DESTROY, 0, 0);
  Stop(5000);
  m_hHelperWnd = nullptr;
}

LRESULT XFSWnd::OnMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return m_pOwner != nullptr ? m_pOwner->WindowProc(hWnd, uMsg, wParam, lParam) : 0;
}

LRESULT CALLBACK XFSWnd::HelperWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Null before Svc stores the pointer and after Svc clears it, so both cases take the freeing
  // branch.
  auto* self = reinterpret_cast<XFSWnd*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
  if (uMsg > WM_USER) {
    if (self != nullptr && self->m_pOwner != nullptr) {
      self->OnMessage(hWnd, uMsg, wParam, lParam);
    } else if (uMsg >= WFS_OPEN_COMPLETE && uMsg <= WFS_SYSTEM_EVENT && lParam != 0 &&
               (uMsg <= WFS_EXECUTE_COMPLETE || uMsg >= WFS_EXECUTE_EVENT)) {
      // No owner: the result record is still released.
      WFSFreeResult(reinterpret_cast<LPWFSRESULT>(lParam));
    }
  }
  if (uMsg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

int XFSWnd::Svc() {
  if (CreateHelperWindow() == -1) {
    SetEvent(m_hReadyEvent);
    return -1;
  }
  // Stored before the ready event is set, so messages that arrive after WaitReady returns reach
  // the owner.
  SetWindowLongPtrA(m_hHelperWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(m_hHelperWnd, SW_HIDE);
  SetEvent(m_hReadyEvent);
  MSG msg;
  HWND wnd = m_hHelperWnd;
  for (;;) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // 0 means WM_QUIT and -1 means an error; both end the loop.
    if (got == 0 || got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Results still queued for the window are released with it.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message >= WFS_OPEN_COMPLETE && msg.message <= WFS_SYSTEM_EVENT && msg.lParam != 0 &&
        (msg.message <= WFS_EXECUTE_COMPLETE || msg.message >= WFS_EXECUTE_EVENT))
      WFSFreeResult(reinterpret_cast<LPWFSRESULT>(msg.lParam));
  }
  // Cleared first, so any message sent during DestroyWindow finds no owner and its result is
  // freed.
  SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
  DestroyWindow(wnd);
  return 0;
}
