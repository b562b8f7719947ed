// Windows, the modal dialog, threads and the application of the MFC stand-in.
#include <afxwin.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const char kBoundClass[] = "AfxBoundWnd";
CWinApp* g_pApp = nullptr;

}  // namespace

// ---- CWnd -------------------------------------------------------------------

CWnd::CWnd() : m_hWnd(nullptr), m_bTemporary(false), m_current{} {}

// Only windows the object owns are destroyed. Its user data is cleared first, so messages sent
// during destruction go to DefWindowProcA instead of into an object being torn down.
CWnd::~CWnd() {
  if (m_hWnd && !m_bTemporary) {
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    ::DestroyWindow(m_hWnd);
  }
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  // A bound window of this program is its own object.
  if (IsWindow(hwnd)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId()) {
      auto* bound = reinterpret_cast<CWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
      if (bound) return bound;
    }
  }
  // Temporaries are per thread and live until the thread ends, so one handle maps to one object on
  // that thread. Being marked temporary, their destructor never destroys the window.
  thread_local std::map<HWND, std::unique_ptr<CWnd>> temporaries;
  auto& slot = temporaries[hwnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hwnd;
    slot->m_bTemporary = true;
  }
  return slot.get();
}

BOOL CWnd::ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
void CWnd::SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
int CWnd::GetWindowText(LPSTR text, int maxCount) const { return ::GetWindowTextA(m_hWnd, text, maxCount); }

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // The handle is cleared and unbound before ::DestroyWindow, so destruction messages skip this
  // object's handlers and the destructor will not destroy it again.
  HWND h = m_hWnd;
  m_hWnd = nullptr;
  SetWindowLongPtrA(h, GWLP_USERDATA, 0);
  return ::DestroyWindow(h);
}

LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::SendMessageA(m_hWnd, msg, wParam, lParam); }
BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::PostMessageA(m_hWnd, msg, wParam, lParam); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapseMs, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }

// Uses the message stored by BoundWndProc, so it is meaningful only inside a handler called from
// there.
LRESULT CWnd::Default() {
  return DefWindowProcA(m_current.hwnd, m_current.message, m_current.wParam, m_current.lParam);
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA:
      // For WM_COPYDATA, wParam carries the sender's window handle.
      return OnCopyData(FromHandle(reinterpret_cast<HWND>(wParam)), reinterpret_cast<COPYDATASTRUCT*>(lParam));
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      return 0;
    default:
      return Default();
  }
}

LRESULT CALLBACK CWnd::BoundWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // CreateWindowExA passes the object as the create parameter; from WM_CREATE on, the window is
  // bound to it. Earlier messages find no user data and go to DefWindowProcA.
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* self = static_cast<CWnd*>(cs->lpCreateParams);
    self->m_hWnd = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return 0;
  }
  auto* self = reinterpret_cast<CWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
  // Saving and restoring around the call keeps Default correct when a handler's SendMessage
  // re-enters this procedure for the same window.
  const MSG saved = self->m_current;
  self->m_current = MSG{hwnd, msg, wParam, lParam, 0, {0, 0}};
  LRESULT result = self->WindowProc(msg, wParam, lParam);
  self->m_current = saved;
  return result;
}

BOOL CWnd::CreateBound(LPCSTR title, DWORD style) {
  // The local static runs the lambda once, so the class is registered on first creation only.
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.lpszClassName = kBoundClass;
    wc.lpfnWndProc = &CWnd::BoundWndProc;
    RegisterClassA(&wc);
    return true;
  }();
  (void)registered;
  // No parent and zero size; the object is passed as the create parameter that WM_CREATE binds.
  HWND h = CreateWindowExA(0, kBoundClass, title, style, 0, 0, 0, 0, nullptr, nullptr, nullptr, this);
  return h != nullptr;
}

// ---- CDialog ----------------------------------------------------------------

CDialog::CDialog(UINT templateId, CWnd*) : m_nIDTemplate(templateId), m_bEnded(false), m_iResult(-1) {}
CDialog::~CDialog() = default;

BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
  m_iResult = result;
  m_bEnded = true;
  // The WM_NULL post wakes GetMessageA in DoModal so the loop sees m_bEnded; otherwise the dialog
  // would wait for the next unrelated message.
  if (m_hWnd) ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

INT_PTR CDialog::DoModal() {
  m_bEnded = false;
  m_iResult = -1;
  // Creation failure returns -1 before OnInitDialog, which runs only once the window exists.
  if (!CreateBound("", WS_POPUP)) return -1;
  OnInitDialog();
  MSG msg{};
  while (!m_bEnded) {
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      // A quit message ends the dialog and is left for the caller's loop.
      if (CWinApp* app = AfxGetApp()) app->m_iQuitCode = static_cast<int>(msg.wParam);
      // Posting the quit again lets the caller's AfxRunMessageLoop also end with the same code.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // Unlike the application loop, the dialog's own PreTranslateMessage filters here.
    if (!PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The window is destroyed on every exit from the loop, so DoModal can be called again.
  CWnd::DestroyWindow();
  return m_iResult;
}

// ---- threads and the application ----------------------------------------------

CWinThread::CWinThread()
    : m_hThread(nullptr), m_nThreadID(0), m_bAutoDelete(TRUE), m_pMainWnd(nullptr), m_iQuitCode(0) {}
CWinThread::~CWinThread() {
  if (m_hThread) CloseHandle(m_hThread);
}
BOOL CWinThread::InitInstance() { return FALSE; }
int CWinThread::ExitInstance() { return m_iQuitCode; }

CWinApp::CWinApp(LPCSTR appName) : m_strAppName(appName ? appName : "") { g_pApp = this; }
CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}
BOOL CWinApp::InitInstance() { return FALSE; }
int CWinApp::ExitInstance() { return m_iQuitCode; }

CWinApp* AfxGetApp() { return g_pApp; }
CWnd* AfxGetMainWnd() { return g_pApp ? g_pApp->m_pMainWnd : nullptr; }

namespace {
struct tThreadStart {
  AFX_THREADPROC proc;
  LPVOID param;
};

DWORD WINAPI ThreadEntry(LPVOID arg) {
  // The unique_ptr frees the start block once proc returns.
  std::unique_ptr<tThreadStart> start(static_cast<tThreadStart*>(arg));
  UINT rc = start->proc(start->param);
  return rc;
}
}  // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                           LPSECURITY_ATTRIBUTES sa) {
  // The thread objects are kept for the process and released at its end.
  static std::vector<std::unique_ptr<CWinThread>> s_threads;
  static std::mutex s_lock;
  auto* thread = new CWinThread();
  {
    std::lock_guard<std::mutex> lock(s_lock);
    s_threads.emplace_back(thread);
  }
  auto* start = new tThreadStart{proc, param};
  DWORD id = 0;
  // The thread is always created suspended, so its id and priority are set before proc runs. It is
  // resumed afterwards unless the caller asked for it suspended.
  thread->m_hThread = CreateThread(sa, stackSize, ThreadEntry, start, createFlags | CREATE_SUSPENDED, &id);
  if (!thread->m_hThread) {
    delete start;
    return nullptr;
  }
  thread->m_nThreadID = id;
  SetThreadPriority(thread->m_hThread, priority);
  if (!(createFlags & CREATE_SUSPENDED)) ResumeThread(thread->m_hThread);
  return thread;
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  // The caption is the application name, or empty without an application.
  const char* caption = g_pApp && !g_pApp->m_strAppName.empty() ? g_pApp->m_strAppName.c_str() : "";
  return MessageBoxA(nullptr, text, caption, type);
}

BOOL AfxEnableControlContainer() { return TRUE; }

// Whatever InitInstance returns, the exit code is ExitInstance's, by default the quit code the
// last message loop stored.
int AfxWinMain(int, char**) {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  if (!app->InitInstance()) return app->ExitInstance();
  // Programs here run their work in InitInstance; a thread loop is not needed.
  return app->ExitInstance();
}
