// Request core of the XFS client framework: commands, queries, cancellation
// and the bookkeeping of the one pending asynchronous command.
#pragma once

#include <xfs/api.h>

#include "XFS_Base/XFSAbs.h"

struct XFSReqInfo {
  REQUESTID req = 0;
  uint32_t type = 0;  // 1 asynchronous command, 2 waited query, 3 asynchronous close
  uint32_t code = 0;
};

struct XFSAsyncReq {
  REQUESTID req = 0;
  XFSReqInfo info;
  int32_t bActive = 0;
  void Clear() { *this = XFSAsyncReq(); }
};

struct XFSCancelReq {
  REQUESTID req = 0;
  HANDLE hEvent = nullptr;
  int32_t bWaiting = 0;
  void Clear() { *this = XFSCancelReq(); }
};

class XFSAbsImp : public XFSAbs {
 public:
  explicit XFSAbsImp(int iCreateArg);
  ~XFSAbsImp() override;

  virtual int Reserved1() { return 0; }
  virtual int Reserved2() { return 0; }
  virtual int XFSExecute(HSERVICE hService, DWORD dwCommand, LPVOID lpCmdData, DWORD dwTimeOut,
                         LPWFSRESULT* lppResult, int bAsync, HWND hWnd, REQUESTID* lpRequestID);
  virtual int XFSGetInfo(HSERVICE hService, DWORD dwCategory, LPVOID lpQueryDetails, DWORD dwTimeOut,
                         LPWFSRESULT* lppResult, int bTrace, int bAsync, HWND hWnd, REQUESTID* lpRequestID);
  virtual int CancelAsyncRequest(HSERVICE hService, REQUESTID requestId);

  virtual int IsExecuting();
  virtual int IsBusy();
  virtual int IsGetInfoPending();
  virtual int CancelRequestAndWaitFor(HSERVICE hService, REQUESTID requestId, int iTimeOut);
  virtual int CancelExecuting(HSERVICE hService, int iTimeOut);
  virtual int CompleteGetInfo(LPWFSRESULT lpResult);
  virtual int GetInfoAndWait(HSERVICE hService, DWORD dwCategory, LPVOID lpQueryDetails, DWORD dwTimeOut,
                             LPWFSRESULT* lppResult);

  static int AllocateBuffer(ULONG size, ULONG flags, LPVOID* lppBuffer);
  static int AllocateMore(ULONG size, LPVOID original, LPVOID* lppBuffer);
  static int FreeBuffer(LPVOID buffer);
  static int FreeResult(LPWFSRESULT result);

  // The pending asynchronous command (a copy, read under the lock).
  XFSAsyncReq PendingRequest();
  void SetDeviceReady(int ready) { m_bDeviceReady = ready; }
  int IsDeviceReady() const { return m_bDeviceReady; }
  int IsStartedUp() const { return m_bStartUp; }

 protected:
  // Completion bookkeeping on the helper window thread: clears the tracked
  // command when the completion is its own and wakes a cancel that waits for
  // this very request.
  void CompleteRequest(LPWFSRESULT lpResult);

  CSafeCriticalSection m_cs;
  int m_bStartUp = 0;
  int m_bDeviceReady = 0;
  HWND m_hwnd = nullptr;
  XFSCancelReq m_cancelReq;
  XFSAsyncReq m_execReq;
  XFSAsyncReq m_infoReq;
  HANDLE m_hInfoEvent = nullptr;
  LPWFSRESULT m_lpInfoResult = nullptr;
  REQUESTID m_lastCompleted = 0;  // the last tracked request that completed
};

// "%02d-%02d-%02d %02d:%02d:%02d.%d " of a result's time stamp.
stringx ResultTimeText(const SYSTEMTIME& st);
stringx CurrentDirectoryLogBase(const char* name);
