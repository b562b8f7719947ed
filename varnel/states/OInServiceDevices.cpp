// The camera's status for the host and the rear screen's device rows.
#include <windows.h>

#include "DevReturn.h"
#include "Dscreen/IDScreen.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"

namespace {

// The device letter the host fault message carries for the camera.
constexpr char kCameraId = 'M';

// Writes the three [CAMERA] keys into the file at the configured device path. transstatus is
// always "0".
void vWriteCameraStatus(const char* severity, const char* unsolicited) {
  const char* file = g_oConfiguration.m_szDevicePath;
  WritePrivateProfileStringA("CAMERA", "transstatus", "0", file);
  WritePrivateProfileStringA("CAMERA", "errseverity", severity, file);
  WritePrivateProfileStringA("CAMERA", "unsolicitedstatus", unsolicited, file);
}

}  // namespace

// Reports changes only. It returns 0 without the camera, with option 32 other than 2 or 3, or when
// the fault mark equals the one last reported. For example, a fault going from 0 to 1 writes
// severity "4", sends '4' and returns 1; the next call with the fault unchanged returns 0.
int OInService::iUpdateCameraStatus() {
  const int option = g_oConfiguration.m_aiHostOption[32];
  if (g_oConfiguration.CameraDev <= 0 || (option != 2 && option != 3)) return 0;
  const bool fault = g_bCameraFault != 0;
  if (fault == (m_iCameraFaultReported != 0)) return 0;
  if (fault) {
    vWriteCameraStatus("4", "000CM01:38:00:00");
    g_oTrace.vPrintError("ERR: CAMERA IN FATAL ERROR STATUS!\n");
  } else {
    vWriteCameraStatus("0", "000CM01:00:00:00");
  }
  // The mark is kept whatever the send returns, so one change is reported only once.
  m_iCameraFaultReported = fault ? 1 : 0;
  g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, kCameraId, fault ? '4' : '0');
  return 1;
}

void OInService::vRefreshDeviceRow(char letter) {
  iUpdateCameraStatus();
  // Zeroed, so a device that fills nothing leaves logic code 0.
  tDevReturn ret[kDevReturnEntries] = {};
  int row = -1;
  int rc = 0;
  switch (letter) {
    case 'D':
      if (!g_oConfiguration.m_iCardReaderType || !g_pCardReader) return;
      row = 1;
      rc = g_pCardReader->iGetStatus(ret);
      break;
    case 'E':
      if (!g_pCDM) return;
      row = 0;
      // The dispenser's kept last status is copied instead of being read now, and rc stays 0.
      // Without a kept status the row shows 0.
      if (const tDevReturn* last = g_pCDM->pGetDevStatus()) {
        for (int i = 0; i < kDevReturnEntries; ++i) ret[i] = last[i];
      }
      break;
    case 'F': {
      if (!g_pDEP) return;
      row = 5;
      _dep_status status{};
      rc = g_pDEP->GetStatus(ret, &status, 30000, 0);
      break;
    }
    case 'G':
      if (!g_pReceiptPrinter) return;
      row = 4;
      rc = g_pReceiptPrinter->iGetStatus(ret);
      break;
    case 'H':
      if (!g_pJournalDev) return;
      row = 3;
      rc = g_pJournalDev->iGetStatus(ret);
      break;
    case 'L':
      if (!g_pEPPKey) return;
      row = 2;
      rc = g_pEPPKey->iGetDevStatus(ret);
      break;
    default:
      // The camera ('M') has no row of its own: its check ran above.
      return;
  }
  // A failed read without a logical code shows the read's result.
  const int code = ret[0].iLogicCode != 0 ? ret[0].iLogicCode : rc;
  // For example, a receipt printer read returning 5 with logic code 0 shows 5 in row 4.
  ODScreen::oGetInstance()->vSetDevStatus(row, code, ret);
}
