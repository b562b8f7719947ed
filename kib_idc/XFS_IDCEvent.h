// Card reader events: the execute, service and user events and the command
// completions of the card reader, handed to the application's callbacks.
#pragma once

#include "IDCDefine.h"
#include "XFS_Base/XFSEvent.h"

class XFS_IDC;

// Event numbers passed to the application.
enum {
  IDC_EVT_HARDWARE_ERROR = 202,
  IDC_EVT_DEVICE_STATUS = 204,
  IDC_EVT_APP_DISCONNECT = 205,
  IDC_EVT_SOFTWARE_ERROR = 206,
  IDC_EVT_USER_ERROR = 207,
  IDC_EVT_INVALID_TRACK_DATA = 209,
  IDC_EVT_MEDIA_INSERTED = 210,
  IDC_EVT_MEDIA_REMOVED = 211,
  IDC_EVT_CARD_ACTION = 212,
  IDC_EVT_RETAIN_BIN_THRESHOLD = 213,
  IDC_EVT_INVALID_MEDIA = 214,
  IDC_EVT_MEDIA_RETAINED = 215,
  IDC_EVT_MEDIA_DETECTED = 216,
  IDC_EVT_READ_RAW_DATA = 217,
  IDC_EVT_READ_RAW_DATA_2 = 218,
  IDC_EVT_EMVCLESS_TRANSACTION = 222,
  IDC_EVT_EMVCLESS_ISSUER_UPDATE = 223,
};

class XFS_IDCEvent : public XFSEvent {
 public:
  XFS_IDCEvent();
  ~XFS_IDCEvent() override = default;
  void SetCardReader(XFS_IDC* idc) { m_pIdc = idc; }

  int OnExecuteComplete(LPWFSRESULT r) override;
  int OnExecuteEvent(LPWFSRESULT r) override;
  int OnServiceEvent(LPWFSRESULT r) override;
  int OnUserEvent(LPWFSRESULT r) override;
  int OnSysAppDisConnect(LPVOID data, LPWFSRESULT r) override;
  int OnSysDeviceStatus(LPVOID data, LPWFSRESULT r) override;
  int OnSysHardwareError(LPVOID data, LPWFSRESULT r) override;
  int OnSysSoftwareError(LPVOID data, LPWFSRESULT r) override;
  int OnSysUserError(LPVOID data, LPWFSRESULT r) override;

  virtual int OnExeeInvalidTrackData(LPWFSRESULT r);
  virtual int OnExeeMediaInserted(LPWFSRESULT r);
  virtual int OnSrveMediaRemoved(LPWFSRESULT r);
  virtual int OnSrveCardAcion(LPWFSRESULT r);
  virtual int OnUsreRetainBinThreshold(LPWFSRESULT r);
  virtual int OnExeeInvalidMedia(LPWFSRESULT r);
  virtual int OnExeeMediaRetained(LPWFSRESULT r);
  virtual int OnSrveMediaDetected(LPWFSRESULT r);
  virtual int OnReadRawDataComplete(LPWFSRESULT r);
  virtual int OnEmvClessPerformTransactionComplete(LPWFSRESULT r);
  virtual int OnEmvClessIssuerUpdateComplete(LPWFSRESULT r);

  // The outputs of the last asynchronous contactless commands (the data of
  // events 222 and 223); they stay until the next completion of the same command.
  const _idc_emvcless_tx_output& EmvClessTxOutput() const { return m_EmvClessTxOutput; }
  const _idc_emvcless_issuer_output& EmvClessIssuerOutput() const { return m_EmvClessIssuerOutput; }

 private:
  int PassEventRecord(int event, const char* trace, LPWFSRESULT r, bool needsData);
  int PassError(int event, LPVOID data, LPWFSRESULT r);

  XFS_IDC* m_pIdc = nullptr;
  _idc_emvcless_tx_output m_EmvClessTxOutput;
  _idc_emvcless_issuer_output m_EmvClessIssuerOutput;
};
