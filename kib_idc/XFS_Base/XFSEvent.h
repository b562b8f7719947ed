// Generic handlers of the XFS manager's completions and events.
#pragma once

#include <xfs/api.h>

#include "XFS_Base/XFSDesc.h"

class XFSAbsImp;

class XFSEvent : public XFSDesc {
 public:
  XFSEvent() = default;
  ~XFSEvent() override = default;
  // The owner is the service object whose request core the handlers update.
  void SetOwner(XFSAbsImp* owner);

  virtual int OnOpenComplete(LPWFSRESULT r);
  virtual int OnCloseComplete(LPWFSRESULT r);
  virtual int OnLockComplete(LPWFSRESULT r) { return r ? r->hResult : 0; }
  virtual int OnUnlockComplete(LPWFSRESULT r) { return r ? r->hResult : 0; }
  virtual int OnRegisterComplete(LPWFSRESULT r) { return r ? r->hResult : 0; }
  virtual int OnDeregisterComplete(LPWFSRESULT r) { return r ? r->hResult : 0; }
  virtual int OnGetInfoComplete(LPWFSRESULT r) { return r ? r->hResult : 0; }
  virtual int OnExecuteComplete(LPWFSRESULT r) { return r ? r->hResult : 0; }
  virtual int OnExecuteEvent(LPWFSRESULT r);
  virtual int OnServiceEvent(LPWFSRESULT r);
  virtual int OnUserEvent(LPWFSRESULT r);
  virtual int OnSystemEvent(LPWFSRESULT r);
  virtual int OnSysUndeliverableMsg(LPVOID data, LPWFSRESULT r);
  virtual int OnSysAppDisConnect(LPVOID data, LPWFSRESULT r);
  virtual int OnSysVersionError(LPVOID data, LPWFSRESULT r);
  virtual int OnSysLockRequested(LPWFSRESULT r) { return r ? r->hResult : 0; }
  virtual int OnSysDeviceStatus(LPVOID data, LPWFSRESULT r);
  virtual int OnSysHardwareError(LPVOID data, LPWFSRESULT r);
  virtual int OnSysSoftwareError(LPVOID data, LPWFSRESULT r);
  virtual int OnSysUserError(LPVOID data, LPWFSRESULT r);

  // Fills an error record from a WFSHWERROR block; -1 without block or result.
  static int FillErrorInfo(_idc_error_data* record, LPWFSHWERROR block, LPWFSRESULT r);

 protected:
  int TraceEvent(const char* title, LPWFSRESULT r);
  void TraceHwError(LPWFSHWERROR block, const char* title);
  XFSAbsImp* m_pImp = nullptr;
};

// A description block shown as text: at most 1023 bytes, up to its first zero.
stringx DescriptionText(const BYTE* data, DWORD size);
