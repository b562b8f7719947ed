/*
 * Wraps XFS manager calls for execute, get-info, cancel and WFM buffer allocation, adding trace
 * output and tracking one pending asynchronous execute, one tracked get-info and one cancel
 * waiter, all under the lock m_cs. An async execute is recorded in m_execReq; CompleteRequest,
 * given a completed result, clears that record and signals a cancel waiter registered by
 * CancelRequestAndWaitFor. GetInfoAndWait sends an async get-info to m_hwnd and blocks on
 * m_hInfoEvent until CompleteGetInfo hands over the matching result. Exceptions in XFSExecute and
 * XFSGetInfo are written to an exception record under the current directory and turned into -14.
 */
#include "XFS_Base/XFSAbsImp.h"

#include <exception>

// Formats as year-month-day hour:minute:second.milliseconds with a trailing space; the year prints
// in full because %02d only sets a minimum width, and milliseconds are unpadded, so 5 ms prints as
// .5 and 50 ms as .50.
stringx ResultTimeText(const SYSTEMTIME& st) {
  stringx text;
  text.Format("%02d-%02d-%02d %02d:%02d:%02d.%d ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
              st.wMilliseconds);
  return text;
}

// Builds <current directory>\Log\ZEP_XFS_LOG\<name>; the buffer is zero-filled and one byte less
// than its size is passed, so it stays NUL-terminated.
stringx CurrentDirectoryLogBase(const char* name) {
  char dir[1024] = {0};
  GetCurrentDirectoryA(sizeof(dir) - 1, dir);
  stringx path(dir);
  path += "\\Log\\ZEP_XFS_LOG\\";
  path += name;
  return path;
}

XFSAbsImp::XFSAbsImp(int iCreateArg) : XFSAbs(iCreateArg) {
  // Auto-reset and initially unsignaled, so each SetEvent from CompleteGetInfo releases one wait
  // in GetInfoAndWait.
  m_hInfoEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

XFSAbsImp::~XFSAbsImp() {
  if (m_hInfoEvent != nullptr) CloseHandle(m_hInfoEvent);
}

int XFSAbsImp::XFSExecute(HSERVICE hService, DWORD dwCommand, LPVOID lpCmdData, DWORD dwTimeOut,
                          LPWFSRESULT* lppResult, int bAsync, HWND hWnd, REQUESTID* lpRequestID) {
  stringx name = GetValueName(NT_COMMAND, static_cast<int>(dwCommand));
  try {
    // A tracked async execute is cancelled before a new command is sent, with this call's timeout
    // passed on for the cancel wait; CancelExecuting returns at once when no execute is tracked.
    if (WFSIsBlocking() || IsExecuting()) CancelExecuting(hService, static_cast<int>(dwTimeOut));
    if (!bAsync) {
      SYSTEMTIME start;
      GetLocalTime(&start);
      TraceFmt(0x83, "WFSExecute(%s)...", name.c_str());
      HRESULT hr = WFSExecute(hService, dwCommand, lpCmdData, dwTimeOut, lppResult);
      // 0x1000 marks a failed call and 0x2000 a successful one in the trace word.
      int flag = hr != 0 ? 0x1000 : 0x2000;
      if (lppResult != nullptr && *lppResult != nullptr) {
        LPWFSRESULT p = *lppResult;
        const SYSTEMTIME& t = p->tsTimestamp;
        // Elapsed milliseconds from the local start time to the result's timestamp, using the hour
        // to millisecond fields only; e.g. start 10:00:59.900 and timestamp 10:01:00.100 give
        // 60000 - 59000 - 800 = 200.
        int elapsed = (t.wHour - start.wHour) * 3600000 + (t.wMinute - start.wMinute) * 60000 +
                      (t.wSecond - start.wSecond) * 1000 + (t.wMilliseconds - start.wMilliseconds);
        stringx detail;
        detail.Format("\t\tRequestID = %d, \r\n\t\thService=%d, \r\n\t\ttsTimestamp=%s, \r\n\t\thResult=%d, \r\n\t\tdwEventID=%s",
                      static_cast<int>(p->RequestID), p->hService, ResultTimeText(t).c_str(), p->hResult,
                      GetValueName(NT_COMMAND, static_cast<int>(p->u.dwCommandCode)).c_str());
        TraceFmt(flag | 1,
                 "XFSAbsImp::XFSExecute. \r\n\tXFSExecute(hService=%d, dwCommand=%s, lpCmdData, dwTimeOut=%d, "
                 "lppResult={\r\n%s\r\n\t}); \r\n\tElapse Time = %d",
                 hService, name.c_str(), static_cast<int>(dwTimeOut), detail.c_str(), elapsed);
        TraceFmt(flag | 6, "WFSExecute(%s) Complete hrRet=%s, [ReqID: %d], Elapse Time=%d", name.c_str(),
                 GetResultName(p->hResult).c_str(), static_cast<int>(p->RequestID), elapsed);
      } else {
        TraceFmt(flag | 7, "WFSExecute(%s) Complete hrRet=%s, [ReqID: %d]", name.c_str(), GetResultName(hr).c_str(),
                 0);
      }
      // The result buffer, if any, stays with the caller, who releases it with FreeResult.
      return hr;
    }
    REQUESTID requestId = 0;
    // Completion messages go to the caller's window, or to m_hwnd when none is given.
    HWND window = hWnd != nullptr ? hWnd : m_hwnd;
    TraceFmt(0x103, "WFSsAyncExecute(%s)...", name.c_str());
    HRESULT hr;
    {
      // The request is tracked before its completion can be handled on the
      // helper window thread, which takes the same lock.
      CSafeLock lock(m_cs);
      hr = WFSAsyncExecute(hService, dwCommand, lpCmdData, dwTimeOut, window, &requestId);
      // Only a request the manager accepted is tracked; a failed call leaves m_execReq as it was.
      if (hr == 0) {
        m_execReq.req = requestId;
        m_execReq.info.req = requestId;
        m_execReq.info.type = 1;
        m_execReq.info.code = dwCommand;
        m_execReq.bActive = 1;
      }
    }
    TraceFmt(0x8001,
             "  XFSAbsImp::WFSAsyncExecute.\r\n\thService=%d, dwCommand=%s,   lpCmdData, dwTimeOut=%d, hWnd=%d, "
             "RequestID=%d\r\n\t",
             hService, name.c_str(), static_cast<int>(dwTimeOut), static_cast<int>(reinterpret_cast<intptr_t>(window)),
             static_cast<int>(requestId));
    if (lpRequestID != nullptr) *lpRequestID = requestId;
    TraceFmt(0x8006, "WFSAsyncExecute(%s) returned %s [ReqID: %d]", name.c_str(), GetResultName(hr).c_str(),
             static_cast<int>(requestId));
    return hr;
  } catch (...) {
    stringx text;
    text.Format("Execute(%s) Asyn=%s", name.c_str(), bAsync ? "TRUE" : "FALSE");
    WriteExceptionRecord(text, CurrentDirectoryLogBase("Execption"), "a+");
    return -14;
  }
}

int XFSAbsImp::XFSGetInfo(HSERVICE hService, DWORD dwCategory, LPVOID lpQueryDetails, DWORD dwTimeOut,
                          LPWFSRESULT* lppResult, int bTrace, int bAsync, HWND hWnd, REQUESTID* lpRequestID) {
  stringx name = GetValueName(NT_INFO_CATEGORY, static_cast<int>(dwCategory));
  try {
    // The synchronous path neither checks nor cancels pending work, and traces only when IsTraceOn
    // allows it.
    if (!bAsync) {
      HRESULT hr = WFSGetInfo(hService, dwCategory, lpQueryDetails, dwTimeOut, lppResult);
      int flag = hr != 0 ? 0x10000 : 0x20000;
      if (lppResult != nullptr && *lppResult != nullptr) {
        LPWFSRESULT p = *lppResult;
        stringx detail;
        detail.Format("RequestID = %d, \r\n\t\thService=%d, \r\n\t\ttsTimestamp=%s, \r\n\t\thResult=%d, \r\n\t\tdwEventID=%s",
                      static_cast<int>(p->RequestID), p->hService, ResultTimeText(p->tsTimestamp).c_str(), p->hResult,
                      GetValueName(NT_INFO_CATEGORY, static_cast<int>(p->u.dwCommandCode)).c_str());
        if (IsTraceOn(bTrace)) {
          TraceFmt(flag | 1,
                   "XFSAbsImp::XFSGetInfo.\r\n\tWFSGetInfo(hService=%d, dwCategory=%s, lpQueryDetails, dwTimeOut=%d, "
                   "lppResult={\r\n\t\t%s\r\n\t});",
                   hService, name.c_str(), static_cast<int>(dwTimeOut), detail.c_str());
          TraceFmt(2, "WFSGetInfo(%s) hrRet=%s, [ReqID: %d]", name.c_str(), GetResultName(p->hResult).c_str(),
                   static_cast<int>(p->RequestID));
        }
      } else if (IsTraceOn(bTrace)) {
        TraceFmt(2, "WFSGetInfo(%s) hrRet=%s, [ReqID: %d]", name.c_str(), GetResultName(hr).c_str(), 0);
      }
      return hr;
    }
    // An async get-info is refused with -41 while a call blocks or an execute is tracked; it is
    // not recorded in m_infoReq, so CompleteGetInfo ignores its result.
    if (WFSIsBlocking() || IsExecuting()) return -41;
    REQUESTID requestId = 0;
    HWND window = hWnd != nullptr ? hWnd : m_hwnd;
    HRESULT hr = WFSAsyncGetInfo(hService, dwCategory, lpQueryDetails, dwTimeOut, window, &requestId);
    if (lpRequestID != nullptr) *lpRequestID = requestId;
    if (hr == 0)
      TraceFmt(0x4000001,
               "XFSAbsImp::WFSAsyncGetInfo.\r\n\thService=%d, dwCategory=%s, lpQueryDetails=, dwTimeOut=%d, hWnd=%d, "
               "RequestID=%d\r\n\t",
               hService, name.c_str(), static_cast<int>(dwTimeOut),
               static_cast<int>(reinterpret_cast<intptr_t>(window)), static_cast<int>(requestId));
    return hr;
  } catch (...) {
    stringx text;
    text.Format("GetInfo(%s) Asyn=%s", name.c_str(), bAsync ? "TRUE" : "FALSE");
    WriteExceptionRecord(text, CurrentDirectoryLogBase("Execption"), "a+");
    return -14;
  }
}

int XFSAbsImp::CancelAsyncRequest(HSERVICE hService, REQUESTID requestId) {
  // A blocking call in progress is cancelled before the request itself.
  if (WFSIsBlocking()) WFSCancelBlockingCall(0);
  HRESULT hr = WFSCancelAsyncRequest(hService, requestId);
  TraceFmt(0x801, "WFSCancelAsyncRequest. hService=%d, RequestID=%d. hrRet=%s", hService, static_cast<int>(requestId),
           GetResultName(hr).c_str());
  return hr;
}

int XFSAbsImp::IsExecuting() {
  CSafeLock lock(m_cs);
  return m_execReq.bActive != 0;
}

int XFSAbsImp::IsBusy() { return IsExecuting() || WFSIsBlocking(); }

int XFSAbsImp::IsGetInfoPending() {
  CSafeLock lock(m_cs);
  return m_infoReq.bActive != 0;
}

// Returns a copy taken under the lock, so the caller sees one consistent state of the record.
XFSAsyncReq XFSAbsImp::PendingRequest() {
  CSafeLock lock(m_cs);
  return m_execReq;
}

int XFSAbsImp::CancelRequestAndWaitFor(HSERVICE hService, REQUESTID requestId, int iTimeOut) {
  // -1 sends the cancel and returns its result without registering a waiter or waiting.
  if (iTimeOut == -1) {
    int hr = CancelAsyncRequest(hService, requestId);
    TraceFmt(0x4000001, "XFSAbsImp::CancelRequestAndWaitFor No Wait Event.\r\n\t hService=%d, RequestID=%d, \r\n\t",
             hService, static_cast<int>(requestId));
    return hr;
  }
  // The waiter is registered before the cancel is sent, so a completion that arrives at once still
  // finds m_cancelReq and sets this event.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  bool alreadyDone;
  {
    CSafeLock lock(m_cs);
    m_cancelReq.req = requestId;
    m_cancelReq.hEvent = event;
    m_cancelReq.bWaiting = 1;
    // A request whose completion was already handled is not waited for.
    alreadyDone = requestId != 0 && requestId == m_lastCompleted;
  }
  // Timeouts of 5000 ms or less, including 0 and negatives, become 180000 ms; e.g. 3000 waits
  // 180000 while 20000 waits 20000.
  DWORD timeout = iTimeOut <= 5000 ? 180000u : static_cast<DWORD>(iTimeOut);
  TraceFmt(0x4000001, "XFSAbsImp::CancelRequestAndWaitFor.\r\n\t hService=%d, RequestID=%d, hEvent=%d\r\n\t", hService,
           static_cast<int>(requestId), static_cast<int>(reinterpret_cast<intptr_t>(event)));
  DWORD wait = WAIT_OBJECT_0;
  if (!alreadyDone) {
    CancelAsyncRequest(hService, requestId);
    TraceFmt(0x4000001,
             " Wait Cancle Quest Result .\r\n\t hService=%d, RequestID=%d, hEvent=%d, iTimeOut=%d\r\n\t", hService,
             static_cast<int>(requestId), static_cast<int>(reinterpret_cast<intptr_t>(event)),
             static_cast<int>(timeout));
    wait = WaitForSingleObject(event, timeout);
  }
  {
    CSafeLock lock(m_cs);
    // The waiter is removed under the lock before the handle is closed, so CompleteRequest cannot
    // set an event that has been closed.
    m_cancelReq.Clear();
  }
  TraceFmt(0x4000001,
           " Return Cancle Quest Result  .\r\n\t dw=%d, hService=%d, RequestID=%d, hEvent=%d, iTimeOut=%d\r\n\t",
           static_cast<int>(wait), hService, static_cast<int>(requestId),
           static_cast<int>(reinterpret_cast<intptr_t>(event)), static_cast<int>(timeout));
  CloseHandle(event);
  // On timeout every request of the service is cancelled, requestId 0 meaning all, and -41 is
  // returned; any other wait outcome returns 0.
  if (wait == WAIT_TIMEOUT) {
    TraceFmt(0x4000001, " Wait MsgTimeout, WFSCancelAsyncRequest cancel all. %s", "RequestID=NULL");
    CancelAsyncRequest(hService, 0);
    return -41;
  }
  return 0;
}

int XFSAbsImp::CancelExecuting(HSERVICE hService, int iTimeOut) {
  if (!IsExecuting()) return 0;
  REQUESTID requestId;
  {
    CSafeLock lock(m_cs);
    requestId = m_execReq.req;
  }
  // The id is read under the lock but the cancel runs without it, because CompleteRequest takes
  // m_cs to signal the waiter; afterwards the record is cleared only if it still holds that id, so
  // a newer execute started meanwhile stays tracked, and 0 is returned whatever the cancel gave.
  CancelRequestAndWaitFor(hService, requestId, iTimeOut);
  CSafeLock lock(m_cs);
  if (m_execReq.req == requestId) m_execReq.Clear();
  return 0;
}

void XFSAbsImp::CompleteRequest(LPWFSRESULT lpResult) {
  stringx result = GetResultName(lpResult->hResult);
  stringx command = GetValueName(NT_COMMAND, static_cast<int>(lpResult->u.dwCommandCode));
  int id = static_cast<int>(lpResult->RequestID);
  // Names are looked up before the lock is taken; own and cancelWaiter match the completed id
  // against the tracked execute and the registered cancel, and the branches below only trace.
  CSafeLock lock(m_cs);
  bool own = m_execReq.bActive && m_execReq.req == lpResult->RequestID;
  bool cancelWaiter = m_cancelReq.bWaiting && m_cancelReq.req == lpResult->RequestID;
  if (lpResult->hResult == WFS_ERR_CANCELED) {
    if (own) {
      TraceFmt(0x4000001,
               "XFSBase::WindowProc. 1 Complete AsynRequest.\r\n\t RequestID=%d, hResult=%s, dwCommandCode=%s\r\n\t", id,
               result.c_str(), command.c_str());
    }
    if (cancelWaiter) {
      TraceFmt(0x4000001,
               "XFSBase::WindowProc. 1 Complete CancelRequest.\r\n\t RequestID=%d, hEvent=%d, hResult=%s, "
               "dwCommandCode=%s\r\n\t",
               id, static_cast<int>(reinterpret_cast<intptr_t>(m_cancelReq.hEvent)), result.c_str(), command.c_str());
    }
    if (!own && !cancelWaiter) {
      TraceFmt(0x4000001,
               "WindowProc WFS_ERR_CANCELED, Mis Match!!!!\r\n\t RequestID=%d, hResult=%s, dwCommandCode=%s, "
               "m_cancelReq.req=%d\r\n\t",
               id, result.c_str(), command.c_str(), static_cast<int>(m_cancelReq.req));
    }
  } else {
    TraceFmt(0x4000001, "XFSBase::WindowProc. 2 Complete AsynRequest.\r\n\t RequestID=%d, hResult=%s, dwCommandCode=%s",
             id, result.c_str(), command.c_str());
    if (cancelWaiter) {
      TraceFmt(0x4000001,
               "XFSBase::WindowProc. 2 Complete CancelRequest.\r\n\t RequestID=%d, hEvent=%d, hResult=%s, "
               "dwCommandCode=%s\r\n\t",
               id, static_cast<int>(reinterpret_cast<intptr_t>(m_cancelReq.hEvent)), result.c_str(), command.c_str());
    }
  }
  // Only the tracked request's own completion clears it, and only the
  // request a cancel waits for wakes that cancel.
  if (own) {
    // Recording the id lets a later CancelRequestAndWaitFor for the same request skip its wait.
    m_lastCompleted = m_execReq.req;
    m_execReq.Clear();
  }
  if (cancelWaiter && m_cancelReq.hEvent != nullptr) SetEvent(m_cancelReq.hEvent);
}

// Returns 0 and leaves the result alone when it is null or not the tracked get-info; returns 1
// once it has handed the result over through m_lpInfoResult and set m_hInfoEvent.
int XFSAbsImp::CompleteGetInfo(LPWFSRESULT lpResult) {
  if (lpResult == nullptr) return 0;
  {
    CSafeLock lock(m_cs);
    if (!m_infoReq.bActive || m_infoReq.req != lpResult->RequestID) return 0;
  }
  Sleep(10);
  {
    CSafeLock lock(m_cs);
    m_lpInfoResult = lpResult;
    m_infoReq.Clear();
  }
  SetEvent(m_hInfoEvent);
  return 1;
}

int XFSAbsImp::GetInfoAndWait(HSERVICE hService, DWORD dwCategory, LPVOID lpQueryDetails, DWORD dwTimeOut,
                              LPWFSRESULT* lppResult) {
  // Only one tracked get-info may be outstanding; a second call gets -41.
  if (IsGetInfoPending()) return -41;
  REQUESTID requestId = 0;
  {
    CSafeLock lock(m_cs);
    // The request is sent while holding m_cs, so CompleteGetInfo cannot test m_infoReq until the
    // id has been stored.
    HRESULT hr = WFSAsyncGetInfo(hService, dwCategory, lpQueryDetails, dwTimeOut, m_hwnd, &requestId);
    if (hr != 0) return hr;
    m_infoReq.req = requestId;
    m_infoReq.info.req = requestId;
    m_infoReq.info.type = 2;
    m_infoReq.info.code = dwCategory;
    m_infoReq.bActive = 1;
  }
  // On a failed or timed-out wait -48 is returned and m_infoReq stays active, so later calls get
  // -41 until CompleteGetInfo matches that request.
  if (WaitForSingleObject(m_hInfoEvent, dwTimeOut) != WAIT_OBJECT_0) return -48;
  CSafeLock lock(m_cs);
  // Ownership of the result passes to the caller, or it is freed here when no out pointer is
  // given.
  if (lppResult != nullptr) *lppResult = m_lpInfoResult;
  else FreeResult(m_lpInfoResult);
  m_lpInfoResult = nullptr;
  return 0;
}

int XFSAbsImp::AllocateBuffer(ULONG size, ULONG flags, LPVOID* lppBuffer) {
  // A zero size returns 0 without allocating and leaves *lppBuffer untouched; AllocateMore below
  // does the same.
  if (size == 0) return 0;
  return WFMAllocateBuffer(size, flags, lppBuffer);
}

int XFSAbsImp::AllocateMore(ULONG size, LPVOID original, LPVOID* lppBuffer) {
  if (size == 0) return 0;
  return WFMAllocateMore(size, original, lppBuffer);
}

// Null buffers and results return 0 without calling the manager.
int XFSAbsImp::FreeBuffer(LPVOID buffer) { return buffer != nullptr ? WFMFreeBuffer(buffer) : 0; }

int XFSAbsImp::FreeResult(LPWFSRESULT result) { return result != nullptr ? WFSFreeResult(result) : 0; }
