// The MFC classes the programs use: the application, windows, the modal
// dialog with its message loop, and worker threads, over the win32 stand-in.
// A dialog is a top-level window; its template id only names it.
// Message maps: WM_COPYDATA, WM_TIMER and WM_HOTKEY reach the virtual
// handlers below, so the message-map macros expand to nothing.
#pragma once

#include <windows.h>

#include <string>

#define afx_msg
#define DECLARE_MESSAGE_MAP()
#define BEGIN_MESSAGE_MAP(theClass, baseClass)
#define END_MESSAGE_MAP()
#define ON_WM_COPYDATA()
#define ON_WM_TIMER()
#define ON_WM_CLOSE()
#define ON_WM_DESTROY()
#define ON_MESSAGE(message, handler)
#define DECLARE_DYNAMIC(theClass)
#define IMPLEMENT_DYNAMIC(theClass, baseClass)

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // A temporary object for a window of any program (valid for the call only;
  // the same object for the same handle on one thread).
  static CWnd* FromHandle(HWND hwnd);
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  BOOL ShowWindow(int cmd);
  void SetWindowText(LPCSTR text);
  int GetWindowText(LPSTR text, int maxCount) const;
  BOOL DestroyWindow();
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);

  // Message handling. WindowProc calls the handlers below, then Default.
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  afx_msg virtual BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
  afx_msg virtual void OnTimer(UINT_PTR id);
  LRESULT Default();

  HWND m_hWnd;

 protected:
  // Creates the window (top-level, hidden) and binds it to this object.
  BOOL CreateBound(LPCSTR title, DWORD style);
  static LRESULT CALLBACK BoundWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  bool m_bTemporary;
  MSG m_current;
};

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;
  // Creates the dialog window, runs OnInitDialog and the message loop until
  // EndDialog or a quit message (which is posted again for the caller).
  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result);
  UINT m_nIDTemplate;

 private:
  bool m_bEnded;
  int m_iResult;
};

typedef UINT(__cdecl* AFX_THREADPROC)(LPVOID);

class CWinThread {
 public:
  CWinThread();
  virtual ~CWinThread();
  HANDLE m_hThread;
  DWORD m_nThreadID;
  BOOL m_bAutoDelete;
  CWnd* m_pMainWnd;
  virtual BOOL InitInstance();
  virtual int ExitInstance();

  // Set by the application's run: the exit code of the last quit message.
  int m_iQuitCode;
};

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCSTR appName = nullptr);
  ~CWinApp() override;
  std::string m_strAppName;
  BOOL InitInstance() override;
  int ExitInstance() override;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Starts a worker thread running proc(param); the object deletes itself
// when the thread ends (m_bAutoDelete).
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, LPSECURITY_ATTRIBUTES sa = nullptr);
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
BOOL AfxEnableControlContainer();
// The framework's start: the application's InitInstance; when it returns
// FALSE, ExitInstance, whose result is the program's exit code. Programs call
// it from main.
int AfxWinMain(int argc, char** argv);
