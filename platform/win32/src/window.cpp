// Window classes, the window table and the calls that address a window.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/path.h"
#include "window_internal.h"
#include "win32/clock.h"
#include "win32/thread.h"

namespace platform::win {
namespace {

// Cached process id, where 0 means not yet read. A fork child clears it so that SelfPid calls
// getpid again.
std::atomic<pid_t> g_pid{0};

// The process's windows and classes, all guarded by lock; windows is keyed by the index part of
// each handle.
struct Tables {
  std::mutex lock;
  std::map<uint32_t, std::shared_ptr<Window>> windows;
  std::map<std::string, WNDCLASSA> classes;  // key: lower-case name
  // Maps the same lower-case key to the spelling the class was registered with, which created
  // windows report as their class.
  std::map<std::string, std::string> classNames;
  // Index for the next created window; it only grows, so each creation takes a new one.
  uint32_t nextIndex = 1;
};
// Never destroyed: thread exits at process end still use it.
Tables& T() {
  static Tables* t = new Tables;
  return *t;
}

std::string Lower(const char* s) { return LowerCase(s ? s : ""); }

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Classes every program may create without registering them.
bool PredefinedClass(const std::string& lower) {
  // Compared in lower case, so "Button" and "BUTTON" both qualify.
  static const char* const kNames[] = {"static", "button", "edit", "#32770", "message"};
  for (const char* n : kNames)
    if (lower == n) return true;
  return false;
}

// Returns null, with ERROR_INVALID_WINDOW_HANDLE set, for any handle not in this process's table,
// remote handles included.
std::shared_ptr<Window> OwnWindow(HWND hwnd) {
  auto w = FindLocal(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

}  // namespace

pid_t SelfPid() {
  pid_t p = g_pid.load(std::memory_order_relaxed);
  if (p == 0) {
    static std::once_flag once;
    // The fork handler is registered once. In the child it clears the cache, so the child's first
    // call stores its own id rather than the parent's.
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, [] { g_pid.store(0); }); });
    p = getpid();
    g_pid.store(p, std::memory_order_relaxed);
  }
  return p;
}

bool SameNoCase(const std::string& a, const std::string& b) { return Lower(a.c_str()) == Lower(b.c_str()); }

// A handle not in the local form is rejected before locking. The shared pointer keeps the Window
// alive for the caller even if it is forgotten meanwhile.
std::shared_ptr<Window> FindLocal(HWND hwnd) {
  if (!IsLocalHwnd(hwnd)) return nullptr;
  std::lock_guard<std::mutex> g(T().lock);
  auto it = T().windows.find(HwndIndex(hwnd));
  return it == T().windows.end() ? nullptr : it->second;
}

// Copies the pointers under the lock so that callers can walk them, and call back into the table,
// without holding it.
std::vector<std::shared_ptr<Window>> LocalWindows() {
  std::lock_guard<std::mutex> g(T().lock);
  std::vector<std::shared_ptr<Window>> out;
  for (auto& [i, w] : T().windows) out.push_back(w);
  return out;
}

// Title and procedure are read under the table lock because SetWindowTextA and SetWindowLongPtrA
// change them under it from any thread.
std::string WindowTitle(const Window& w) {
  std::lock_guard<std::mutex> g(T().lock);
  return w.title;
}

WNDPROC WindowProc(const Window& w) {
  std::lock_guard<std::mutex> g(T().lock);
  return w.proc;
}

namespace {
// Removes a window from the table and closes its endpoint.
void Forget(const std::shared_ptr<Window>& w) {
  {
    std::lock_guard<std::mutex> g(T().lock);
    // Only the erase holds the table lock; the endpoint is closed after the lock is released.
    T().windows.erase(HwndIndex(w->hwnd));
  }
  EndpointClose(*w);
}
}  // namespace

// Drops each window owned by the thread without sending WM_DESTROY or killing timers, unlike
// DestroyWindow.
void ForgetThreadWindows(DWORD tid) {
  for (auto& w : LocalWindows())
    if (w->tid == tid) Forget(w);
}

}  // namespace platform::win

using namespace platform::win;

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string key = Lower(wc->lpszClassName);
  std::lock_guard<std::mutex> g(T().lock);
  // Names collide regardless of case: registering "Main" after "MAIN" fails with
  // ERROR_CLASS_ALREADY_EXISTS.
  if (T().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  T().classes[key] = *wc;
  T().classNames[key] = wc->lpszClassName;
  T().classes[key].lpszClassName = nullptr;  // the caller's text may not live on
  // The atom is 0xC000 plus the class count after insertion, so the first class gets 0xC001 and
  // the second 0xC002.
  return static_cast<ATOM>(0xC000 + T().classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::lock_guard<std::mutex> g(T().lock);
  if (!className || !T().classes.erase(Lower(className))) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  std::string key = Lower(className);
  auto w = std::make_shared<Window>();
  {
    std::lock_guard<std::mutex> g(T().lock);
    // Registered classes are tried before predefined ones. An unknown name fails with
    // ERROR_CANNOT_FIND_WND_CLASS and creates no window.
    auto it = T().classes.find(key);
    if (it != T().classes.end()) {
      w->proc = it->second.lpfnWndProc;
      w->cls = T().classNames[key];
    } else if (PredefinedClass(key)) {
      w->proc = PlainProc;
      w->cls = className;
    } else {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // The handle combines this process's id with the new index. The window enters the table before
    // WM_CREATE, so its procedure can already find it.
    w->hwnd = MakeHwnd(SelfPid(), T().nextIndex++);
    w->title = windowName ? windowName : "";
    w->tid = GetCurrentThreadId();
    w->topLevel = (parent == nullptr);
    T().windows[HwndIndex(w->hwnd)] = w;
  }
  CurrentQueue();  // the owner thread's queue exists from now on
  // Fields follow the CREATESTRUCTA order, which puts height before width and y before x.
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                   className, exStyle};
  // A procedure that answers WM_CREATE with -1 gets WM_DESTROY through DestroyWindow, and the
  // caller gets null.
  if (w->proc(w->hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(w->hwnd);
    return nullptr;
  }
  // Only titled top-level windows listen for other programs; an untitled one gets its endpoint
  // when SetWindowTextA first gives it a title.
  if (w->topLevel && !WindowTitle(*w).empty()) EndpointOpen(*w);
  return w->hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  auto w = OwnWindow(hwnd);
  if (!w) return FALSE;
  // Only the owning thread may destroy a window; any other thread gets ERROR_ACCESS_DENIED.
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Timers go first, then WM_DESTROY runs while the window is still in the table, and only then is
  // the window forgotten.
  KillWindowTimers(*w);
  WindowProc(*w)(hwnd, WM_DESTROY, 0, 0);
  Forget(w);
  return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  // WM_CLOSE destroys the window; every message returns 0.
  if (msg == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

BOOL IsWindow(HWND hwnd) {
  // Local-form handles are judged by the table alone. Others must look like a handle and answer a
  // remote query.
  if (IsLocalHwnd(hwnd)) return FindLocal(hwnd) != nullptr;
  if (!LooksLikeHwnd(hwnd)) return FALSE;
  RemoteInfo info;
  return RemoteQuery(hwnd, &info);
}

BOOL ShowWindow(HWND hwnd, int) { return FindLocal(hwnd) != nullptr; }

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  auto w = OwnWindow(hwnd);
  if (!w) return FALSE;
  std::string old;
  {
    std::lock_guard<std::mutex> g(T().lock);
    // The old title is kept so that EndpointRetitle can move the title link away from it.
    old = w->title;
    w->title = text ? text : "";
  }
  if (w->topLevel) {
    if (w->endpoint)
      EndpointRetitle(*w, old);
    else if (text && *text)
      EndpointOpen(*w);
  }
  return TRUE;
}

int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
  std::string title;
  if (auto w = FindLocal(hwnd)) {
    title = WindowTitle(*w);
  } else {
    RemoteInfo info;
    if (!LooksLikeHwnd(hwnd) || !RemoteQuery(hwnd, &info)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      if (text && maxCount > 0) *text = 0;
      return 0;
    }
    title = info.title;
  }
  // With no buffer the length is not reported: 0 comes back even when a title was found.
  if (!text || maxCount <= 0) return 0;
  // Copies at most maxCount-1 bytes and adds a terminator: "Hello world" with maxCount 5 gives
  // "Hell" and returns 4.
  size_t n = std::min(title.size(), static_cast<size_t>(maxCount - 1));
  memcpy(text, title.data(), n);
  text[n] = 0;
  return static_cast<int>(n);
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  if (!className && !windowName) return nullptr;
  // Local top-level windows are checked in index order, so the earliest created match wins, and a
  // null filter matches all. Other programs are searched only when nothing local matches.
  for (auto& w : LocalWindows()) {
    if (!w->topLevel) continue;
    if (className && !SameNoCase(w->cls, className)) continue;
    if (windowName && !SameNoCase(WindowTitle(*w), windowName)) continue;
    return w->hwnd;
  }
  return RemoteFind(className, windowName);
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  DWORD pid = 0, tid = 0;
  if (auto w = FindLocal(hwnd)) {
    pid = static_cast<DWORD>(SelfPid());
    tid = w->tid;
  } else if (RemoteInfo info; LooksLikeHwnd(hwnd) && !IsLocalHwnd(hwnd) && RemoteQuery(hwnd, &info)) {
    pid = info.pid;
    tid = info.tid;
  } else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  }
  if (processId) *processId = pid;
  return tid;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  auto w = OwnWindow(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> g(T().lock);
  LONG_PTR old = 0;
  if (index == GWLP_USERDATA) {
    old = w->userData;
    w->userData = value;
  } else if (index == GWLP_WNDPROC && value) {
    old = reinterpret_cast<LONG_PTR>(w->proc);
    w->proc = reinterpret_cast<WNDPROC>(value);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  return old;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  auto w = OwnWindow(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> g(T().lock);
  if (index == GWLP_USERDATA) return w->userData;
  if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

namespace {

// The one send path: direct call on the owner thread, a queued sent message
// for another thread, the endpoint for another program.
SendStatus Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t deadlineMs, LRESULT* result) {
  *result = 0;
  // Handles of other programs go over the socket to their endpoint through RemoteSend.
  if (!IsLocalHwnd(hwnd)) {
    if (!LooksLikeHwnd(hwnd)) return SendStatus::kNoWindow;
    return RemoteSend(hwnd, msg, wParam, lParam, deadlineMs, result);
  }
  auto w = FindLocal(hwnd);
  if (!w) return SendStatus::kNoWindow;
  // On the owning thread the procedure is called directly, without queueing.
  if (w->tid == GetCurrentThreadId()) {
    *result = WindowProc(*w)(hwnd, msg, wParam, lParam);
    return SendStatus::kOk;
  }
  // Another thread of this process gets the message in its queue, and this thread waits until the
  // message is done or the deadline passes.
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->msg = msg;
  sent->wParam = wParam;
  sent->lParam = lParam;
  if (msg == WM_COPYDATA && lParam) {
    // The receiver gets its own copy, as from another program.
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const char* data = static_cast<const char*>(cds->lpData);
    // A null lpData sends an empty copy. The copy is held by the message, so it outlives this call
    // if the sender stops waiting.
    auto copy = std::make_shared<std::vector<char>>(data, data + (data ? cds->cbData : 0));
    sent->bytes = copy;
    sent->copyData = true;
    sent->cds = {cds->dwData, static_cast<DWORD>(copy->size()), copy->data()};
  }
  sent->onDone = CurrentWaker();
  if (!QueueSent(w->tid, sent)) return SendStatus::kNoWindow;
  // -1: no socket to watch while waiting. After a timeout the queued message may still run later,
  // and the result stays 0.
  if (ServeWhileWaiting([&] { return sent->IsDone(); }, -1, deadlineMs) == WaitEnd::kTimeout)
    return SendStatus::kTimeout;
  std::lock_guard<std::mutex> g(sent->m);
  *result = sent->result;
  // A completed message that is not marked delivered reports kNoWindow.
  return sent->delivered ? SendStatus::kOk : SendStatus::kNoWindow;
}

uint64_t DeadlineAfter(UINT timeoutMs) {
  // Example: timeoutMs 200 at a monotonic 10000 ms gives a deadline of 10200.
  return platform::CurrentClock().MonotonicMs() + timeoutMs;
}

}  // namespace

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  if (Send(hwnd, msg, wParam, lParam, kNoDeadline, &r) == SendStatus::kNoWindow)
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return r;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            PDWORD_PTR result) {
  LRESULT r = 0;
  SendStatus s = Send(hwnd, msg, wParam, lParam, DeadlineAfter(timeoutMs), &r);
  // The result is written whatever the outcome, and is 0 when no reply came; the flags argument is
  // ignored.
  if (result) *result = static_cast<DWORD_PTR>(r);
  if (s == SendStatus::kOk) return 1;
  SetLastError(s == SendStatus::kTimeout ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // WM_COPYDATA can only be sent, never posted.
  if (msg == WM_COPYDATA) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  // A null window posts to the calling thread's own queue.
  if (hwnd == nullptr) return PostThreadMessageA(GetCurrentThreadId(), msg, wParam, lParam);
  if (IsLocalHwnd(hwnd)) {
    auto w = OwnWindow(hwnd);
    if (!w) return FALSE;
    MSG m{hwnd, msg, wParam, lParam, GetTickCount(), {0, 0}};
    if (QueuePosted(w->tid, m)) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Other programs get the post through their endpoint, which answers it at once.
  if (LooksLikeHwnd(hwnd) && RemotePost(hwnd, msg, wParam, lParam)) return TRUE;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

// Hot keys need a keyboard; they are accepted and never fire.
BOOL RegisterHotKey(HWND, int, UINT, UINT) { return TRUE; }
BOOL UnregisterHotKey(HWND, int) { return TRUE; }
