/*
 * Runs a thread that, when enabled, periodically reads each present device's status record and
 * sends it over IPC to that device's peer pipe. A static table pairs each pipe name with a message
 * id, a record size and a read function. Most reads go through a template that takes the device
 * from a global wrapper and calls its GetStatus. Svc alternates push cycles with a pause that
 * waits on an event. vStopPush sets a flag and signals that event, so a stop cuts the wait short
 * and is also seen between devices.
 */
#include "aux/CRegularUpdateDeviceInfo.h"

#include <windows.h>

#include "app/DeviceGlobals.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"

namespace {

// The same timeout is passed to each GetStatus and to each IPC send.
constexpr int kStatusTimeoutMs = 180000;

// One device of the push: its peer pipe, message id and status read.
struct tStatusPush {
  const char* pipe;
  int msgId;
  // The number of bytes sent from the record buffer. For both card readers it is a fixed 1036.
  int size;
  // 0 when the status was read into the record; -1 when the device is absent.
  int (*read)(void*);
};

// The first non-null SIU wrapper, checked in this order, supplies the device. Without any SIU
// wrapper, the sensor entry is skipped.
ISIU* pSiuDevice() {
  if (g_pSiuSensor) return g_pSiuSensor->pGetDev();
  if (g_pSiuDoor) return g_pSiuDoor->pGetDev();
  if (g_pSiuIndicator) return g_pSiuIndicator->pGetDev();
  if (g_pSiuLight) return g_pSiuLight->pGetDev();
  if (g_pSiuAuxiliary) return g_pSiuAuxiliary->pGetDev();
  return nullptr;
}

// The device's GetStatus into its record type; -1 without the device.
template <class Record, class Device, Device* (*device)()>
int iReadStatus(void* record) {
  // The device getter is a template argument, so every instantiation is a plain function that fits
  // the table's pointer type.
  Device* dev = device();
  if (!dev) return -1;
  // The return entries are zero-filled and then discarded. Only the record and GetStatus's result
  // matter to the push.
  tDevReturn ret[kDevReturnEntries] = {};
  return dev->GetStatus(ret, static_cast<Record*>(record), kStatusTimeoutMs, 0);
}

IKIB_CDM* pCdmDevice() { return g_pCDM ? g_pCDM->pGetDev() : nullptr; }
OConsumerPrnDev* pReceiptDevice() { return g_pReceiptPrinter ? g_pReceiptPrinter->pGetDev() : nullptr; }
OJournalPrnDev* pJournalDevice() { return g_pJournalDev ? &g_pJournalDev->Device() : nullptr; }
IPIN* pPinDevice() { return g_pEPPKey ? g_pEPPKey->pGetPin() : nullptr; }
IBCR* pBarcodeDevice() { return g_pBCR; }
ICDM* pCoinDevice() { return g_pCoinCDM; }
ICIM* pCashInDevice() { return g_pCIM; }
IDEP* pEnvelopeDevice() { return g_pDEP; }
ICAM* pCameraDevice() { return g_pCAM; }
IIPM* pIpmDevice() { return g_pIPM; }
// The card and contactless readers are read through their own functions with a fixed size of 1036,
// which those functions check against their record type.
int iReadCardReader(void* record) { return iReadCardReaderStatusRecord(record, 1036); }
int iReadRFReader(void* record) { return iReadRFReaderStatusRecord(record, 1036); }

const tStatusPush* pPushTable(int* count) {
  // Table order is push order. Entries that share a message id (150, 250, 350) are told apart only
  // by their pipe. The count comes from the array size, so adding an entry needs no other change.
  static const tStatusPush table[] = {
      {"IPC_PIPE_NAME_KIB_SENSOR_FOR_VARNEL", 850, sizeof(_wfs_siu_status_ex),
       iReadStatus<_wfs_siu_status_ex, ISIU, pSiuDevice>},
      {"IPC_PIPE_NAME_KIB_CARDREADER_FOR_VARNEL", 250, 1036, iReadCardReader},
      {"IPC_PIPE_NAME_KIB_CARDDISPENSE_FOR_VARNEL", 350, sizeof(_CDM_STATUS_EX),
       iReadStatus<_CDM_STATUS_EX, IKIB_CDM, pCdmDevice>},
      {"IPC_PIPE_NAME_KIB_RECEIPT_FOR_VARNEL", 150, sizeof(_ptr_status),
       iReadStatus<_ptr_status, OConsumerPrnDev, pReceiptDevice>},
      {"IPC_PIPE_NAME_KIB_JOURNAL_FOR_VARNEL", 150, sizeof(_ptr_status),
       iReadStatus<_ptr_status, OJournalPrnDev, pJournalDevice>},
      {"IPC_PIPE_NAME_KIB_EPP_FOR_VARNEL", 450, sizeof(_pin_status_ex), iReadStatus<_pin_status_ex, IPIN, pPinDevice>},
      {"IPC_PIPE_NAME_KIB_BARCODE_FOR_VARNEL", 1550, sizeof(wfs_bcr_status_ex),
       iReadStatus<wfs_bcr_status_ex, IBCR, pBarcodeDevice>},
      {"IPC_PIPE_NAME_KIB_COINDISPENSER_FOR_VARNEL", 350, sizeof(_CDM_STATUS_EX),
       iReadStatus<_CDM_STATUS_EX, ICDM, pCoinDevice>},
      {"IPC_PIPE_NAME_KIB_CASHDEPOSIT_FOR_VARNEL", 1361, sizeof(_CIM_STATUS), iReadStatus<_CIM_STATUS, ICIM, pCashInDevice>},
      {"IPC_PIPE_NAME_KIB_ENVELOPE_FOR_VARNEL", 650, sizeof(_dep_status), iReadStatus<_dep_status, IDEP, pEnvelopeDevice>},
      {"IPC_PIPE_NAME_KIB_CAMERA_FOR_VARNEL", 1050, sizeof(_CAM_status), iReadStatus<_CAM_status, ICAM, pCameraDevice>},
      {"IPC_PIPE_NAME_KIB_RFREADER_FOR_VARNEL", 250, 1036, iReadRFReader},
      {"IPC_PIPE_NAME_KIB_IPM_FOR_VARNEL", 1650, sizeof(_ipm_status_), iReadStatus<_ipm_status_, IIPM, pIpmDevice>},
  };
  *count = static_cast<int>(sizeof table / sizeof table[0]);
  return table;
}

}  // namespace

CRegularUpdateDeviceInfo& CRegularUpdateDeviceInfo::GetInstance() {
  static CRegularUpdateDeviceInfo* instance = new CRegularUpdateDeviceInfo();
  return *instance;
}

void CRegularUpdateDeviceInfo::vLoadSettings() {
  const char* common = g_oConfiguration.m_szCommonConfigPath;
  // A flag of 0 (the default) makes Svc return without pushing. The period defaults to 180
  // seconds.
  bEnabled = static_cast<int32_t>(GetPrivateProfileIntA("CUSTOMIZE", "RegularUpdateDeviceInfoFlag", 0, common));
  iPeriodSec = static_cast<int32_t>(GetPrivateProfileIntA("CUSTOMIZE", "RegularUpdateDeviceInfoTime", 180, common));
}

void CRegularUpdateDeviceInfo::vPushAllStatus() {
  // Large enough for the largest record (item processing module).
  alignas(8) unsigned char record[1280];
  // The check covers only these four types. Any new record type larger than 1280 bytes must be
  // added here as well.
  static_assert(sizeof(_ipm_status_) <= sizeof record && sizeof(_wfs_siu_status_ex) <= sizeof record &&
                sizeof(_CDM_STATUS_EX) <= sizeof record && sizeof(_CIM_STATUS) <= sizeof record);
  int count = 0;
  const tStatusPush* table = pPushTable(&count);
  for (int i = 0; i < count; ++i) {
    const tStatusPush& push = table[i];
    // The stop flag is checked before each device. A stop therefore lands between devices rather
    // than after a whole cycle, which can take up to 180 s per device.
    if (m_bStop) return;
    // The buffer is cleared so that bytes the read leaves untouched go out as zero, not as the
    // previous device's data.
    memset(record, 0, sizeof record);
    // A non-zero result, for an absent device or a failed GetStatus, skips the send for that
    // device.
    if (push.read(record) != 0) continue;
    g_oGeneric.SendCommonIPCDataForSendStatus(push.pipe, push.msgId, record, push.size, kStatusTimeoutMs);
  }
}

int CRegularUpdateDeviceInfo::Svc() {
  vLoadSettings();
  // When disabled, the thread body returns at once.
  if (bEnabled == 0) return 0;
  while (!m_bStop) {
    vPushAllStatus();
    // A negative period counts as 0, so cycles run back to back. Example: 180 gives 180000 ms.
    const DWORD pauseMs = static_cast<DWORD>(iPeriodSec > 0 ? iPeriodSec : 0) * 1000;
    // Without an event, a plain Sleep is used, so a stop is seen only after the pause. With the
    // event, a signal ends the loop at once.
    if (!m_hWake) Sleep(pauseMs);
    else if (WaitForSingleObject(m_hWake, pauseMs) == WAIT_OBJECT_0) break;
  }
  return 0;
}

void CRegularUpdateDeviceInfo::vStopPush() {
  // The flag is set before signalling, so both the woken wait and the per-device check see the
  // stop. The thread is then stopped through Stop(10000) if it is still running.
  m_bStop = true;
  if (m_hWake) SetEvent(m_hWake);
  if (IsRunning()) Stop(10000);
}
