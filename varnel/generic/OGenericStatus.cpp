// The device status file Device.ini that the host link program reads.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "deposit/CashDepositImp.h"
#include "Hardware/CRFReader.h"
#include "cheque/CChequeImp.h"
#include "deposit/CNightSafeDeposit.h"
#include "print/StatementPrinter.h"
#include "states/CPalmState.h"

namespace {

// A named system mutex, so every process that opens this name is serialised on the device file.
const char kUpdateStatusMutex[] = "Update Status Mutex";
constexpr char kFS = 28;  // field separator of the MDS texts

// Device states 0 and 6 both count as no fault in every status writer below.
bool bFine(int deviceState) { return deviceState == 0 || deviceState == 6; }
// Read on each call, so a change to the configuration takes effect without a restart; an absent
// key counts as on.
bool bMdsTexts() {
  return GetPrivateProfileIntA("CUSTOMIZE", "SupportMDSStatus", 1, g_oConfiguration.m_szCommonConfigPath) != 0;
}
bool bEnvelopEmulation() {
  return GetPrivateProfileIntA("CHK", "EnvelopEmulation", 0, g_oConfiguration.m_szCommonConfigPath) == 1;
}

}  // namespace

// Every status writer goes through here to the file at m_szDevicePath, one key at a time.
void OGeneric::vWriteDeviceKey(const char* section, const char* key, const char* value) {
  WritePrivateProfileStringA(section, key, value, g_oConfiguration.m_szDevicePath);
}

// Writes a single character as a one-character string, e.g. '4' becomes "4".
void OGeneric::vWriteDeviceKey(const char* section, const char* key, char value) {
  const char text[2] = {value, 0};
  vWriteDeviceKey(section, key, text);
}

// Always returns 0; out needs room for at least five bytes, e.g. code 42 gives "0042".
int OGeneric::sFormatCode4(char, int code, char* out) {
  sprintf(out, "%04d", code);
  return 0;
}

// Looks up the decimal code under KIBErrorcode in KIBErrortoMstatus.ini in the run folder. Returns
// 1 on DDC or when the code has no entry, and 0 after copying the mapped text into out.
int OGeneric::iMapErrorToMStatus(int code, char* out) {
  if (g_oConfiguration.bIsDDC()) return 1;
  char path[300];
  char key[16];
  char text[16] = {};
  snprintf(path, sizeof(path), "%s\\KIBErrortoMstatus.ini", g_oConfiguration.strRunFolder().c_str());
  snprintf(key, sizeof(key), "%d", code);
  GetPrivateProfileStringA("KIBErrorcode", key, "", text, sizeof(text), path);
  if (!text[0]) return 1;
  strcpy(out, text);
  return 0;
}

void OGeneric::vDiagStatus(int errorClass, const char* defaultText, char* out, int outSize) {
  // With DTDiagCode set, the diag text is the class alone in four digits, e.g. 5 gives "0005", and
  // the mapping file is not read.
  if (GetPrivateProfileIntA("atm", "DTDiagCode", 0, g_oConfiguration.m_szZEPConfigPath)) {
    snprintf(out, static_cast<size_t>(outSize), "%04d", errorClass);
    return;
  }
  snprintf(out, static_cast<size_t>(outSize), "%s", defaultText);
  char mapped[16];
  // Otherwise the default text stays unless the mapping file has an entry for the class, which
  // replaces it.
  if (iMapErrorToMStatus(errorClass, mapped) == 0) snprintf(out, static_cast<size_t>(outSize), "%s", mapped);
}

// Writes one device's sections picked by deviceId, or every device's with allDevices, under the
// system mutex; text1 and text2 pass through to the writers that take them.
int OGeneric::bUpdateDevFitnessToFile(char deviceId, char status, char* text1, const char* text2, int allDevices) {
  try {
    // Created once and kept in the member; later calls reuse the handle.
    if (!m_hUpdateStatusMutex) m_hUpdateStatusMutex = CreateMutexA(nullptr, FALSE, kUpdateStatusMutex);
    const DWORD held = WaitForSingleObject(m_hUpdateStatusMutex, INFINITE);
    struct Release {
      HANDLE h;
      bool held;
      ~Release() {
        if (held) ReleaseMutex(h);
      }
    } release{m_hUpdateStatusMutex, held == WAIT_OBJECT_0 || held == WAIT_ABANDONED};
    // With allDevices every writer runs in this fixed order and deviceId is ignored. The optional
    // devices run only when the configuration enables them.
    if (allDevices) {
      vSetCashHandlerInfo(status, text1, text2);
      vSetCoinDispenserInfo(status, text1, text2);
      vSetCardReaderInfo(status, text1, text2);
      vSetReceiptPrnInfo(status, text1, text2);
      vSetJournalPrnInfo(status, text1, text2);
      vSetDepositoryInfo(status, text1, text2);
      vSetEnvelopeDispenseInfo(status, text1, text2);
      vSetEncryptorInfo(status, text1, text2);
      iRefreshSupplyCounters();
      vSetChequeInfo(status, text1, text2);
      const OConfiguration& cfg = g_oConfiguration;
      // The devices the device list does not name are left alone.
      if (cfg.m_iContactless) CRFReader::GetInstance().vWriteStatusToIni(status, text1, text2);
      if (cfg.m_iNightSafe) CNightSafeDeposit::GetInstance().vUpdateDevStatus('0', nullptr);
      if (cfg.m_iCashIn && CashDepositImp::GetInstance()) CashDepositImp::GetInstance()->RefreshDeviceStatus();
      if (cfg.bIsDDC()) vSetCashDoorInfo(status, text1, text2);
      if (cfg.m_iPalmVein) CPalmState::GetInstance().vReportStatus('8');
      if (cfg.m_iChequeType == 1) CChequeImp::GetInstance().SetChequeStatus('U', 32);
      if (cfg.m_iStatementPrinter) StatementPrinter::iUpdateDevStatus('0');
      // Contactless is written a second time with 'y', after the other optional devices.
      if (cfg.m_iContactless) CRFReader::GetInstance().vWriteStatusToIni('y', nullptr, nullptr);
      vSetCashInStatus();
      vSetCashInSupplyCounters();
      vWriteTiSensors(nullptr, 1);
      return 1;
    }
    // Device ids depend on the configuration. On HLX 'D' is the card reader and 'E' the cash
    // handler; otherwise '5', '=' and 'D' all mean the card reader. An unknown id writes nothing
    // and still returns 1.
    if (g_oConfiguration.bIsHLX()) {
      switch (deviceId) {
        case 'D': vSetCardReaderInfo(status, text1, text2); break;
        case 'E': vSetCashHandlerInfo(status, text1, text2); break;
        case 'G': vSetReceiptPrnInfo(status, text1, text2); break;
        case 'H': vSetJournalPrnInfo(status, text1, text2); break;
        case 'F': vSetDepositoryInfo(status, text1, text2); break;
        case '\\': vSetEnvelopeDispenseInfo(status, text1, text2); break;
        case 'Y': vSetCoinDispenserInfo(status, text1, text2); break;
        // Cheque types 2 and 3 get the full CHEQUE section; any other type only passes the status
        // to CChequeImp.
        case 'q':
          if (g_oConfiguration.m_iChequeType == 2 || g_oConfiguration.m_iChequeType == 3)
            vSetChequeInfo(status, text1, text2);
          else
            CChequeImp::GetInstance().SetChequeStatus(status, 32);
          break;
        case 'L': vSetEncryptorInfo(status, text1, text2); break;
        case '2': iRefreshSupplyCounters(); break;
        default: break;
      }
    } else {
      switch (deviceId) {
        case '5': case '=': case 'D': vSetCardReaderInfo(status, text1, text2); break;
        case '?': vSetCashHandlerInfo(status, text1, text2); break;
        // Outside HLX the printers are written without the caller's texts.
        case 'Y': case 'Z': vSetReceiptPrnInfo(status, nullptr, nullptr); break;
        case '2': case '4': vSetJournalPrnInfo(status, nullptr, nullptr); break;
        case 'A': vSetDepositoryInfo(status, text1, text2); break;
        case '@': vSetCashDoorInfo(status, text1, text2); break;
        case 'r': vSetCurrencyAcceptorInfo(status, text1, text2); break;
        case 'G': vSetCoinDispenserInfo(status, text1, text2); break;
        case 'L': vSetEncryptorInfo(status, text1, text2); break;
        case '3': iRefreshSupplyCounters(); break;
        default: break;
      }
    }
    return 1;
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE bUpdateDevFitnessToFile('%c', '%c', '%s', '%s').\n", deviceId, status,
                         text1 ? text1 : "", text2 ? text2 : "");
    return 0;
  }
}

// Writes the CardReader section: state code, transaction status, severity, diag, supply and, on
// DDC, the solicited and unsolicited codes plus the reader's MDS status.
int OGeneric::vSetCardReaderInfo(char status, char* text1, const char* text2) {
  const char* section = "CardReader";
  try {
    const OConfiguration& cfg = g_oConfiguration;
    // Without a configured reader type and reader object the device is not queried, and neutral
    // values are written: state code 0 and severity '0'.
    const bool reader = cfg.m_iCardReaderType && g_pCardReader;
    tDevReturn ret[kDevReturnEntries] = {};
    tCardReaderState state{};
    if (reader) {
      g_pCardReader->iReadStatus(nullptr, &state);
      g_pCardReader->iGetStatus(ret);
    }
    char text[32];
    snprintf(text, sizeof(text), "%d", reader ? ret[0].iType : 0);
    vWriteDeviceKey(section, "StateCode", text);
    // Status '5' is written as '0'; any other status is written as given.
    vWriteDeviceKey(section, "TransStatus", status == '5' ? '0' : status);
    char severity = '0';
    if (reader) {
      // Statuses '0' and '2' always give '4' when a reader exists.
      if (status == '0' || status == '2') {
        severity = '4';
      } else if (status == '1') {
        const int type = g_pCardReader->iGetCardReaderType();
        char bin[8];
        // Reader types 3, 4 and 5 never raise severity for status '1'.
        if (type == 3 || type == 4 || type == 5) {
          severity = '0';
        } else if (!bFine(state.iDevice)) {
          severity = '4';
        } else if (state.iRetainBin == 4) {
          GetPrivateProfileStringA("IDC", "RetainBinHigh", "2", bin, sizeof(bin), cfg.m_szCommonConfigPath);
          severity = bin[0] ? bin[0] : '2';
        } else if (state.iRetainBin == 3) {
          GetPrivateProfileStringA("IDC", "RetainBinFull", "4", bin, sizeof(bin), cfg.m_szCommonConfigPath);
          severity = bin[0] ? bin[0] : '4';
        } else {
          // A negative physical code counts as a fault.
          severity = ret[0].iPhyCode < 0 ? '4' : '0';
        }
      } else {
        // For any other status, the reader's card status flag alone decides.
        severity = g_pCardReader->m_iCardStatusFlag ? '4' : '0';
      }
    }
    vWriteDeviceKey(section, "ErrSeverity", severity);
    char diag[32];
    vDiagStatus(reader ? ret[0].iType : 0, "000", diag, sizeof(diag));
    vWriteDeviceKey(section, "DiagStatus", diag);
    const int maxCapture = GetPrivateProfileIntA("ATM", "MAXCardCaptureNum", 20, cfg.m_szZEPConfigPath);
    const int captured = iGetCounter(1);
    // Supply is '4' when the capture counter reaches the configured maximum (default 20) or the
    // retain bin reports state 3, else '1'. For example, 20 captures against the default gives
    // '4'.
    vWriteDeviceKey(section, "SupplyStatus", captured >= maxCapture || (reader && state.iRetainBin == 3) ? '4' : '1');
    if (cfg.bIsDDC()) {
      if (!g_pCardReader) {
        vWriteDeviceKey(section, "unsolicitedstatus", "80");
        vWriteDeviceKey(section, "solicitedstatus", "0080");
      } else {
        const bool fault = !bFine(state.iDevice);
        const char* unsolicited = "80";
        const char* prefix = "00";
        int mds = 0;
        // Each status sets the unsolicited code, the solicited prefix and the MDS number together.
        // The solicited text is prefix plus unsolicited, e.g. status '1' gives "4081".
        switch (status) {
          case 'C': unsolicited = "82"; prefix = "80"; mds = 3; break;
          case '1': unsolicited = "81"; prefix = "40"; mds = 7; break;
          case 'D': unsolicited = "81"; prefix = "20"; mds = 5; break;
          case '2': unsolicited = "82"; prefix = "80"; mds = 6; break;
          case 'A': unsolicited = "84"; prefix = "20"; mds = 8; break;
          case 'B': unsolicited = "80"; prefix = "40"; mds = 2; break;
          default: mds = fault ? 3 : 0; break;
        }
        // A device fault forces "82" whatever the status, and this also reaches the solicited
        // text, e.g. status '1' with a fault gives "4082".
        if (fault) unsolicited = "82";
        char solicited[8];
        snprintf(solicited, sizeof(solicited), "%s%s", prefix, unsolicited);
        vWriteDeviceKey(section, "unsolicitedstatus", unsolicited);
        vWriteDeviceKey(section, "solicitedstatus", solicited);
        g_pCardReader->iUpdateMDSStatus(mds, nullptr);
      }
    }
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetCardReaderInfo('%c', '%s', '%s').\n", status, text1 ? text1 : "",
                         text2 ? text2 : "");
    return 0;
  }
  return 1;
}

int OGeneric::vSetCashHandlerInfo(char status, char* text1, const char* text2) {
  // Returns 0 without touching the file when no cash dispenser is configured or created.
  if (!g_oConfiguration.m_iCashDispenser || !g_pCDM) return 0;
  const char* section = "CashHandler";
  try {
    const char* file = g_oConfiguration.m_szDevicePath;
    OCashBox& boxes = OCashBox::GetInstance();
    // The cash boxes are refreshed before the last status code is read and the cassettes are
    // updated.
    boxes.bCheckCashBoxStatus();
    const int code = g_pCDM->iGetLastStatusCode();
    // A last status code from 15356 to 15360 sets the global blocked flag; nothing here clears it.
    if (code >= 15356 && code <= 15360) g_iDispenserBlocked = 1;
    char text[32];
    snprintf(text, sizeof(text), "%d", code);
    vWriteDeviceKey(section, "DispStateCode", text);
    vWriteDeviceKey(section, "DoorStateCode", "");
    const CLogicalCassetteMgr& cassettes = CLogicalCassetteMgr::GetInstance();
    cassettes.vUpdateTransStatus(status);
    char severity = '0';
    // The cassette manager produces the severity, which then feeds the diag status, so these calls
    // must stay in this order.
    cassettes.vUpdateErrSeverity(status, &severity);
    cassettes.vUpdateDiagStatus(severity, status);
    cassettes.vUpdateSupplyStatus();
    boxes.vWriteHopperStatToFile(file);
    vWriteDeviceKey(section, "retStatus", cassettes.cGetRetractBinStatus(0));
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetCashHandlerInfo('%c', '%s', '%s').\n", status, text1 ? text1 : "",
                         text2 ? text2 : "");
    return 0;
  }
  return 1;
}

namespace {
// The printer state words of a status read: paper and device state.
struct tPrinterState {
  // False when the printer is not configured or not created; every other field then stays 0.
  bool present = false;
  int logicalCode = 0;
  int errorClass = 0;
  // 4 whenever the read returned a logical error code; otherwise the device's own state. Writers
  // test it with bFine.
  int deviceState = 0;
  // Both printer writers branch on the values 1 and 2 here.
  int paper = 0;
};

tPrinterState tReadReceiptPrinter() {
  tPrinterState s;
  if (!g_oConfiguration.m_iReceiptPrinterType || !g_pReceiptPrinter) return s;
  tDevReturn ret[kDevReturnEntries] = {};
  OConsumerPrnDev* dev = g_pReceiptPrinter->pGetDev();
  // Waits up to 180000 ms for the status.
  dev->GetStatus(ret, 180000);
  s.present = true;
  s.logicalCode = ret[0].iLogicCode;
  s.errorClass = ret[0].iType;
  // A logical error code forces state 4 whatever the device reports.
  s.deviceState = ret[0].iLogicCode ? 4 : dev->m_tStatus.deviceState;
  s.paper = dev->m_tStatus.media;
  return s;
}

tPrinterState tReadJournalPrinter() {
  tPrinterState s;
  if (!g_oConfiguration.m_iJournalPrinterType || !g_pJournalDev) return s;
  tDevReturn ret[kDevReturnEntries] = {};
  g_pJournalDev->iGetStatus(ret);
  s.present = true;
  s.logicalCode = ret[0].iLogicCode;
  s.errorClass = ret[0].iType;
  // The journal read gives no device state of its own, so the state is 0 unless a logical error
  // code came back.
  s.deviceState = ret[0].iLogicCode ? 4 : 0;
  // The status's second word is the paper state (0 full, 1 low, 2 out).
  s.paper = ret[0].iLogicCode ? 0 : ret[0].iPhyCode;
  return s;
}
}  // namespace

int OGeneric::vSetReceiptPrnInfo(char status, char* text1, const char* text2) {
  const char* section = "ReceiptPrinter";
  try {
    const tPrinterState p = tReadReceiptPrinter();
    char text[32];
    snprintf(text, sizeof(text), "%d", p.logicalCode);
    vWriteDeviceKey(section, "StateCode", text);
    // A zero status is written as '0'.
    vWriteDeviceKey(section, "transstatus", status ? status : '0');
    char severity = '0';
    if (p.present) {
      // A fault gives '2' if paper is 1, else '4'. With no fault, paper 1 gives '2' or '4' by
      // CUTRECEIPT RCPTTYPE (default 1, so '2'), paper 2 gives '4', and any other nonzero paper
      // gives '2'.
      if (!bFine(p.deviceState)) severity = p.paper == 1 ? '2' : '4';
      else if (p.paper == 1)
        severity = GetPrivateProfileIntA("CUTRECEIPT", "RCPTTYPE", 1, g_oConfiguration.m_szZEPConfigPath) ? '2' : '4';
      else if (p.paper == 2) severity = '4';
      else if (p.paper) severity = '2';
    }
    vWriteDeviceKey(section, "ErrSeverity", severity);
    char diag[32];
    vDiagStatus(p.errorClass, p.paper == 2 ? "0548000000" : p.paper == 1 ? "0042000000" : "00", diag, sizeof(diag));
    vWriteDeviceKey(section, "DiagStatus", diag);
    // SupplyStatus is five characters: the paper character, then four '1's, e.g. paper 2 gives
    // "31111".
    const char paperChar = !p.present ? '1' : p.paper == 2 ? '3' : p.paper == 1 ? '2' : '1';
    const char supply[6] = {paperChar, '1', '1', '1', '1', 0};
    vWriteDeviceKey(section, "SupplyStatus", supply);
    if (g_oConfiguration.bIsDDC()) {
      const char* base = p.paper == 1 ? "028000" : p.paper == 2 ? "022000" : !bFine(p.deviceState) ? "020100" : "020000";
      const char* mds = p.paper == 1 ? "PR01:2D:50:00" : p.paper == 2 ? "PR01:3D:60:00"
                        : !bFine(p.deviceState) ? "PR01:38:23:30" : "PR01:00:00:00";
      char out[64];
      // With MDS texts on, the DDC status is the base, the field separator, "000", then the MDS
      // text; otherwise only the base. Both keys get the same text.
      if (bMdsTexts()) snprintf(out, sizeof(out), "%s%c000%s", base, kFS, mds);
      else snprintf(out, sizeof(out), "%s", base);
      vWriteDeviceKey(section, "solicitedstatus", out);
      vWriteDeviceKey(section, "unsolicitedstatus", out);
    }
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetReceiptPrnInfo('%c', '%s', '%s').\n", status, text1 ? text1 : "",
                         text2 ? text2 : "");
    return 0;
  }
  return 1;
}

int OGeneric::vSetJournalPrnInfo(char status, char* text1, const char* text2) {
  const char* section = "JournalPrinter";
  try {
    const tPrinterState p = tReadJournalPrinter();
    char text[32];
    snprintf(text, sizeof(text), "%d", p.logicalCode);
    vWriteDeviceKey(section, "StateCode", text);
    const char trans[2] = {status, 0};
    // A zero status writes an empty transstatus rather than '0'.
    vWriteDeviceKey(section, "transstatus", status ? trans : "");
    char severity = '0';
    if (p.present) {
      // Status '6' lowers a fault to '2'. For paper 2, host option 35 or status '6' gives '2',
      // else '4'.
      if (!bFine(p.deviceState)) severity = status == '6' ? '2' : '4';
      else if (p.paper == 1) severity = '2';
      else if (p.paper == 2) severity = g_oConfiguration.m_aiHostOption[35] || status == '6' ? '2' : '4';
    }
    // Status '8' always clears severity, overriding the checks above.
    if (status == '8') severity = '0';
    vWriteDeviceKey(section, "ErrSeverity", severity);
    char diag[32];
    vDiagStatus(p.errorClass, p.paper == 2 ? "0548000000" : p.paper == 1 ? "0042000000" : "000", diag, sizeof(diag));
    vWriteDeviceKey(section, "DiagStatus", diag);
    const char paperChar = !p.present ? '1' : p.paper == 2 ? '3' : p.paper == 1 ? '2' : '1';
    // Four characters, one fewer than the receipt printer, e.g. paper 1 gives "2111".
    const char supply[5] = {paperChar, '1', '1', '1', 0};
    vWriteDeviceKey(section, "SupplyStatus", supply);
    if (g_oConfiguration.bIsDDC()) {
      const bool fault = !bFine(p.deviceState);
      const char* base = fault ? (p.paper == 1 ? "010080" : p.paper == 2 ? "010020" : "010001")
                               : (p.paper == 1 ? "0100020" : p.paper == 2 ? "010020" : "010000");
      const char* mds = p.paper == 1 ? "PR02:2D:50:00" : p.paper == 2 ? "PR02:3D:60:00"
                        : fault ? "PR02:38:23:30" : "PR02:00:00:00";
      char out[64];
      if (bMdsTexts()) snprintf(out, sizeof(out), "%s%c000%s", base, kFS, mds);
      else snprintf(out, sizeof(out), "%s", base);
      // Unlike the receipt printer, only solicitedstatus is written.
      vWriteDeviceKey(section, "solicitedstatus", out);
    }
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetJournalPrnInfo('%c', '%s', '%s').\n", status, text1 ? text1 : "",
                         text2 ? text2 : "");
    return 0;
  }
  return 1;
}

int OGeneric::vSetDepositoryInfo(char status, char* text1, const char* text2) {
  const char* section = "Depository";
  try {
    // With envelope emulation on, the section is left as it is and 1 is returned.
    if (bEnvelopEmulation()) return 1;
    const bool present = g_oConfiguration.m_iEnvelope && g_pDEP;
    tDevReturn ret[kDevReturnEntries] = {};
    int rc = 0;
    if (present) rc = g_pDEP->GetStatus(ret, 180000);
    const char trans[2] = {status, 0};
    vWriteDeviceKey(section, "transstatus", status ? trans : "");
    char severity = '0';
    if (present) {
      // A failed status read or a device fault gives '4'; bin state 1 gives '2'.
      if (rc || !bFine(g_pDEP->m_tStatus.deviceState)) severity = '4';
      else if (g_pDEP->m_tStatus.bin == 1) severity = '2';
    }
    vWriteDeviceKey(section, "ErrSeverity", severity);
    char diag[32];
    vDiagStatus(ret[0].iType, status == '2' ? "01000000000000000000" : "000", diag, sizeof(diag));
    vWriteDeviceKey(section, "DiagStatus", diag);
    char supply = '0';
    if (present) {
      const int s = g_pDEP->m_tStatus.supply;
      // Supply 0 or 1 maps to '1' and 2 to '4'; any other value, and an absent device, map to '0'.
      supply = s == 0 || s == 1 ? '1' : s == 2 ? '4' : '0';
    }
    vWriteDeviceKey(section, "SupplyStatus", supply);
    // On DDC the caller's text1 is written verbatim. Profile section names are case-insensitive,
    // so "depository" is the same section as above.
    if (g_oConfiguration.bIsDDC() && text1) vWriteDeviceKey("depository", "solicitedstatus", text1);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetDepositoryInfo('%c', '%s', '%s').\n", status, text1 ? text1 : "",
                         text2 ? text2 : "");
    return 0;
  }
  return 1;
}

int OGeneric::vSetEnvelopeDispenseInfo(char status, char* text1, const char* text2) {
  const char* section = "envelopedispenser";
  try {
    const bool present = g_oConfiguration.m_iEnvelope && g_pDEP;
    tDevReturn ret[kDevReturnEntries] = {};
    int rc = 0;
    // Reads the same depository object as vSetDepositoryInfo; the envelope state comes from its
    // media field.
    if (present) rc = g_pDEP->GetStatus(ret, 180000);
    const char trans[2] = {status, 0};
    vWriteDeviceKey(section, "transstatus", trans);
    const int envelope = present ? g_pDEP->m_tStatus.media : 0;
    const bool fault = present && (rc || !bFine(g_pDEP->m_tStatus.deviceState));
    // '0' when absent, '4' on a failed read or a fault, '2' when media is 1, otherwise '0'.
    vWriteDeviceKey(section, "ErrSeverity", !present ? '0' : fault ? '4' : envelope == 1 ? '2' : '0');
    char diag[32];
    const char* def = !present ? "00010000" : fault ? (envelope == 1 ? "02000000" : "02010000")
                                                    : (envelope == 1 ? "00000000" : "00010000");
    vDiagStatus(ret[0].iType, def, diag, sizeof(diag));
    vWriteDeviceKey(section, "DiagStatus", diag);
    // Absent gives '0', media 1 gives '2', media 2 gives '3', and anything else gives '1'.
    vWriteDeviceKey(section, "SupplyStatus", !present ? '0' : envelope == 1 ? '2' : envelope == 2 ? '3' : '1');
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetEnvelopeDispenseInfo('%c', '%s', '%s').\n", status, text1 ? text1 : "",
                         text2 ? text2 : "");
    return 0;
  }
  return 1;
}

int OGeneric::vSetCashDoorInfo(char status, char* text1, const char* text2) {
  try {
    // Writes only the texts supplied; status is used only in the error log.
    if (text1) vWriteDeviceKey("CashDoor", "solicitedstatus", text1);
    if (text2) vWriteDeviceKey("CashDoor", "unsolicitedstatus", text2);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetCashDoorInfo('%c', '%s', '%s').\n", status, text1 ? text1 : "",
                         text2 ? text2 : "");
    return 0;
  }
  return 1;
}

int OGeneric::vSetCurrencyAcceptorInfo(char status, char* text1, const char* text2) {
  try {
    // Status 100 skips writing entirely; null and empty texts are both skipped.
    if (status == 100) return 1;
    if (text1 && *text1) vWriteDeviceKey("MLPDEPOSIT", "solicitedstatus", text1);
    if (text2 && *text2) vWriteDeviceKey("MLPDEPOSIT", "unsolicitedstatus", text2);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetCurrencyAcceptorInfo('%c', '%s', '%s').\n", status, text1 ? text1 : "",
                         text2 ? text2 : "");
    return 0;
  }
  return 1;
}

int OGeneric::vSetCoinDispenserInfo(char status, char*, const char*) {
  if (!g_oConfiguration.m_iCoinDispenser || !g_pCoinCDM) return 0;
  try {
    tCashUnitInfo units[8] = {};
    tDevReturn ret[kDevReturnEntries] = {};
    const int count = g_pCoinCDM->GetCashUnitInfo(units, 8, ret);
    g_pCoinCDM->GetStatus(ret, 180000);
    // Host option 79 set to 1 reports eight hoppers, otherwise four. Hoppers are matched by the
    // unit's number character '1', '2' and so on.
    const int hoppers = g_oConfiguration.m_aiHostOption[79] == 1 ? 8 : 4;
    std::string trans(1, status ? status : '0');
    std::string severities;
    std::string supplies;
    for (int n = 1; n <= hoppers; ++n) {
      int found = -1;
      for (int i = 0; i < count; ++i) {
        // If several units carry the same number, the last one wins.
        if (units[i].cNumber == static_cast<char>('0' + n)) found = i;
      }
      // A hopper with no matching unit reports denomination "00", supply '0' and severity '4'.
      if (found < 0) {
        trans += "00";
        supplies += '0';
        severities += '4';
        continue;
      }
      char digits[8];
      // The denomination is taken at the unit's position in the read list, keeping its last two
      // digits, e.g. 25 gives "25" and 500 gives "00".
      snprintf(digits, sizeof(digits), "%02d", g_oConfiguration.m_aDenomination[found].iDenomination % 100);
      trans += digits;
      // Unit status '0' gives supply '1' and severity '0'; '1' gives '2' and '2'; '2', '5', '6'
      // and '7' give '3' and '2'; anything else gives '0' and '4'.
      switch (units[found].cStatus) {
        case '0': supplies += '1'; severities += '0'; break;
        case '1': supplies += '2'; severities += '2'; break;
        case '2': case '5': case '6': case '7': supplies += '3'; severities += '2'; break;
        default: supplies += '0'; severities += '4'; break;
      }
    }
    g_oTrace.vPrint("l_acTransStatus:[%s]\n", trans.c_str());
    vWriteDeviceKey("COINDISPENSER", "transstatus", trans.c_str());
    const int state = ret[0].iLogicCode ? 4 : g_pCoinCDM->m_tStatus.deviceState;
    // The overall character leads the per-hopper ones: states 0 and 3 give '0', 5 and 6 give '2',
    // any other gives '4'. Four good hoppers in state 0 give "00000".
    const char overall = state == 0 || state == 3 ? '0' : state == 5 || state == 6 ? '2' : '4';
    vWriteDeviceKey("COINDISPENSER", "errseverity", (std::string(1, overall) + severities).c_str());
    char diag[32];
    vDiagStatus(ret[0].iType, "", diag, sizeof(diag));
    // An empty diag, with no mapping and DTDiagCode off, becomes the four-digit error class.
    if (!diag[0]) snprintf(diag, sizeof(diag), "%04d", ret[0].iType);
    vWriteDeviceKey("COINDISPENSER", "diagstatus", diag);
    vWriteDeviceKey("COINDISPENSER", "supplystatus", supplies.c_str());
  } catch (...) {
    // An exception returns 0 without a log entry.
    return 0;
  }
  return 1;
}

int OGeneric::vSetChequeInfo(char status, char*, const char*) {
  try {
    tDevReturn ret[kDevReturnEntries] = {};
    KIB_XfsDevice* dev = nullptr;
    if (g_oConfiguration.m_iChequeType == 2) dev = g_pChequeCIM;
    else if (g_oConfiguration.m_iChequeType == 3) dev = g_pIPM;
    // Cheque types other than 2 and 3 leave the section untouched and count as success.
    if (!dev) return 1;
    const int rc = dev->GetStatus(ret, 180000);
    const char severity = rc || dev->m_tStatus.deviceState == 4 ? '4' : '0';
    // With host option 83 or envelope emulation the long format is written, e.g. a fault gives
    // errseverity "400004" and supplystatus "00004".
    if (g_oConfiguration.m_aiHostOption[83] || bEnvelopEmulation()) {
      char diag[32];
      snprintf(diag, sizeof(diag), "%d", ret[0].iType);
      vWriteDeviceKey("CHEQUE", "diagstatus", diag);
      vWriteDeviceKey("CHEQUE", "errseverity", (std::string(1, severity) + (severity == '4' ? "00004" : "00000")).c_str());
      vWriteDeviceKey("CHEQUE", "supplystatus", severity == '4' ? "00004" : "00001");
    } else {
      vWriteDeviceKey("CHEQUE", "diagstatus", "00000000000000");
      vWriteDeviceKey("CHEQUE", "errseverity", severity);
      vWriteDeviceKey("CHEQUE", "supplystatus", "0000");
    }
    vWriteDeviceKey("CHEQUE", "transstatus", status);
  } catch (...) {
    return 0;
  }
  return 1;
}

int OGeneric::vSetEncryptorInfo(char status, char*, const char*) {
  try {
    tDevReturn ret[kDevReturnEntries] = {};
    // Used when no keyboard is usable: logical 3 is nonzero, so ErrSeverity becomes '4'.
    int logical = 3;
    int errorClass = 1;
    if (g_oConfiguration.m_iKeyboardType == 1 && g_pUserKey) {
      g_pUserKey->iGetStatus(ret);
      logical = ret[0].iLogicCode;
      errorClass = ret[0].iType;
    } else if (g_oConfiguration.m_iKeyboardType == 2 && g_pEPPKey) {
      g_pEPPKey->pGetKey()->iGetStatus(ret);
      logical = ret[0].iLogicCode;
      errorClass = ret[0].iType;
    }
    if (g_oConfiguration.bIsDDC()) {
      // On DDC only an enhance-status text chosen by status is written, empty for statuses other
      // than '0', '1' and '2'. The ENCRYPTOR section is not touched.
      const char* text = status == '0' ? "000EP01:00:00:0F" : status == '1' || status == '2' ? "000EP01:38:00:0F" : "";
      vWriteDeviceKey("EnhanceStatus", "unsolicitedstatus", text);
      return 1;
    }
    char text[32];
    snprintf(text, sizeof(text), "%d", logical);
    vWriteDeviceKey("ENCRYPTOR", "StateCode", text);
    vWriteDeviceKey("ENCRYPTOR", "transstatus", status);
    // Status '1' or any nonzero logical code gives '4'.
    vWriteDeviceKey("ENCRYPTOR", "ErrSeverity", status == '1' || logical ? '4' : '0');
    char diag[32];
    vDiagStatus(errorClass, "000", diag, sizeof(diag));
    vWriteDeviceKey("ENCRYPTOR", "DiagStatus", diag);
  } catch (...) {
    return 0;
  }
  return 1;
}


int OGeneric::iRefreshSupplyCounters() {
  // DDC uses the extended counters and returns their result; otherwise the basic set is written
  // and 1 is returned.
  if (g_oConfiguration.bIsDDC()) return vSetSupplyCountersInfoEx();
  vSetSupplyCountersInfo();
  return 1;
}

namespace {
// "%05d" of one count per logical cassette.
std::string sPerCassette(int (*count)(const tCashBoxInfo&)) {
  const CLogicalCassetteMgr& cassettes = CLogicalCassetteMgr::GetInstance();
  std::string text;
  // Logical cassettes are numbered from 1, and each count is zero-padded to five digits, e.g. 120
  // gives "00120"; three cassettes give 15 characters.
  for (int n = 1; n <= cassettes.iGetNoteCassetteCount(); ++n) {
    tCashBoxInfo box{};
    cassettes.bGetLogicalCassette(n, &box);
    char part[16];
    snprintf(part, sizeof(part), "%05d", count(box));
    text += part;
  }
  return text;
}

// Per logical cassette n the notes deposited into the units of type letter 'A' + n.
std::string sNotesDepositedPerCassette() {
  tCashBox units[32] = {};
  int count = 32;
  // A failed read counts as no units, so every cassette reports "00000".
  if (!OCashBox::GetInstance().bGetAllMoneyBoxInfoWithType(&count, units, 0)) count = 0;
  std::string text;
  for (int n = 0; n < CLogicalCassetteMgr::GetInstance().iGetNoteCassetteCount(); ++n) {
    int sum = 0;
    for (int i = 0; i < count && i < 32; ++i) {
      // Logical index n, counted from 0, matches type letter 'A'+n, e.g. n 1 sums the units whose
      // type text starts with 'B'.
      if (units[i].szTypeText[0] == static_cast<char>('A' + n)) sum += units[i].iCashInCount;
    }
    char part[16];
    // Only the last five digits are kept, e.g. 123456 gives "23456".
    snprintf(part, sizeof part, "%05d", sum % 100000);
    text += part;
  }
  return text;
}

std::string sFive(int value) {
  char text[16];
  snprintf(text, sizeof(text), "%05d", value);
  return text;
}
}  // namespace

void OGeneric::vSetCoinSupplyCounters() {
  try {
    if (!g_oConfiguration.m_iCoinDispenser || !g_pCoinCDM) return;
    tCashBox units[8] = {};
    tDevReturn ret[kDevReturnEntries] = {};
    const int read = g_pCoinCDM->GetCashUnitInfo(units, 8, ret);
    // Zero or negative means no units; more than 8 is capped at the array size.
    const int count = read > 0 ? std::min(read, 8) : 0;
    // Uses the configured coin denomination count, or 4 when it is not positive.
    const int cassettes = g_oConfiguration.m_iCoinDenoCount > 0 ? g_oConfiguration.m_iCoinDenoCount : 4;
    std::string loaded, remained, dispensed, zeros;
    for (int n = 1; n <= cassettes; ++n) {
      const tCashBox* unit = nullptr;
      for (int i = 0; i < count && !unit; ++i)
        if (units[i].cNumber == static_cast<char>('0' + n)) unit = &units[i];
      // A counter keeps its last five digits; a number with no matching unit gives "00000".
      loaded += sFive(unit ? unit->iValueAt(12) % 100000 : 0);
      remained += sFive(unit ? unit->iValueAt(8) % 100000 : 0);
      dispensed += sFive(unit ? unit->iValueAt(16) % 100000 : 0);
      // Rejected, retracted and deposited coins are always zero, one five-digit group per
      // cassette.
      zeros += "00000";
    }
    const char* section = "SupplyCounters";
    vWriteDeviceKey(section, "coinsloaded", loaded.c_str());
    vWriteDeviceKey(section, "coinsremained", remained.c_str());
    vWriteDeviceKey(section, "totalcoinsdispensed", dispensed.c_str());
    vWriteDeviceKey(section, "coinsrejected", zeros.c_str());
    vWriteDeviceKey(section, "coinsretracted", zeros.c_str());
    vWriteDeviceKey(section, "totalcoinsdeposited", zeros.c_str());
    char last[256] = {};
    iGetLastCoinDispenseRecord(last);
    vWriteDeviceKey(section, "lastcoinsdispensed", last);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetCoinSupplyCounters().\n");
  }
}

void OGeneric::vSetSupplyCountersInfo() {
  try {
    // Cash boxes are re-checked and the BNA counts refreshed before the cassette counters are
    // read.
    OCashBox::GetInstance().bCheckCashBoxStatus();
    vSetBnaCassetteCounts();
    const char* section = "SupplyCounters";
    vWriteDeviceKey(section, "NotesLoaded", sPerCassette([](const tCashBoxInfo& b) { return b.iLoaded; }).c_str());
    vWriteDeviceKey(section, "NotesRemained", sPerCassette([](const tCashBoxInfo& b) { return b.iRemaining; }).c_str());
    vWriteDeviceKey(section, "NotesRejected", sPerCassette([](const tCashBoxInfo& b) { return b.iRejected; }).c_str());
    vWriteDeviceKey(section, "NotesRetracted", sPerCassette([](const tCashBoxInfo& b) { return b.iRetracted; }).c_str());
    vWriteDeviceKey(section, "TotalNotesDispensed",
                    sPerCassette([](const tCashBoxInfo& b) { return b.iDispensed; }).c_str());
    vWriteDeviceKey(section, "NotesDeposited", sNotesDepositedPerCassette().c_str());
    char last[64] = {};
    iGetLastDispenseRecord(last);
    vWriteDeviceKey(section, "LastNotesDispensed", last);
    vWriteDeviceKey(section, "CardsCaptured", sFive(iGetCounter(1)).c_str());
    vWriteDeviceKey(section, "EnvelopesDeposited", sFive(iGetCounter(3)).c_str());
    char number[16];
    // tsn keeps four digits and the total count seven, e.g. serial 12345 gives "2345".
    snprintf(number, sizeof number, "%04d", iGetLastTransSerialNo() % 10000);
    vWriteDeviceKey(section, "tsn", number);
    snprintf(number, sizeof number, "%07d", m_iTotalTransCount % 10000000);
    vWriteDeviceKey(section, "totaltransactioncount", number);
    // Coin counters go last, into the same section.
    vSetCoinSupplyCounters();
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetSupplyCountersInfo().\n");
  }
}

int OGeneric::vSetSupplyCountersInfoEx() {
  try {
    OCashBox::GetInstance().bCheckCashBoxStatus();
    const char* section = "SupplyCounters";
    vWriteDeviceKey(section, "deposits", sFive(iGetCounter(3)).c_str());
    vWriteDeviceKey(section, "cardsretained", sFive(iGetCounter(1)).c_str());
    vWriteDeviceKey(section, "notesloaded", sPerCassette([](const tCashBoxInfo& b) { return b.iLoaded; }).c_str());
    // Dispensed is derived: loaded minus remaining minus rejected, e.g. 2000, 1500 and 20 give
    // "00480".
    vWriteDeviceKey(section, "notesdispensed", sPerCassette([](const tCashBoxInfo& b) {
                      return b.iLoaded - b.iRemaining - b.iRejected;
                    }).c_str());
    vWriteDeviceKey(section, "notesrejected", sPerCassette([](const tCashBoxInfo& b) { return b.iRejected; }).c_str());
    vWriteDeviceKey(section, "notesremained", sPerCassette([](const tCashBoxInfo& b) { return b.iRemaining; }).c_str());
    std::string retracted;
    // Retracted counts are read back from the device file itself, one key per position, with
    // "00000" as the default.
    for (int n = 1; n <= CLogicalCassetteMgr::GetInstance().iGetNoteCassetteCount(); ++n) {
      char key[32];
      char value[16] = {};
      snprintf(key, sizeof key, "notesretracted_pos%d", n);
      GetPrivateProfileStringA(section, key, "00000", value, sizeof value, g_oConfiguration.m_szDevicePath);
      char five[16];
      // Right-aligned to five characters, with the leading spaces turned into zeros, e.g. "12"
      // becomes "00012".
      snprintf(five, sizeof five, "%5s", value);
      for (char* p = five; *p == ' '; ++p) *p = '0';
      retracted += five;
    }
    vWriteDeviceKey(section, "notesretracted", retracted.c_str());
    char last[64] = {};
    iGetLastDispenseRecord(last);
    vWriteDeviceKey(section, "LastNotesDispensed", last);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetSupplyCountersInfo().\n");
    return 0;
  }
  return 1;
}
