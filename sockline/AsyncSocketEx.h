// A WinSock stream socket whose asynchronous notifications arrive, through a
// hidden helper window on its own thread, as virtual calls on the object.
#pragma once

#include <winsock2.h>

#include "XThread.h"

#define WM_SOCKETEX_NOTIFY 1283
// Posted to the helper window behind its queued notifications; lParam is an event to set.
#define WM_SOCKETEX_FLUSH 1282

class CAsyncSocketEx;

// The hidden window that receives the socket's notifications, with its own
// message loop on its own thread.
class CSocketExWnd : public XThread {
 public:
  explicit CSocketExWnd(CAsyncSocketEx* owner);
  ~CSocketExWnd() override;

  void SetOwner(CAsyncSocketEx* owner) { m_pOwner = owner; }
  // The window, created on first use (0 when it could not be created).
  HWND GetWindow();
  // Destroys the window on its thread and ends the thread.
  void DestroyHelper();
  // Waits until the notifications queued so far have been handled (at once
  // on the helper thread itself, or when there is no window).
  void Flush();

 protected:
  int Svc() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  CAsyncSocketEx* m_pOwner;
  HANDLE m_hReady;
  CSafeCriticalSection m_csCreate;
};

class CAsyncSocketEx {
 public:
  CAsyncSocketEx();
  virtual ~CAsyncSocketEx();
  CAsyncSocketEx(const CAsyncSocketEx&) = delete;
  CAsyncSocketEx& operator=(const CAsyncSocketEx&) = delete;

  virtual BOOL Bind(const SOCKADDR* addr, int len);
  virtual BOOL Bind(UINT port, const char* address);
  virtual BOOL Listen(int backlog);
  virtual SOCKET Accept(SOCKADDR* addr, int* len);
  virtual BOOL Connect(const SOCKADDR* addr, int len);
  virtual BOOL Connect(const char* host, UINT port);
  virtual int Receive(void* buf, int len, int flags);
  virtual int Send(const void* buf, int len, int flags);
  virtual void Close();
  virtual void OnAccept(int error);
  virtual void OnClose(int error);
  virtual void OnConnect(int error);
  virtual void OnReceive(int error);
  virtual void OnSend(int error);

  BOOL Create(UINT port, const char* address, int type, long mask, BOOL reuse);
  BOOL AsyncSelect(long mask);
  BOOL SetBlocking();
  BOOL CancelBlock();
  BOOL SetSockOpt(int option, const void* value, int len, int level);
  BOOL IOCtl(long command, u_long* argument);
  void Attach(SOCKET s) { m_hSocket = s; }
  SOCKET GetSocketHandle() const { return m_hSocket; }
  long GetSelectedEvents() const { return m_lSelected; }
  HWND GetHelperWindow() { return m_helper.GetWindow(); }

  // The host program's window told of connects and closes (0: none).
  void SetNotifyWindow(HWND hwnd) { m_hNotifyWnd = hwnd; }
  HWND GetNotifyWindow() const { return m_hNotifyWnd; }

  void OnSocketEvent(HWND hwnd, UINT msg, WPARAM socket, LPARAM code);
  // Ends the helper window; a derived class calls it first in its destructor
  // (and an owner for its members) so that no notification reaches a
  // half-destroyed object.
  void DestroyHelper() { m_helper.DestroyHelper(); }
  // After Close: the notifications of the closed socket still queued are
  // handled (and ignored) before a new socket, which may get the same
  // handle value, is selected.
  void FlushNotifications() { m_helper.Flush(); }

 protected:

  volatile SOCKET m_hSocket = INVALID_SOCKET;
  // The socket of the notification being handled (on the helper thread).
  SOCKET m_hNotified = INVALID_SOCKET;
  long m_lSelected = FD_ALL_EVENTS;
  CSocketExWnd m_helper;
  HWND m_hNotifyWnd = nullptr;
};

// Options of a session socket: send and receive time-out (when above 0),
// lingering off, keep-alive (when exactly 1) with its time and interval.
void SetSessionOptions(SOCKET s, int32_t sndRcvTimeout, int32_t keepAlive, int32_t keepAliveTimes,
                       int32_t keepAliveInterval);
