// Frame windows and the application's message loop.
#include <afxframe.h>

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::LoadFrame(LPCSTR title) { return CreateBound(title, WS_OVERLAPPEDWINDOW); }

LRESULT CFrameWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      return Default();
    default:
      return CWnd::WindowProc(msg, wParam, lParam);
  }
}

void CFrameWnd::OnClose() { DestroyFrame(); }

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM) {
  // The low word of wParam is the command id, and the high word is the notification code.
  if ((wParam & 0xFFFF) == ID_APP_EXIT) {
    OnClose();
    return TRUE;
  }
  return FALSE;
}

BOOL CFrameWnd::DestroyFrame() {
  const bool main = AfxGetMainWnd() == this;
  const BOOL destroyed = CWnd::DestroyWindow();
  if (main) {
    // Clearing m_pMainWnd stops the message loop from handing messages to the destroyed frame's
    // PreTranslateMessage; the quit message with code 0 then ends AfxRunMessageLoop.
    if (CWinApp* app = AfxGetApp()) app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  return destroyed;
}

int AfxRunMessageLoop() {
  MSG msg{};
  // GetMessageA returns 0 on WM_QUIT, whose wParam is the exit code; it is also stored for the
  // application's ExitInstance.
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    CWnd* main = AfxGetMainWnd();
    if (main && main->PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (CWinApp* app = AfxGetApp()) app->m_iQuitCode = static_cast<int>(msg.wParam);
  return static_cast<int>(msg.wParam);
}
