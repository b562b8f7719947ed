// The CEN/XFS manager API subset the terminal calls, with our own declarations.
// The manager runs in-process: service providers are C++ objects registered by
// logical name (see <xfs/provider.h>), completions and events are posted as
// window messages to the caller's windows after the call has returned.
#pragma once

#include <windows.h>

// Service handles are 16-bit; WFSOpen writes one through LPHSERVICE and every per-service call
// takes it.
typedef USHORT HSERVICE;
typedef HSERVICE* LPHSERVICE;
// The asynchronous calls write a request id through LPREQUESTID; WFSCancelAsyncRequest takes that
// id together with its service handle.
typedef ULONG REQUESTID;
typedef REQUESTID* LPREQUESTID;
// App handles come from WFSCreateAppHandle and are passed to WFSOpen.
typedef HANDLE HAPP;
typedef HAPP* LPHAPP;

// Lengths exclude the terminator; WFSVERSION adds one byte to each array for it.
#define WFSDDESCRIPTION_LEN 256
#define WFSDSYSSTATUS_LEN 256

// Version record written by WFSStartUp, and by WFSOpen once for the service and once for its
// provider interface.
struct WFSVERSION {
  WORD wVersion;
  WORD wLowVersion;
  WORD wHighVersion;
  CHAR szDescription[WFSDDESCRIPTION_LEN + 1];
  CHAR szSystemStatus[WFSDSYSSTATUS_LEN + 1];
};
typedef WFSVERSION* LPWFSVERSION;

// The record that completions and events carry, and that WFSExecute and WFSGetInfo hand back
// through lppResult; it is released with WFSFreeResult.
struct WFSRESULT {
  REQUESTID RequestID;
  HSERVICE hService;
  SYSTEMTIME tsTimestamp;
  HRESULT hResult;
  // A completion and an event use the same word: the former for its command or category code, the
  // latter for its event id.
  union {
    DWORD dwCommandCode;
    DWORD dwEventID;
  } u;
  // Call-specific output, held in memory chained to this record with WFMAllocateMore so that
  // WFSFreeResult frees it along with the record.
  LPVOID lpBuffer;
};
typedef WFSRESULT* LPWFSRESULT;

// Messages (WM_USER based).
#define WFS_OPEN_COMPLETE (WM_USER + 1)
#define WFS_CLOSE_COMPLETE (WM_USER + 2)
#define WFS_LOCK_COMPLETE (WM_USER + 3)
#define WFS_UNLOCK_COMPLETE (WM_USER + 4)
#define WFS_REGISTER_COMPLETE (WM_USER + 5)
#define WFS_DEREGISTER_COMPLETE (WM_USER + 6)
#define WFS_GETINFO_COMPLETE (WM_USER + 7)
#define WFS_EXECUTE_COMPLETE (WM_USER + 8)
// Event messages start at WM_USER + 20, clear of the completion messages, and the timer event sits
// at WM_USER + 100.
#define WFS_EXECUTE_EVENT (WM_USER + 20)
#define WFS_SERVICE_EVENT (WM_USER + 21)
#define WFS_USER_EVENT (WM_USER + 22)
#define WFS_SYSTEM_EVENT (WM_USER + 23)
#define WFS_TIMER_EVENT (WM_USER + 100)

// Event classes.
#define SERVICE_EVENTS 1
// Event classes are single bits, so WFSRegister and WFSDeregister can take several ORed together
// in dwEventClass.
#define USER_EVENTS 2
#define SYSTEM_EVENTS 4
#define EXECUTE_EVENTS 8

// System events.
#define WFS_SYSE_UNDELIVERABLE_MSG 1
#define WFS_SYSE_HARDWARE_ERROR 2
#define WFS_SYSE_VERSION_ERROR 3
#define WFS_SYSE_DEVICE_STATUS 4
#define WFS_SYSE_APP_DISCONNECT 5
#define WFS_SYSE_SOFTWARE_ERROR 6
#define WFS_SYSE_USER_ERROR 7
#define WFS_SYSE_LOCK_REQUESTED 8

// Error actions of WFSHWERROR.
#define WFS_ERR_ACT_NOACTION 0x0000
// Single bits, so WFSHWERROR's dwAction can combine several actions.
#define WFS_ERR_ACT_RESET 0x0001
#define WFS_ERR_ACT_SWERROR 0x0002
#define WFS_ERR_ACT_CONFIG 0x0004
#define WFS_ERR_ACT_HWCLEAR 0x0008
#define WFS_ERR_ACT_HWMAINT 0x0010
#define WFS_ERR_ACT_SUSPEND 0x0020

// Device states.
#define WFS_STAT_DEVONLINE 0
#define WFS_STAT_DEVOFFLINE 1
#define WFS_STAT_DEVPOWEROFF 2
#define WFS_STAT_DEVNODEVICE 3
#define WFS_STAT_DEVHWERROR 4
#define WFS_STAT_DEVUSERERROR 5
#define WFS_STAT_DEVBUSY 6
#define WFS_STAT_DEVFRAUDATTEMPT 7
#define WFS_STAT_DEVPOTENTIALFRAUD 8

// Trace levels of WFSOpen.
#define WFS_TRACE_API 0x00000001
// Single bits ORed together into WFSOpen's dwTraceLevel.
#define WFS_TRACE_ALL_API 0x00000002
#define WFS_TRACE_SPI 0x00000004
#define WFS_TRACE_ALL_SPI 0x00000008
#define WFS_TRACE_MGR 0x00000010

// A time-out of zero means no limit.
#define WFS_INDEFINITE_WAIT 0
// Bits for WFMAllocateBuffer's ulFlags.
#define WFS_MEM_SHARE 0x00000001
#define WFS_MEM_ZEROINIT 0x00000002

// Service classes.
#define WFS_SERVICE_CLASS_PTR 1
#define WFS_SERVICE_CLASS_IDC 2
#define WFS_SERVICE_CLASS_CDM 3
#define WFS_SERVICE_CLASS_PIN 4

// Results.
#define WFS_SUCCESS 0
// Zero is success and every error code is negative, so callers can test for failure with a sign
// check.
#define WFS_ERR_ALREADY_STARTED (-1)
#define WFS_ERR_API_VER_TOO_HIGH (-2)
#define WFS_ERR_API_VER_TOO_LOW (-3)
#define WFS_ERR_CANCELED (-4)
#define WFS_ERR_DEV_NOT_READY (-13)
#define WFS_ERR_HARDWARE_ERROR (-14)
#define WFS_ERR_INTERNAL_ERROR (-15)
#define WFS_ERR_INVALID_APP_HANDLE (-17)
#define WFS_ERR_INVALID_BUFFER (-18)
#define WFS_ERR_INVALID_CATEGORY (-19)
#define WFS_ERR_INVALID_COMMAND (-20)
#define WFS_ERR_INVALID_EVENT_CLASS (-21)
#define WFS_ERR_INVALID_HSERVICE (-22)
#define WFS_ERR_INVALID_HWND (-24)
#define WFS_ERR_INVALID_HWNDREG (-25)
#define WFS_ERR_INVALID_POINTER (-26)
#define WFS_ERR_INVALID_REQ_ID (-27)
#define WFS_ERR_NO_BLOCKING_CALL (-33)
#define WFS_ERR_NO_SUCH_THREAD (-35)
#define WFS_ERR_NOT_STARTED (-39)
#define WFS_ERR_NOT_REGISTERED (-40)
#define WFS_ERR_OP_IN_PROGRESS (-41)
#define WFS_ERR_OUT_OF_MEMORY (-42)
#define WFS_ERR_SERVICE_NOT_FOUND (-43)
#define WFS_ERR_SRVC_VER_TOO_HIGH (-46)
#define WFS_ERR_SRVC_VER_TOO_LOW (-47)
#define WFS_ERR_TIMEOUT (-48)
#define WFS_ERR_UNSUPP_CATEGORY (-49)
#define WFS_ERR_UNSUPP_COMMAND (-50)
#define WFS_ERR_INVALID_DATA (-52)
#define WFS_ERR_SOFTWARE_ERROR (-53)
#define WFS_ERR_CONNECTION_LOST (-54)
#define WFS_ERR_USER_ERROR (-55)
#define WFS_ERR_UNSUPP_DATA (-56)

// System event records.
struct WFSDEVSTATUS {
  LPSTR lpszPhysicalName;
  LPSTR lpszWorkstationName;
  // Holds one of the WFS_STAT_DEV codes above.
  DWORD dwState;
};
typedef WFSDEVSTATUS* LPWFSDEVSTATUS;

struct WFSHWERROR {
  LPSTR lpszLogicalName;
  LPSTR lpszPhysicalName;
  LPSTR lpszWorkstationName;
  LPSTR lpszAppID;
  // Holds WFS_ERR_ACT bits; dwSize gives the byte length of lpbDescription.
  DWORD dwAction;
  DWORD dwSize;
  LPBYTE lpbDescription;
};
typedef WFSHWERROR* LPWFSHWERROR;

struct WFSUNDEVMSG {
  LPSTR lpszLogicalName;
  LPSTR lpszWorkstationName;
  LPSTR lpszAppID;
  DWORD dwSize;
  LPBYTE lpbDescription;
  DWORD dwMsg;
  LPWFSRESULT lpWFSResult;
};
typedef WFSUNDEVMSG* LPWFSUNDEVMSG;

struct WFSAPPDISC {
  LPSTR lpszLogicalName;
  LPSTR lpszWorkstationName;
  LPSTR lpszAppID;
};
typedef WFSAPPDISC* LPWFSAPPDISC;

struct WFSVRSNERROR {
  LPSTR lpszLogicalName;
  LPSTR lpszWorkstationName;
  LPSTR lpszAppID;
  DWORD dwSize;
  LPBYTE lpbDescription;
  LPWFSVERSION lpWFSVersion;
};
typedef WFSVRSNERROR* LPWFSVRSNERROR;

// WFSStartUp comes before the other calls; it also registers the default simulated services when
// their names are still free.
HRESULT WFSStartUp(DWORD dwVersionsRequired, LPWFSVERSION lpWFSVersion);
HRESULT WFSCleanUp();
HRESULT WFSCreateAppHandle(LPHAPP lphApp);
HRESULT WFSDestroyAppHandle(HAPP hApp);
// On success the new session's handle is written to *lphService; dwTimeOut may be
// WFS_INDEFINITE_WAIT.
HRESULT WFSOpen(LPSTR lpszLogicalName, HAPP hApp, LPSTR lpszAppID, DWORD dwTraceLevel, DWORD dwTimeOut,
                DWORD dwSrvcVersionsRequired, LPWFSVERSION lpSrvcVersion, LPWFSVERSION lpSPIVersion,
                LPHSERVICE lphService);
HRESULT WFSClose(HSERVICE hService);
// The asynchronous forms write the request id and return at once; the completion is posted later
// as a window message to hWnd.
HRESULT WFSAsyncClose(HSERVICE hService, HWND hWnd, LPREQUESTID lpRequestID);
HRESULT WFSRegister(HSERVICE hService, DWORD dwEventClass, HWND hWndReg);
HRESULT WFSDeregister(HSERVICE hService, DWORD dwEventClass, HWND hWndReg);
// The synchronous forms return a result record through lppResult, which the caller releases with
// WFSFreeResult.
HRESULT WFSExecute(HSERVICE hService, DWORD dwCommand, LPVOID lpCmdData, DWORD dwTimeOut, LPWFSRESULT* lppResult);
HRESULT WFSAsyncExecute(HSERVICE hService, DWORD dwCommand, LPVOID lpCmdData, DWORD dwTimeOut, HWND hWnd,
                        LPREQUESTID lpRequestID);
HRESULT WFSGetInfo(HSERVICE hService, DWORD dwCategory, LPVOID lpQueryDetails, DWORD dwTimeOut,
                   LPWFSRESULT* lppResult);
HRESULT WFSAsyncGetInfo(HSERVICE hService, DWORD dwCategory, LPVOID lpQueryDetails, DWORD dwTimeOut, HWND hWnd,
                        LPREQUESTID lpRequestID);
HRESULT WFSCancelAsyncRequest(HSERVICE hService, REQUESTID RequestID);
HRESULT WFSCancelBlockingCall(DWORD dwThreadID);
BOOL WFSIsBlocking();
HRESULT WFSFreeResult(LPWFSRESULT lpResult);

HRESULT WFMAllocateBuffer(ULONG ulSize, ULONG ulFlags, LPVOID* lppvData);
// Chains another block to lpvOriginal so that it is freed together with that block.
HRESULT WFMAllocateMore(ULONG ulSize, LPVOID lpvOriginal, LPVOID* lppvData);
HRESULT WFMFreeBuffer(LPVOID lpvData);
