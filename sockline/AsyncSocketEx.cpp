// Socket layer with window notifications.
#include "AsyncSocketEx.h"

#include <mstcpip.h>

#include <cstring>

namespace {
const char kHelperClass[] = "CSocketWnd Helper Window";
}

CSocketExWnd::CSocketExWnd(CAsyncSocketEx* owner) : XThread(0), m_pOwner(owner) {
  m_hReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CSocketExWnd::~CSocketExWnd() {
  DestroyHelper();
  CloseHandle(m_hReady);
}

// The helper thread and its window are created on first use, under m_csCreate so that concurrent
// callers start only one. The caller waits up to 60 s for Svc to signal m_hReady. The result is
// null if creation failed or the wait ran out.
HWND CSocketExWnd::GetWindow() {
  CSafeLock lock(m_csCreate);
  if (m_hWnd == nullptr && !IsRunning()) {
    ResetEvent(m_hReady);
    if (Start(0, 0, nullptr) == 0) WaitForSingleObject(m_hReady, 60000);
  }
  return m_hWnd;
}

// The closing order is: WM_CLOSE, then DestroyWindow, then WM_DESTROY, then PostQuitMessage, which
// ends Svc's loop. Stop then waits for the thread. The lock keeps GetWindow from starting a new
// thread meanwhile.
void CSocketExWnd::DestroyHelper() {
  CSafeLock lock(m_csCreate);
  if (m_hWnd != nullptr) {
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    Stop(INFINITE);
    m_hWnd = nullptr;
  }
}

void CSocketExWnd::Flush() {
  HWND hwnd;
  {
    CSafeLock lock(m_csCreate);
    hwnd = m_hWnd;
  }
  // Waiting from the helper thread itself would block the loop that must handle the message, so in
  // that case it returns at once.
  if (hwnd == nullptr || GetCurrentThreadId() == GetThreadId()) return;
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Messages are handled in order, so once done is set, every notification posted before it has
  // been dispatched.
  if (!PostMessageA(hwnd, WM_SOCKETEX_FLUSH, 0, reinterpret_cast<LPARAM>(done)) ||
      WaitForSingleObject(done, 5000) == WAIT_OBJECT_0)
    CloseHandle(done);  // else the window may still set it: left open
}

int CSocketExWnd::Svc() {
  WNDCLASSA wc;
  memset(&wc, 0, sizeof(wc));
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = kHelperClass;
  RegisterClassA(&wc);  // a class registered before is used as it is
  // A message-only window: hidden, and not a window other programs can find.
  HWND hwnd = CreateWindowExA(0, kHelperClass, kHelperClass, WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, HWND_MESSAGE,
                              nullptr, nullptr, nullptr);
  // Ready is signalled on failure too, so GetWindow does not wait out its 60 s.
  if (hwnd == nullptr) {
    SetEvent(m_hReady);
    return -1;
  }
  // The owner pointer is stored before m_hWnd is published, so WindowProc can find it for the
  // first notification.
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(hwnd, SW_HIDE);
  m_hWnd = hwnd;
  SetEvent(m_hReady);
  MSG msg;
  // GetMessageA returns 0 on WM_QUIT and -1 on error, and either one ends the thread.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

LRESULT CALLBACK CSocketExWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Every message at or above WM_SOCKETEX_NOTIFY goes to the owner. WM_SOCKETEX_FLUSH is therefore
  // reached below only while its value is lower. Exceptions from the handler are swallowed so they
  // do not unwind through the dispatch.
  if (msg >= WM_SOCKETEX_NOTIFY) {
    CSocketExWnd* self = reinterpret_cast<CSocketExWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr && self->m_pOwner != nullptr) {
      try {
        self->m_pOwner->OnSocketEvent(hwnd, msg, wParam, lParam);
      } catch (...) {
      }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  if (msg == WM_SOCKETEX_FLUSH) {
    SetEvent(reinterpret_cast<HANDLE>(lParam));
    return 0;
  }
  if (msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

CAsyncSocketEx::CAsyncSocketEx() : m_helper(this) {}

CAsyncSocketEx::~CAsyncSocketEx() { m_helper.DestroyHelper(); }

// Fails with WSAEALREADY while a socket is held. On a bind or select failure, Close resets
// m_hSocket so Create can be called again.
BOOL CAsyncSocketEx::Create(UINT port, const char* address, int type, long mask, BOOL reuse) {
  if (m_hSocket != INVALID_SOCKET) {
    WSASetLastError(WSAEALREADY);
    return FALSE;
  }
  m_helper.SetOwner(this);
  SOCKET s = socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) return FALSE;
  m_hSocket = s;
  if (reuse) {
    // Set before binding, or a port in TIME_WAIT could not be bound again.
    int on = 1;
    setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on));
  }
  if (!Bind(port, address)) {
    Close();
    return FALSE;
  }
  if (!AsyncSelect(mask)) {
    Close();
    return FALSE;
  }
  return TRUE;
}

BOOL CAsyncSocketEx::Bind(const SOCKADDR* addr, int len) {
  return bind(m_hSocket, addr, static_cast<int>(len)) == 0;
}

BOOL CAsyncSocketEx::Bind(UINT port, const char* address) {
  SOCKADDR_IN sin;
  memset(&sin, 0, sizeof(sin));
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  // A null address binds to every interface. Text that is not a dotted IPv4 address fails with
  // WSAEINVAL.
  if (address == nullptr) {
    sin.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (inet_pton(AF_INET, address, &sin.sin_addr) != 1) {
    WSASetLastError(WSAEINVAL);
    return FALSE;
  }
  return Bind(reinterpret_cast<SOCKADDR*>(&sin), sizeof(sin));
}

BOOL CAsyncSocketEx::Listen(int backlog) { return listen(m_hSocket, backlog) == 0; }

SOCKET CAsyncSocketEx::Accept(SOCKADDR* addr, int* len) { return accept(m_hSocket, addr, len); }

// Once WSAAsyncSelect is in effect the socket is non-blocking, so connect usually fails with
// WSAEWOULDBLOCK and the outcome arrives as FD_CONNECT.
BOOL CAsyncSocketEx::Connect(const SOCKADDR* addr, int len) { return connect(m_hSocket, addr, len) != SOCKET_ERROR; }

BOOL CAsyncSocketEx::Connect(const char* host, UINT port) {
  if (host == nullptr) return FALSE;
  SOCKADDR_IN sin;
  memset(&sin, 0, sizeof(sin));
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  // Numeric text is used as it is. Otherwise the name is resolved and the first IPv4 answer is
  // taken.
  if (inet_pton(AF_INET, host, &sin.sin_addr) != 1) {
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &answer) != 0 || answer == nullptr) {
      WSASetLastError(WSAEINVAL);
      return FALSE;
    }
    sin.sin_addr = reinterpret_cast<SOCKADDR_IN*>(answer->ai_addr)->sin_addr;
    freeaddrinfo(answer);
  }
  return Connect(reinterpret_cast<SOCKADDR*>(&sin), sizeof(sin));
}

int CAsyncSocketEx::Receive(void* buf, int len, int flags) {
  return recv(m_hSocket, static_cast<char*>(buf), len, flags);
}

int CAsyncSocketEx::Send(const void* buf, int len, int flags) {
  return send(m_hSocket, static_cast<const char*>(buf), len, flags);
}

// The member is cleared before closesocket, so notifications still queued for the old socket are
// ignored by OnSocketEvent.
void CAsyncSocketEx::Close() {
  SOCKET s = m_hSocket;
  if (s != INVALID_SOCKET) {
    m_hSocket = INVALID_SOCKET;
    closesocket(s);
  }
}

void CAsyncSocketEx::OnAccept(int) {}
void CAsyncSocketEx::OnClose(int) {}
void CAsyncSocketEx::OnConnect(int) {}
void CAsyncSocketEx::OnReceive(int) {}
void CAsyncSocketEx::OnSend(int) {}

BOOL CAsyncSocketEx::AsyncSelect(long mask) {
  m_lSelected = mask;
  HWND hwnd = GetHelperWindow();
  // A missing window is tolerated only when the mask is 0, which turns notifications off.
  if (hwnd == nullptr && mask != 0) return FALSE;
  return WSAAsyncSelect(m_hSocket, hwnd, WM_SOCKETEX_NOTIFY, mask) == 0;
}

BOOL CAsyncSocketEx::SetBlocking() {
  // Winsock refuses to make a socket blocking while WSAAsyncSelect is active, so notifications are
  // cleared first.
  if (!AsyncSelect(0)) return FALSE;
  u_long arg = 0;
  return IOCtl(FIONBIO, &arg);
}

BOOL CAsyncSocketEx::CancelBlock() {
  if (!AsyncSelect(FD_ALL_EVENTS)) return FALSE;
  u_long arg = 1;
  return IOCtl(FIONBIO, &arg);
}

BOOL CAsyncSocketEx::SetSockOpt(int option, const void* value, int len, int level) {
  return setsockopt(m_hSocket, level, option, static_cast<const char*>(value), len) == 0;
}

BOOL CAsyncSocketEx::IOCtl(long command, u_long* argument) { return ioctlsocket(m_hSocket, command, argument) == 0; }

void CAsyncSocketEx::OnSocketEvent(HWND, UINT, WPARAM socket, LPARAM code) {
  SOCKET s = m_hSocket;
  // wParam names the socket. Notifications for a closed or different socket are dropped.
  if (s == INVALID_SOCKET || static_cast<SOCKET>(socket) != s) return;
  m_hNotified = s;
  int event = WSAGETSELECTEVENT(code);
  // The error is the high word. Casting it to int16_t keeps its sign.
  int error = static_cast<int16_t>(WSAGETSELECTERROR(code));
  switch (event) {
    case FD_READ: {
      u_long readable = 0;
      if (!IOCtl(FIONREAD, &readable)) error = WSAGetLastError();
      // A read notice may arrive after earlier receives have already emptied the buffer. With 0
      // bytes readable and no error, OnReceive is skipped.
      if (readable > 0 || error != 0) OnReceive(error);
      break;
    }
    case FD_WRITE:
      OnSend(error);
      break;
    case FD_ACCEPT:
      OnAccept(error);
      break;
    case FD_CONNECT:
      OnConnect(error);
      break;
    case FD_CLOSE:
      OnClose(error);
      break;
    default:
      break;
  }
}

void SetSessionOptions(SOCKET s, int32_t sndRcvTimeout, int32_t keepAlive, int32_t keepAliveTimes,
                       int32_t keepAliveInterval) {
  // The time-out is in milliseconds and applies to both directions. Zero or a negative value
  // leaves the defaults.
  if (sndRcvTimeout > 0) {
    DWORD ms = static_cast<DWORD>(sndRcvTimeout);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
  }
  // A message goes out in one send: holding it for the peer's acknowledgement
  // of the last one only delays it.
  BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
  // With linger off, closesocket returns at once, and unsent data is still delivered in the
  // background.
  LINGER linger;
  linger.l_onoff = 0;
  linger.l_linger = 0;
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger), sizeof(linger));
  if (keepAlive == 1) {
    BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof(on));
    // Both values must be at least 1. Otherwise keep-alive is on with the system's timings.
    if (keepAliveTimes >= 1 && keepAliveInterval >= 1) {
      tcp_keepalive ka;
      ka.onoff = 1;
      ka.keepalivetime = static_cast<ULONG>(keepAliveTimes);
      ka.keepaliveinterval = static_cast<ULONG>(keepAliveInterval);
      DWORD returned = 0;
      WSAIoctl(s, SIO_KEEPALIVE_VALS, &ka, sizeof(ka), nullptr, 0, &returned, nullptr, nullptr);
    }
  }
}
