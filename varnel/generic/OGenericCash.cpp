// The hub's cash dispenser duties: the reject and retract bin check, the
// device summary and closing the shutter after a dispense.
#include <cstdio>
#include <cstring>

#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"

namespace {

void vJournalDispenserLine(OGeneric& hub, const tDevReturn* ret, int errorClass) {
  const char* text = ret[1].acDevReturn;
  if (errorClass >= 1) {
    if (*text) hub.vJournalError(1, "CASH DISPENSER | (%d/%d/%s)\n", ret[0].iLogicCode, errorClass, text);
    else hub.vJournalError(1, "CASH DISPENSER | (%d/%d/)\n", ret[0].iLogicCode, errorClass);
  } else {
    if (*text) hub.vJournalWarning(1, "CASH DISPENSER | (%d/%d/%s)\n", ret[0].iLogicCode, errorClass, text);
    else hub.vJournalWarning(1, "CASH DISPENSER | (%d/%d/)\n", ret[0].iLogicCode, errorClass);
  }
}

}  // namespace

int OGeneric::iCheckDispenserBins() {
  if (!g_pCDM || !g_oConfiguration.m_iCashDispenser) return 1;
  tCashBox bins[32] = {};
  const int n = g_pCDM->iGetRejectBox(bins);
  int retractCount = 0;
  int rejectCount = 0;
  bool retractFull = false;
  bool rejectFull = false;
  for (int i = 0; i < n && i < 32; ++i) {
    // Unit type 2 is the retract bin, 6 the reject bin.
    if (bins[i].ucType == 2) {
      retractCount = bins[i].iCount;
      retractFull = retractFull || bins[i].cStatus == '7';
    } else if (bins[i].ucType == 6) {
      rejectCount = bins[i].iCount;
      rejectFull = rejectFull || bins[i].cStatus == '7';
    }
  }
  const int retractLimit = g_pCDM->m_iMaxRetractNum;
  const int rejectLimit = g_pCDM->m_iMaxRejectNum;
  if ((retractLimit != -1 && retractCount >= retractLimit) || retractFull) {
    const int fullError = GetPrivateProfileIntA("CDM", "RejectFullError", 0, g_oConfiguration.m_szCommonConfigPath);
    const tDevReturn* ret = g_pCDM->pGetLastReturn();
    const int errorClass = ret[0].iType == 0 ? fullError : ret[0].iType;
    vJournalDispenserLine(*this, ret, errorClass);
    vJournalMsg(9, "RETRACT BIN OVERFILL\n");
    g_oTrace.vPrint("RETRACT BIN OVERFILL\n");
    g_pCDM->m_iBinFull = 1;
    return 4;
  }
  if ((rejectLimit != -1 && rejectCount >= rejectLimit) || rejectFull) {
    const tDevReturn* ret = g_pCDM->pGetLastReturn();
    vJournalDispenserLine(*this, ret, ret[0].iType);
    vJournalMsg(9, "REJECT BIN OVERFILL\n");
    g_oTrace.vPrint("REJECT BIN OVERFILL\n");
    g_pCDM->m_iBinFull = 1;
    return g_oConfiguration.bIsDDC() ? 5 : 4;
  }
  g_pCDM->m_iBinFull = 0;
  return 1;
}

int OGeneric::vGetDeviceSummaryText(char* text) {
  if (!text) return 0;
  int lines = 0;
  std::string out = text;
  char line[128];
  if (g_oConfiguration.m_iCashDispenser && g_pCDM) {
    if (g_pCDM->iGetLastLogicCode() != 0) {
      std::snprintf(line, sizeof line, "CashDispenser ERR:%d\n", g_pCDM->iGetLastLogicCode());
      out += line;
      ++lines;
    } else {
      tCashBoxInfo boxes[OCashBox::kMaxCashBoxes];
      OCashBox::GetInstance().vGetAllCashBox(boxes);
      for (const tCashBoxInfo& box : boxes) {
        if (box.iValue <= 0 || !box.szId[0]) continue;
        const char letter = static_cast<char>(0x40 + box.iNoteType);
        if (box.cStatus == '1') std::snprintf(line, sizeof line, " Cas(%c) Low\n", letter);
        else if (box.cStatus == '2') std::snprintf(line, sizeof line, " Cas(%c) Empty\n", letter);
        else continue;
        out += line;
        ++lines;
      }
    }
  }
  if (g_oConfiguration.m_iCardReaderType && g_pCardReader) g_oTrace.vPrint("CARDDEV summary NOT AVAILABLE\n");
  std::strcpy(text, out.c_str());
  return lines;
}

int OGeneric::iCloseShutterWithRetry(int) {
  if (!g_pCDM) return 1;
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  const int jamCode = GetPrivateProfileIntA("CDM", "CloseShutterReturnError", 0, ini);
  if (jamCode == 0) return g_pCDM->iCloseShutter();
  const int sleepMs = GetPrivateProfileIntA("CDM", "BlindCloseShuetterSleepTime", 3000, ini);
  const int retries = GetPrivateProfileIntA("CDM", "BlindRetryCount", 3, ini);
  int rc = g_pCDM->iCloseShutter();
  for (int attempt = 0; rc == 2 && attempt < retries; ++attempt) {
    Sleep(static_cast<DWORD>(sleepMs));
    rc = g_pCDM->iCloseShutter();
  }
  return rc;
}

int OGeneric::iSendDeviceStatusToApp(int, int, int, const tDevReturn*, int*, int*, int*) {
  g_oTrace.vPrint("OGeneric::iSendDeviceStatusToApp NOT AVAILABLE\n");
  return 1;
}
