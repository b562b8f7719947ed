/*
 * Receives what XFSBase::WindowProc dispatches. Open and close completions set the owner's ready
 * flag. Execute, service, user and system events are traced with their time stamp and event name.
 * System events are further split by event ID into handlers that trace the data block of each
 * event. SetOwner must run first, so that both the ready-flag target and the trace owner are set.
 * Handlers only read the result, and WindowProc frees it afterwards.
 */
#include "XFS_Base/XFSEvent.h"

#include <cstring>

#include "XFS_Base/XFSAbsImp.h"

namespace {

// Keeps null pointers out of the %s arguments.
const char* Str(const char* text) { return text != nullptr ? text : ""; }

// Copies up to size bytes without a terminator, so a 40-character name into a 32-byte field fills
// all 32. FillErrorInfo zeroes the record first.
void CopyText(char* field, size_t size, const char* text) {
  if (text == nullptr) return;
  size_t n = strnlen(text, size);
  std::memcpy(field, text, n);
}

}  // namespace

// Copies at most 1023 bytes into a zeroed buffer, so the text always ends in a zero. A dwSize of
// 2000 keeps 1023 bytes. The text also stops at the first zero byte in the data.
stringx DescriptionText(const BYTE* data, DWORD size) {
  char buffer[1024] = {0};
  if (data != nullptr && size > 0) std::memcpy(buffer, data, size < 1023 ? size : 1023);
  return stringx(buffer);
}

// Both pointers name the same object: m_pImp for the ready flag, m_pOwner for traces through
// XFSDesc.
void XFSEvent::SetOwner(XFSAbsImp* owner) {
  m_pImp = owner;
  m_pOwner = owner;
}

// Returns the completion hResult, or 0 for a null result.
int XFSEvent::OnOpenComplete(LPWFSRESULT r) {
  if (m_pImp) m_pImp->SetDeviceReady(1);
  return r ? r->hResult : 0;
}

int XFSEvent::OnCloseComplete(LPWFSRESULT r) {
  if (m_pImp) m_pImp->SetDeviceReady(0);
  return r ? r->hResult : 0;
}

// Returns 0 for a null result, otherwise its hResult.
int XFSEvent::TraceEvent(const char* title, LPWFSRESULT r) {
  if (r == nullptr) return 0;
  stringx stamp = ResultTimeText(r->tsTimestamp);
  stringx name = GetValueName(NT_EVENT, static_cast<int>(r->u.dwEventID));
  TraceFmt(0x100003,
           "    XFSEvent::%s. \r\n            RequestID = %d\r\n            hService=%d\r\n            tsTimestamp=%s\r\n"
           "            hResult=%d\r\n            dwEventID=%s",
           title, static_cast<int>(r->RequestID), r->hService, stamp.c_str(), r->hResult, name.c_str());
  return r->hResult;
}

int XFSEvent::OnExecuteEvent(LPWFSRESULT r) { return TraceEvent("OnExecuteEvent", r); }
int XFSEvent::OnServiceEvent(LPWFSRESULT r) { return TraceEvent("OnServiceEvent", r); }
int XFSEvent::OnUserEvent(LPWFSRESULT r) { return TraceEvent("OnUserEvent", r); }

int XFSEvent::OnSystemEvent(LPWFSRESULT r) {
  if (r == nullptr) return 0;
  TraceEvent("OnSystemEvent", r);
  // The event ID chooses the handler, and each handler gets lpBuffer as its data block. A lock
  // request gets only the result.
  switch (r->u.dwEventID) {
    case WFS_SYSE_UNDELIVERABLE_MSG: OnSysUndeliverableMsg(r->lpBuffer, r); break;
    case WFS_SYSE_HARDWARE_ERROR: OnSysHardwareError(r->lpBuffer, r); break;
    case WFS_SYSE_VERSION_ERROR: OnSysVersionError(r->lpBuffer, r); break;
    case WFS_SYSE_DEVICE_STATUS: OnSysDeviceStatus(r->lpBuffer, r); break;
    case WFS_SYSE_APP_DISCONNECT: OnSysAppDisConnect(r->lpBuffer, r); break;
    case WFS_SYSE_SOFTWARE_ERROR: OnSysSoftwareError(r->lpBuffer, r); break;
    case WFS_SYSE_USER_ERROR: OnSysUserError(r->lpBuffer, r); break;
    case WFS_SYSE_LOCK_REQUESTED: OnSysLockRequested(r); break;
    default: break;
  }
  return r->hResult;
}

int XFSEvent::OnSysUndeliverableMsg(LPVOID data, LPWFSRESULT) {
  auto* m = static_cast<LPWFSUNDEVMSG>(data);
  if (m == nullptr) return 0;
  try {
    TraceFmt(0x100003,
             "    XFSEvent::OnSysUndeliverableMsg:\r\n             lpszLogicalName=%s\r\n             "
             "lpszWorkstationName=%s\r\n             lpszAppID=%s\r\n             dwSize=%d\r\n             "
             "lpbDescription={%s}\r\n             dwMsg=%d",
             Str(m->lpszLogicalName), Str(m->lpszWorkstationName), Str(m->lpszAppID), static_cast<int>(m->dwSize),
             DescriptionText(m->lpbDescription, m->dwSize).c_str(), static_cast<int>(m->dwMsg));
  } catch (...) {
  }
  // The return value comes from the result embedded in the message, or 0 when there is none.
  return m->lpWFSResult != nullptr ? m->lpWFSResult->hResult : 0;
}

int XFSEvent::OnSysAppDisConnect(LPVOID data, LPWFSRESULT) {
  auto* m = static_cast<LPWFSAPPDISC>(data);
  if (m == nullptr) return 0;
  try {
    TraceFmt(0x100003,
             "    XFSEvent::OnSysAppDisConnect: \r\n            lpszLogicalName=%s\r\n            "
             "lpszWorkstationName=%s\r\n            lpszAppID=%s",
             Str(m->lpszLogicalName), Str(m->lpszWorkstationName), Str(m->lpszAppID));
  } catch (...) {
  }
  return 0;
}

int XFSEvent::OnSysVersionError(LPVOID data, LPWFSRESULT) {
  auto* m = static_cast<LPWFSVRSNERROR>(data);
  // Nothing is traced without the version block, since every version field is read through it.
  if (m == nullptr || m->lpWFSVersion == nullptr) return 0;
  try {
    TraceFmt(0x100003,
             "    XFSEvent::OnSysVersionError: \r\n           lpszLogicalName=%s\r\n           lpszWorkstationName=%s\r\n"
             "           lpszAppID=%s\r\n           dwSize=%d\r\n           lpbDescription=%s\r\n           "
             "wVersion=%d\r\n           wLowVersion=%d\r\n           wHighVersion=%d\r\n           szDescription=%s\r\n"
             "           szSystemStatus=%s",
             Str(m->lpszLogicalName), Str(m->lpszWorkstationName), Str(m->lpszAppID), static_cast<int>(m->dwSize),
             DescriptionText(m->lpbDescription, m->dwSize).c_str(), m->lpWFSVersion->wVersion,
             m->lpWFSVersion->wLowVersion, m->lpWFSVersion->wHighVersion, m->lpWFSVersion->szDescription,
             m->lpWFSVersion->szSystemStatus);
  } catch (...) {
  }
  return 0;
}

int XFSEvent::OnSysDeviceStatus(LPVOID data, LPWFSRESULT) {
  auto* m = static_cast<LPWFSDEVSTATUS>(data);
  if (m == nullptr) return 0;
  TraceFmt(0x100003,
           "    XFSEvent::OnSysDeviceStatus: \r\n            lpszPhysicalName=%s\r\n            "
           "lpszWorkstationName=%s\r\n            dwState=%s",
           Str(m->lpszPhysicalName), Str(m->lpszWorkstationName),
           GetValueName(NT_DEVICE_STATE, static_cast<int>(m->dwState)).c_str());
  return 0;
}

// Shared by the hardware, software and user error events, which all pass the same block type here.
void XFSEvent::TraceHwError(LPWFSHWERROR m, const char* title) {
  if (m == nullptr) return;
  TraceFmt(0x100003,
           "%s:\r\n               lpszLogicalName=%s\r\n               lpszPhysicalName=%s\r\n               "
           "lpszWorkstationName=%s\r\n               lpszAppID=%s\r\n               dwAction=%d\r\n               "
           "dwSize=%d\r\n               lpbDescription=%s",
           title, Str(m->lpszLogicalName), Str(m->lpszPhysicalName), Str(m->lpszWorkstationName), Str(m->lpszAppID),
           static_cast<int>(m->dwAction), static_cast<int>(m->dwSize),
           DescriptionText(m->lpbDescription, m->dwSize).c_str());
}

int XFSEvent::OnSysHardwareError(LPVOID data, LPWFSRESULT) {
  TraceHwError(static_cast<LPWFSHWERROR>(data), "    XFSEvent::OnSysHardwareError");
  return 0;
}

int XFSEvent::OnSysSoftwareError(LPVOID data, LPWFSRESULT) {
  TraceHwError(static_cast<LPWFSHWERROR>(data), "    XFSEvent::OnSysSoftwareError");
  return 0;
}

int XFSEvent::OnSysUserError(LPVOID data, LPWFSRESULT) {
  TraceHwError(static_cast<LPWFSHWERROR>(data), "    XFSEvent::OnSysUserError");
  return 0;
}

int XFSEvent::FillErrorInfo(_idc_error_data* record, LPWFSHWERROR block, LPWFSRESULT r) {
  // Returns -1 and leaves the record untouched when block or r is null. record itself must not be
  // null.
  if (block == nullptr || r == nullptr) return -1;
  std::memset(record, 0, sizeof(*record));
  CopyText(record->szLogicalName, sizeof(record->szLogicalName), block->lpszLogicalName);
  CopyText(record->szPhysicalName, sizeof(record->szPhysicalName), block->lpszPhysicalName);
  CopyText(record->szWorkstationName, sizeof(record->szWorkstationName), block->lpszWorkstationName);
  CopyText(record->szAppID, sizeof(record->szAppID), block->lpszAppID);
  record->dwAction = block->dwAction;
  // Longer descriptions are cut to the field size. dwSize stays 0 when there is no description.
  if (block->lpbDescription != nullptr && block->dwSize > 0) {
    DWORD n = block->dwSize < sizeof(record->bDescription) ? block->dwSize : sizeof(record->bDescription);
    std::memcpy(record->bDescription, block->lpbDescription, n);
    record->dwSize = n;
  }
  record->hResult = r->hResult;
  return 0;
}
