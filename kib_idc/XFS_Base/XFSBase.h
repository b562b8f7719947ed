// Session base: XFS start-up with the helper window, the service session,
// event registration, and the result array of every command.
#pragma once

#include <xfs/api.h>

#include "XFS_Base/XFSAbsImp.h"
#include "XFS_Base/XFSWnd.h"

class XFSEvent;

// Derived classes supply GetDevStatus and ResetDevice. The other session steps are shared and can
// be overridden.
class XFSBase : public XFSAbsImp {
 public:
  XFSBase(int iCreateArg, const stringx& className);
  ~XFSBase() override;

  virtual int InitXFS(WORD wVersion, WFSVERSION* lpVersion);
  virtual int UninitXFS(int iTimeOut);
  virtual int OpenDevice(const char* lpszLogicalName, int iTimeOut, int bAsyn, int bRegister);
  virtual int CloseDevice(int iTimeOut, int bAsyn);
  // Returns the device state; RegisterAndGetStatus treats 0 as ready. pStatus and pResult may be
  // null, as RegisterAndGetStatus passes them.
  virtual int GetDevStatus(char* pszStatusText, int bTrace, _idc_status* pStatus, int* pResult) = 0;
  virtual int RegisterMsg(DWORD dwEventClass, int iTimeOut, int bAsyn);
  virtual int DRegisterMsg(DWORD dwEventClass, int iTimeOut, int bAsyn);
  virtual int ResetDevice(int iTimeOut) = 0;
  virtual int StartUp(WORD wVersion, WFSVERSION* lpVersion);
  virtual int CleanUp();
  virtual void DestroyAppHandle();
  virtual int RegisterAndGetStatus(int iTimeOut, int bAsyn);
  virtual int SetDevReturnInfo(int hResult, stringx sCaller, tDevReturn* pDevReturn, _idc_status* pStatus,
                               int* pStatusResult, int iCount, int bTraceStatus, int bLog);
  virtual int CancelRequest(REQUESTID* lpRequestID, int iTimeOut);
  virtual int SetLogInfo(const char* lpszLogName, int iDetail, int iConsole, int iBrief, HWND hLogWnd);
  virtual void SetDelegateFun(IDC_DELEGATE_FUN fn) { m_pfnDelegate = fn; }
  virtual void SetEventCallBackWnd(HWND hWnd) { m_hEventWnd = hWnd; }
  // dwArg2 carries a buffer address for the memory codes, so it is pointer wide.
  virtual int ExecuteCMD(DWORD code, void* pText, DWORD dwArg1, uintptr_t dwArg2, void* pArg, DWORD dwArg3);
  virtual int TraceResult(int code, int* pResult, uintptr_t, uintptr_t);

  // Not owned. It must stay valid while the helper window can deliver messages.
  void SetEventObject(XFSEvent* event) { m_pEvent = event; }
  // Runs for the helper window and does the request bookkeeping before dispatch.
  LRESULT WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT DispatchEvent(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HSERVICE GetService() const { return m_hService; }
  HWND GetHelperWnd() const { return m_xfsWnd.GetWnd(); }
  int IsOpened() const { return m_bOpened; }
  DWORD VersionsRequired() const { return m_dwVersionsRequired; }

 protected:
  stringx m_sClassName;
  stringx m_sLogicalName;
  // The same mask is registered on open and deregistered on close.
  DWORD m_dwEventClass = SERVICE_EVENTS | USER_EVENTS | SYSTEM_EVENTS | EXECUTE_EVENTS;
  XFSEvent* m_pEvent = nullptr;
  // Filled by the status query in RegisterAndGetStatus.
  char m_szStatusText[1024] = {0};
  XFSWnd m_xfsWnd;
  WFSVERSION m_xfsVersion = {};
  HAPP m_hXFSApp = nullptr;
  DWORD m_dwTraceLevel = WFS_TRACE_ALL_API | WFS_TRACE_ALL_SPI;
  char m_szAppID[256] = {0};
  HSERVICE m_hService = 0;
  WFSVERSION m_SPIVersion = {};
  WFSVERSION m_SrvcVersion = {};
  // 0 means unset, in which case InitXFS applies its default range.
  DWORD m_dwVersionsRequired = 0;
  stringx m_sCurDir;
};
