/*
 * Runs the XFS session of one device. InitXFS must come first: it starts XFS, creates the app
 * handle and starts the helper window, and OpenDevice refuses to run without it. OpenDevice opens
 * the service and can register for events and read the status. CloseDevice cancels any pending
 * command, deregisters and closes, either at once or through an asynchronous close that is tracked
 * in m_execReq. UninitXFS tears it all down. WindowProc runs for the helper window: it updates the
 * request bookkeeping, forwards each message to the XFSEvent object and frees the result buffer,
 * except a GetInfo result that CompleteGetInfo keeps. SetDevReturnInfo turns a result plus a fresh
 * status query into the caller's tDevReturn array.
 */
#include "XFS_Base/XFSBase.h"

#include <cstring>

#include "XFS_Base/XFSEvent.h"

namespace {

// Copies min(text length, size) bytes, so a 200-character text with size 128 copies 128. No
// terminator is written; SetDevReturnInfo zeroes the whole array first, so the unused bytes stay
// zero.
void CopyBounded(char* field, size_t size, const stringx& text) {
  size_t n = text.size() < size ? text.size() : size;
  std::memcpy(field, text.data(), n);
}

}  // namespace

// Saves the working directory with a trailing backslash. SetDevReturnInfo builds its exception log
// path from it. Passing sizeof(dir) - 1 keeps the last byte zero.
XFSBase::XFSBase(int iCreateArg, const stringx& className) : XFSAbsImp(iCreateArg), m_sClassName(className) {
  char dir[1024] = {0};
  GetCurrentDirectoryA(sizeof(dir) - 1, dir);
  m_sCurDir = dir;
  m_sCurDir += "\\";
}

XFSBase::~XFSBase() {
  // The helper window must not reach a destroyed object.
  m_xfsWnd.DestroyHelperWindow();
  // The logs stop only after the helper window is gone, because WindowProc traces on every message
  // it handles.
  m_logDetail.Stop();
  m_logBrief.Stop();
}

// The WORD argument is ignored and m_dwVersionsRequired is used instead. The version block starts
// zeroed, so the caller gets zeros when WFSStartUp fills nothing.
int XFSBase::StartUp(WORD, WFSVERSION* lpVersion) {
  WFSVERSION version = {};
  HRESULT hr = WFSStartUp(m_dwVersionsRequired, &version);
  if (lpVersion != nullptr) *lpVersion = version;
  stringx required;
  required.Format("0x%08X", m_dwVersionsRequired);
  TraceFmt(0xb,
           "WFSStartUp() hrRet=%s\r\n\tdwVersionsRequired=%s\r\n\twVersion=0x%04X\r\n\twLowVersion=0x%04X\r\n\t"
           "wHighVersion=0x%04X\r\n\tszDescription=%s\r\n\tszSystemStatus=%s\r\n",
           GetResultName(hr).c_str(), required.c_str(), version.wVersion, version.wLowVersion, version.wHighVersion,
           version.szDescription, version.szSystemStatus);
  TraceFmt(4, "WFSStartUp() hrRet=%s", GetResultName(hr).c_str());
  return hr;
}

int XFSBase::InitXFS(WORD, WFSVERSION* lpVersion) {
  TraceFmt(0x4000001, "Enter XFSBase::InitXFS(), ThreadID = %d", static_cast<int>(GetCurrentThreadId()));
  // Applies a fixed default range only while none is set; ExecuteCMD code 3 can set one before
  // this call.
  if (m_dwVersionsRequired == 0) m_dwVersionsRequired = 0x1E032703;
  int hr = StartUp(static_cast<WORD>(m_dwVersionsRequired & 0xFFFF), &m_xfsVersion);
  if (lpVersion != nullptr) *lpVersion = m_xfsVersion;
  // A second call after a successful one skips this block, so the app handle and the window are
  // created once. The value returned stays the WFSStartUp result even if this block fails. Only
  // m_bStartUp tells whether the session is usable.
  if (!m_bStartUp && (hr == 0 || hr == -1)) {
    if (WFSCreateAppHandle(&m_hXFSApp) != 0) {
      m_hXFSApp = nullptr;
      WFSCleanUp();
      m_bStartUp = 0;
    } else {
      m_xfsWnd.SetOwner(this);
      // Waits up to 60000 ms for the helper thread to create its window. With no window,
      // everything built so far is undone in reverse order.
      m_xfsWnd.Start(0, 0, nullptr);
      m_xfsWnd.WaitReady(60000);
      if (m_xfsWnd.GetWnd() == nullptr) {
        m_xfsWnd.DestroyHelperWindow();
        DestroyAppHandle();
        WFSCleanUp();
        m_bStartUp = 0;
      } else {
        // Cached for WFSAsyncClose, which posts its completion to this window.
        m_hwnd = m_xfsWnd.GetWnd();
        m_bStartUp = 1;
      }
    }
  }
  TraceFmt(0x4000001, "Leave XFSBase::InitXFS(), hrRet=%s", GetResultName(hr).c_str());
  return hr;
}

int XFSBase::UninitXFS(int iTimeOut) {
  TraceFmt(0x4000001, "Enter XFSBase::UninitXFS(), ThreadID = %d", static_cast<int>(GetCurrentThreadId()));
  Sleep(100);
  // The pending command is cancelled while the helper window still exists, because its completion
  // arrives through that window.
  if (IsExecuting()) CancelExecuting(m_hService, iTimeOut);
  DestroyAppHandle();
  // CleanUp also clears m_bOpened, so a later OpenDevice opens afresh instead of resetting.
  CleanUp();
  m_xfsWnd.DestroyHelperWindow();
  m_hwnd = nullptr;
  m_bStartUp = 0;
  Sleep(100);
  return 0;
}

// The WFSCleanUp result is only traced; the method always returns 0.
int XFSBase::CleanUp() {
  HRESULT hr = WFSCleanUp();
  TraceFmt(0x11, "Leave XFSBase::UninitXFS(), WFSCleanUp() hrRet=%s", GetResultName(hr).c_str());
  TraceFmt(6, "WFSCleanUp() hrRet=%s", GetResultName(hr).c_str());
  m_bOpened = 0;
  return 0;
}

void XFSBase::DestroyAppHandle() {
  // A null check makes repeated calls harmless: InitXFS failure paths, UninitXFS and the
  // destructor order may all reach here.
  if (m_hXFSApp == nullptr) return;
  WFSDestroyAppHandle(m_hXFSApp);
  m_hXFSApp = nullptr;
}

int XFSBase::OpenDevice(const char* lpszLogicalName, int iTimeOut, int bAsyn, int bRegister) {
  // Returns -39 until InitXFS has succeeded.
  if (!m_bStartUp) {
    TraceFmt(0x4000001, "%s, The application has not previously performed a successful WFSStartUp",
             GetResultName(-39).c_str());
    return -39;
  }
  // Calling OpenDevice on an open session turns into the derived ResetDevice.
  if (m_bOpened) {
    TraceFmt(0x4000001, "Deveice Already Strarted! Reset");
    return ResetDevice(iTimeOut);
  }
  // Returns -41 while an asynchronous request is still tracked.
  if (IsBusy()) {
    TraceFmt(0x4000001, "Deveice Is Starting! hResult=%s", GetResultName(-41).c_str());
    return -41;
  }
  TraceFmt(0x4000001, "Enter XFSBase::OpenDevice(LPSTR lpszLogicalName=%s, int iTimeOut=%d, BOOL bAsyn=%s)",
           lpszLogicalName ? lpszLogicalName : "", iTimeOut, bAsyn ? "TRUE" : "FALSE");
  // An empty or null name falls back to the class name plus "30", so class name "IDC" gives
  // "IDC30".
  if (lpszLogicalName != nullptr && *lpszLogicalName) m_sLogicalName = lpszLogicalName;
  else m_sLogicalName = m_sClassName + "30";
  TraceFmt(0x23, "WFSOpen(%s)...", m_sLogicalName.c_str());
  // This open is synchronous. It fills both version blocks and m_hService.
  HRESULT hr = WFSOpen(const_cast<char*>(m_sLogicalName.c_str()), m_hXFSApp, m_szAppID, m_dwTraceLevel,
                       static_cast<DWORD>(iTimeOut), m_dwVersionsRequired, &m_SrvcVersion, &m_SPIVersion, &m_hService);
  TraceFmt(6, "WFSOpen(%s) Complete hrRet=%s", m_sLogicalName.c_str(), GetResultName(hr).c_str());
  stringx app;
  app.Format("0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_hXFSApp)));
  // The trace flag gets a failure bit when hr is nonzero and a success bit otherwise.
  int flag = hr != 0 ? 0x1000 : 0x2000;
  TraceFmt(flag | 1,
           "hrRet(%s)=WFSOpen(lpszLogicalName=%s,m_hXFSApp=%s, m_szAppID=, m_dwTraceLevel=%s, iTimeOut=%d, "
           "dwReqVer=%d, m_sSvrVersinSupport=%s, m_sSPIVersinSupport=%s, m_hService=%d)",
           GetResultName(hr).c_str(), m_sLogicalName.c_str(), app.c_str(),
           GetFlagsName(NT_TRACE_LEVEL, static_cast<int>(m_dwTraceLevel)).c_str(), iTimeOut,
           static_cast<int>(m_dwVersionsRequired), m_SrvcVersion.szDescription, m_SPIVersion.szDescription,
           m_hService);
  if (hr == 0) {
    m_bOpened = 1;
    // With bRegister, the returned value becomes the register or status result, not the WFSOpen
    // result. Without it, the device counts as ready at once.
    if (bRegister) hr = RegisterAndGetStatus(iTimeOut, bAsyn);
    else m_bDeviceReady = 1;
  } else {
    m_bDeviceReady = 0;
    m_bOpened = 0;
  }
  TraceFmt(0x4000001, "Leave XFSBase::OpenDevice, hRet=%s", GetResultName(hr).c_str());
  return hr;
}

// Registers m_dwEventClass, then reads the status into m_szStatusText with tracing on. The ready
// flag is set only for state 0. DeviceStateToResult then maps the state to the returned code.
int XFSBase::RegisterAndGetStatus(int iTimeOut, int bAsyn) {
  int hr = RegisterMsg(m_dwEventClass, iTimeOut, bAsyn);
  if (hr != 0) {
    m_bDeviceReady = 0;
    return hr;
  }
  int state = GetDevStatus(m_szStatusText, 1, nullptr, nullptr);
  if (state == 0) m_bDeviceReady = 1;
  return DeviceStateToResult(state);
}

// iTimeOut and bAsyn are only traced; the registration is synchronous. The window handle is cast
// to int for the trace only.
int XFSBase::RegisterMsg(DWORD dwEventClass, int iTimeOut, int bAsyn) {
  HWND wnd = m_xfsWnd.GetWnd();
  int w = static_cast<int>(reinterpret_cast<intptr_t>(wnd));
  stringx classes = GetFlagsName(NT_EVENT_CLASS, static_cast<int>(dwEventClass));
  TraceFmt(0x4000001, "Enter XFSBase::RegisterMsg(int iTimeOut=%d, BOOL bAsyn=%s)", iTimeOut, bAsyn ? "TRUE" : "FALSE");
  TraceFmt(0x4000001, "WFSRegister(m_hService=%d, dwEventClass=%s, m_xfsWnd.GetWnd())=%d", m_hService,
           classes.c_str(), w);
  TraceFmt(2, "WFSRegister\r\n  hWndReg=%d\r\n  dwEventClass=%s", w, classes.c_str());
  HRESULT hr = WFSRegister(m_hService, dwEventClass, wnd);
  TraceFmt(0x4000001, "Leave XFSBase::RegisterMsg. hrRet=%s", GetResultName(hr).c_str());
  TraceFmt(6, "WFSRegister() hrRet=%s", GetResultName(hr).c_str());
  return hr;
}

int XFSBase::DRegisterMsg(DWORD dwEventClass, int iTimeOut, int bAsyn) {
  HWND wnd = m_xfsWnd.GetWnd();
  TraceFmt(0x4000001, "Enter XFSBase::DRegisterMsg(int iTimeOut=%d, BOOL bAsyn=%s)", iTimeOut, bAsyn ? "TRUE" : "FALSE");
  TraceFmt(0x4000001, "DRegisterMsg(m_hService=%d, dwEventClass=%s, m_xfsWnd.GetWnd())=%d", m_hService,
           GetFlagsName(NT_EVENT_CLASS, static_cast<int>(dwEventClass)).c_str(),
           static_cast<int>(reinterpret_cast<intptr_t>(wnd)));
  // Uses the same window and class mask as RegisterMsg, so it undoes exactly what OpenDevice
  // registered.
  HRESULT hr = WFSDeregister(m_hService, dwEventClass, wnd);
  TraceFmt(0x4000001, "Leave XFSBase::WFSDeregister. hrRet=%s", GetResultName(hr).c_str());
  TraceFmt(2, "WFSDeregister() hrRet=%s", GetResultName(hr).c_str());
  return hr;
}

int XFSBase::CloseDevice(int iTimeOut, int bAsyn) {
  // A pending command is cancelled first, waiting up to iTimeOut. If one is still tracked after
  // that, the device is not closed and -41 is returned.
  if (IsExecuting()) CancelRequest(nullptr, iTimeOut);
  if (IsBusy()) {
    TraceFmt(0x4000001, "Deveice Is Starting! hResult=%s", GetResultName(-41).c_str());
    return -41;
  }
  TraceFmt(0x4000001, "Enter XFSBase::CloseDevice(int iTimeOut=%d, BOOL bAsyn=%s)", iTimeOut, bAsyn ? "TRUE" : "FALSE");
  // The deregistration result is ignored; closing goes ahead either way.
  DRegisterMsg(m_dwEventClass, iTimeOut, bAsyn);
  HRESULT hr;
  if (!bAsyn) {
    TraceFmt(0x43, "WFSClose(hService=%d)...", m_hService);
    hr = WFSClose(m_hService);
    m_bDeviceReady = 0;
    m_bOpened = 0;
    TraceFmt((hr != 0 ? 0x1000 : 0x2000) | 7, "WFSClose() Complete hrRet=%s", GetResultName(hr).c_str());
  } else {
    // The ready and open flags are not cleared here. XFSEvent::OnCloseComplete clears the ready
    // flag when the close completes.
    REQUESTID requestId = 0;
    {
      // The lock is held across the call and the bookkeeping, so a reader of m_execReq under m_cs
      // never sees the close half recorded. Type 3 marks an asynchronous close.
      CSafeLock lock(m_cs);
      hr = WFSAsyncClose(m_hService, m_hwnd, &requestId);
      if (hr == 0) {
        m_execReq.req = requestId;
        m_execReq.info.req = requestId;
        m_execReq.info.type = 3;
        m_execReq.info.code = 0;
        m_execReq.bActive = 1;
      }
    }
    TraceFmt(4, "WFSAsyncClose() hrRet=%s", GetResultName(hr).c_str());
    TraceFmt(0x4000001, "hrRet(%s) = WFSAsyncClose(m_hService=%d, m_hwnd=%d, req=%d)", GetResultName(hr).c_str(),
             m_hService, static_cast<int>(reinterpret_cast<intptr_t>(m_hwnd)), static_cast<int>(requestId));
  }
  TraceFmt(0x4000001, "Leave XFSBase::CloseDevice. hrRet=%s", GetResultName(hr).c_str());
  return hr;
}

int XFSBase::CancelRequest(REQUESTID* lpRequestID, int iTimeOut) {
  // A null ID cancels whichever command is pending. Otherwise the cancel waits for that request
  // ID.
  if (lpRequestID == nullptr) return CancelExecuting(m_hService, iTimeOut);
  return CancelRequestAndWaitFor(m_hService, *lpRequestID, iTimeOut);
}

int XFSBase::SetDevReturnInfo(int hResult, stringx sCaller, tDevReturn* pDevReturn, _idc_status* pStatus,
                              int* pStatusResult, int iCount, int bTraceStatus, int bLog) {
  // Returns -1 only for a missing array or a count of zero or less. Every other path returns 0,
  // including one that throws.
  if (pDevReturn == nullptr || iCount <= 0) return -1;
  try {
    std::memset(pDevReturn, 0, sizeof(tDevReturn) * static_cast<size_t>(iCount));
    char statusText[1024] = {0};
    int queryResult = 0;
    _idc_status local;
    // A fresh status query. The caller's status copy is written only when the query succeeded;
    // otherwise pStatus is left as it was.
    int state = GetDevStatus(statusText, bTraceStatus, &local, &queryResult);
    if (pStatus != nullptr && queryResult == 0) *pStatus = local;
    pDevReturn[0].iLogicCode = hResult;
    pDevReturn[0].iPhyCode = state;
    if (pStatusResult != nullptr) *pStatusResult = queryResult;
    int code = 0;
    stringx desc, confDesc, listText;
    // The whole extra list of the status is looked at (ended by two zeros
    // even when it fills its field), not only its first entry.
    std::string extraCopy(local.szEtra, sizeof(local.szEtra));
    extraCopy.append(2, '\0');
    // The error list is parsed only after a successful query; a failed query goes to the not-found
    // branch.
    const char* extra = queryResult == 0 ? extraCopy.c_str() : nullptr;
    int found = extra != nullptr ? GetErrorInfo(&code, &desc, &confDesc, extra, &listText) : 0;
    stringx name = GetResultName(hResult);
    stringx stateName = GetValueName(NT_DEVICE_STATE, state);
    // iType gets the device error code. If the description holds a bracket code, entry 1 (when
    // iCount > 1) gets that code and its text, and acDesc changes from "(name/5)" to
    // "(name/5/text)" for code 5.
    if (found) {
      stringx codeText;
      codeText.Format("(%s/%d)", name.c_str(), code);
      pDevReturn[0].iType = code;
      int bracketCode = 0;
      stringx bracketText;
      if (ParseBracketCode(&bracketCode, &bracketText, desc)) {
        if (iCount > 1) {
          pDevReturn[1].iPhyCode = bracketCode;
          CopyBounded(pDevReturn[1].acDevDesc, 127, bracketText);
        }
        codeText.Format("(%s/%d/%s)", name.c_str(), code, bracketText.c_str());
      }
      CopyBounded(pDevReturn[0].acDevDesc, 128, desc);
      if (bLog)
        TraceFmt(0x4000001,
                 "%s, XFSCode=%s, DeviceStatus=%s, DeviceCode=%d \r\n                         DeviceDesc={%s}\r\n"
                 "                         ConfDesc={%s}",
                 sCaller.c_str(), name.c_str(), stateName.c_str(), code, desc.c_str(), confDesc.c_str());
      CopyBounded(pDevReturn[0].acDesc, 126, codeText);
    } else {
      stringx codeText;
      codeText.Format("(%s)", name.c_str());
      CopyBounded(pDevReturn[0].acDesc, 126, codeText);
      if (bLog) {
        listText.Trim(" \t\r\n");
        if (listText.empty())
          TraceFmt(0x4000001, "%s, XFSCode=%s, DeviceStatus=%s, Desc=%s", sCaller.c_str(), name.c_str(),
                   stateName.c_str(), "Empty");
        else
          TraceFmt(0x4000001, "%s, XFSCode=%s, DeviceStatus=%s, Desc={%s}", sCaller.c_str(), name.c_str(),
                   stateName.c_str(), listText.c_str());
      }
    }
  } catch (...) {
    // Exceptions are written to a file under Log\ZEP_XFS_LOG in the directory saved by the
    // constructor.
    WriteExceptionRecord("XFSBase::SetDevReturnInfo", m_sCurDir + "Log\\ZEP_XFS_LOG\\" + "Execption_Dll_Info", "a+");
  }
  return 0;
}

int XFSBase::SetLogInfo(const char* lpszLogName, int iDetail, int iConsole, int iBrief, HWND hLogWnd) {
  // A zero iConsole keeps the earlier console setting, so this call can only turn the console on.
  if (iConsole) m_iShowConsole = iConsole;
  m_bBriefTrace = iBrief;
  m_bDetailTrace = iDetail;
  m_sLogName = lpszLogName;
  // The brief log opens only when the detail log is enabled too. Both logs take their encryption
  // flag from CommonConfig.ini in the current directory, read at this call.
  if (m_bDetailTrace) {
    m_logDetail.Open(m_sLogName, m_iShowConsole, hLogWnd);
    char dir[1024] = {0};
    GetCurrentDirectoryA(sizeof(dir) - 1, dir);
    stringx file(dir);
    file += "\\CommonConfig.ini";
    int encrypt = static_cast<int>(GetPrivateProfileIntA("LOG", "LogEncryptForXFSDLL", 0, file.c_str()));
    m_logDetail.SetEncrypt(encrypt);
    if (m_bBriefTrace) {
      stringx brief;
      // The brief log is named after the log name plus "_BRIEF", or after the class name when
      // lpszLogName is null.
      brief.Format("%s_BRIEF", lpszLogName ? lpszLogName : m_sClassName.c_str());
      m_logBrief.Open(brief, 0, nullptr);
      m_logBrief.SetEncrypt(encrypt);
    }
  }
  return 0;
}

int XFSBase::ExecuteCMD(DWORD code, void* pText, DWORD dwArg1, uintptr_t dwArg2, void* pArg, DWORD dwArg3) {
  // The setting codes 2, 3 and 5 return -20 even after they take effect, the same as an unknown
  // code. For codes 6 to 8, dwArg2 holds the buffer address and pArg receives the new buffer.
  switch (code) {
    case 1: return TraceResult(1, static_cast<int*>(pText), dwArg2, reinterpret_cast<uintptr_t>(pArg));
    case 2:
      if (pText != nullptr)
        m_logDetail.SetLogPath(static_cast<const char*>(pText), static_cast<int>(dwArg1), static_cast<int>(dwArg3));
      return -20;
    case 3: m_dwVersionsRequired = dwArg1; return -20;
    case 5: m_iDescFlag = static_cast<int>(dwArg1); return -20;
    case 6: return AllocateBuffer(dwArg1, WFS_MEM_ZEROINIT, static_cast<LPVOID*>(pArg));
    case 7: return AllocateMore(dwArg1, reinterpret_cast<LPVOID>(dwArg2), static_cast<LPVOID*>(pArg));
    case 8: return FreeBuffer(reinterpret_cast<LPVOID>(dwArg2));
    default: return -20;
  }
}

int XFSBase::TraceResult(int code, int* pResult, uintptr_t, uintptr_t) {
  if (code != 1) return -20;
  // A null result pointer gives -52. Otherwise the result name is traced and 0 is returned.
  if (pResult == nullptr) return -52;
  TraceFmt(2, "%s", GetResultName(*pResult).c_str());
  return 0;
}

LRESULT XFSBase::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto* result = reinterpret_cast<LPWFSRESULT>(lParam);
  // Only the block of completion messages and the block of event messages are handled. Any other
  // message returns 0 without dispatch or freeing.
  bool listed = (uMsg >= WFS_OPEN_COMPLETE && uMsg <= WFS_EXECUTE_COMPLETE) ||
                (uMsg >= WFS_EXECUTE_EVENT && uMsg <= WFS_SYSTEM_EVENT);
  if (!listed) return 0;
  if (result != nullptr) {
    // The cancel record is copied under the lock only for the trace below.
    XFSCancelReq cancel;
    {
      CSafeLock lock(m_cs);
      cancel = m_cancelReq;
    }
    TraceFmt(0x4000001, "Receive SP MSG\r\n\t RequestID=%d, hResult=%s, dwCommandCode=%s, m_cancelReq.req=%d\r\n\t",
             static_cast<int>(result->RequestID), GetResultName(result->hResult).c_str(),
             GetValueName(NT_COMMAND, static_cast<int>(result->u.dwCommandCode)).c_str(),
             static_cast<int>(cancel.req));
    // A GetInfo completion skips CompleteRequest because it is matched by CompleteGetInfo. If
    // CompleteRequest throws, the method returns before dispatch and freeing.
    bool completion = uMsg >= WFS_OPEN_COMPLETE && uMsg <= WFS_EXECUTE_COMPLETE && uMsg != WFS_GETINFO_COMPLETE;
    if (completion) {
      try {
        CompleteRequest(result);
      } catch (...) {
        return 0;
      }
    }
  }
  if (m_pEvent != nullptr) DispatchEvent(hWnd, uMsg, wParam, lParam);
  // Event handlers run before the buffer is freed, so they must not keep the result. A GetInfo
  // result is freed unless CompleteGetInfo returns 1, which leaves the buffer to it.
  if (uMsg == WFS_GETINFO_COMPLETE) {
    if (CompleteGetInfo(result) != 1) FreeResult(result);
  } else {
    FreeResult(result);
  }
  return 0;
}

// m_pEvent must be non-null; WindowProc checks it before calling. An execute completion is also
// traced, with a failure or success flag taken from hResult.
LRESULT XFSBase::DispatchEvent(HWND, UINT uMsg, WPARAM, LPARAM lParam) {
  auto* r = reinterpret_cast<LPWFSRESULT>(lParam);
  switch (uMsg) {
    case WFS_OPEN_COMPLETE: m_pEvent->OnOpenComplete(r); break;
    case WFS_CLOSE_COMPLETE: m_pEvent->OnCloseComplete(r); break;
    case WFS_LOCK_COMPLETE: m_pEvent->OnLockComplete(r); break;
    case WFS_UNLOCK_COMPLETE: m_pEvent->OnUnlockComplete(r); break;
    case WFS_REGISTER_COMPLETE: m_pEvent->OnRegisterComplete(r); break;
    case WFS_DEREGISTER_COMPLETE: m_pEvent->OnDeregisterComplete(r); break;
    case WFS_GETINFO_COMPLETE: m_pEvent->OnGetInfoComplete(r); break;
    case WFS_EXECUTE_COMPLETE:
      if (r != nullptr)
        TraceFmt(r->hResult != 0 ? (0x40000 | 7) : (0x80000 | 7), "WFSAsyncExecute Comlpete(%s) hrRet=%s [ReqID: %d]",
                 GetValueName(NT_COMMAND, static_cast<int>(r->u.dwCommandCode)).c_str(),
                 GetResultName(r->hResult).c_str(), static_cast<int>(r->RequestID));
      m_pEvent->OnExecuteComplete(r);
      break;
    case WFS_EXECUTE_EVENT: m_pEvent->OnExecuteEvent(r); break;
    case WFS_SERVICE_EVENT: m_pEvent->OnServiceEvent(r); break;
    case WFS_USER_EVENT: m_pEvent->OnUserEvent(r); break;
    case WFS_SYSTEM_EVENT: m_pEvent->OnSystemEvent(r); break;
    default: break;
  }
  return 0;
}
