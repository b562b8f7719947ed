// The device resets of the power-up object and the two runs over them.
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OPowerUp.h"

#include "Dscreen/IDScreen.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"

namespace {

// Runs ten device resets described by one table, each through iReset, which picks the device by
// index, catches any exception, copies the return records to the caller, traces failures and
// updates the device's rear-screen row. iResetDevices runs all ten and writes 1 or 0 per table key
// into section Action2 of a configured profile file. iDiagnoseDevices runs all ten again and
// writes only the failing ones, with their logic and physical codes, into the diagnosis report
// file. The table and pResetDevice share the index, so an entry's position decides both its device
// and its trace texts.
struct tResetDef {
  const char* key;
  const char* failure;    // nullptr: no failure trace
  const char* exception;
  int row;                // -1: no rear-screen row
};

// Order matters: iReset handles index 0 (card reader status), 2 (SIU parts) and 3 (journal device)
// itself, and pResetDevice maps the rest. Each failure text is a printf format taking three ints;
// row -1 means no rear-screen row.
const tResetDef kResets[10] = {
    {"IDC", nullptr, "RESET IDC EXCEPTION\n", 1},
    {"TTU", "RESET TTU: %d|%d|%d\n", "RESET TTU EXCEPTION\n", -1},
    {"SIU", nullptr, "RESET SIU EXCEPTION\n", -1},
    {"JRTR", "RESET JPTR: %d|%d|%d\n", "RESET JPTR EXCEPTION\n", 3},
    {"RPTR", nullptr, "RESET RPTR EXCEPTION\n", 4},
    {"PIN", "RESET PIN: %d|%d|%d\n", "RESET PIN EXCEPTION\n", 2},
    {"CIM", "RESET CIM: %d|%d|%d\n", "RESET CIM EXCEPTION\n", 6},
    {"CDM", nullptr, "RESET CDM EXCEPTION\n", 0},
    {"COIN", "RESET COIN: %d|%d|%d\n", "RESET COIN EXCEPTION\n", 7},
    {"BARCODE", "RESET BCR: %d|%d|%d\n", "RESET BCR EXCEPTION\n", -1},
};

// The device one reset reaches; nullptr when the reset does not run.
KIB_XfsDevice* pResetDevice(int index) {
  const OConfiguration& cfg = g_oConfiguration;
  switch (index) {
    // The text terminal is reset only when the rear screen mode is 2 and a text terminal is
    // configured; otherwise iReset counts the reset as not run and returns 0.
    case 1: return cfg.m_iRearScreenMode == 2 && cfg.m_iTextTerminal == 1 ? g_pTextTerminal : nullptr;
    case 3: return nullptr;  // the journal device has its own operation
    case 4: return cfg.m_iReceiptPrinterType && g_pReceiptPrinter ? g_pReceiptPrinter->pGetDev() : nullptr;
    case 5:
      if (!cfg.m_iKeyboardType || !g_pEPPKey) return nullptr;
      // Keyboard type 2 resets the EPP's key object; any other nonzero type resets the user key,
      // but still only when g_pEPPKey exists.
      return cfg.m_iKeyboardType == 2 ? static_cast<KIB_XfsDevice*>(g_pEPPKey->pGetKey()) : g_pUserKey;
    case 6: return cfg.m_iCashIn ? g_pCIM : nullptr;
    case 7: return cfg.m_iCashDispenser && g_pCDM ? g_pCDM->pGetDev() : nullptr;
    case 8: return cfg.m_iCoinDispenser ? g_pCoinCDM : nullptr;
    case 9: return cfg.m_iBarcode ? g_pBCR : nullptr;
    default: return nullptr;
  }
}

// Each present SIU part initialises into the same record, so later parts overwrite earlier
// results, and the returned code is the last present part's: a failing light followed by a good
// sensor gives 0. The sensor status read afterwards fills the record again.
int iResetSiu(tDevReturn* ret) {
  int rc = 0;
  for (KIB_SIU_Base* part : {static_cast<KIB_SIU_Base*>(g_pSiuLight), static_cast<KIB_SIU_Base*>(g_pSiuAuxiliary),
                             static_cast<KIB_SIU_Base*>(g_pSiuDoor), static_cast<KIB_SIU_Base*>(g_pSiuIndicator),
                             static_cast<KIB_SIU_Base*>(g_pSiuSensor)}) {
    if (!part) continue;
    rc = part->Init(ret);
    if (rc != 0) g_oTrace.vPrintError("RESET SIU: %d\n", rc);
  }
  if (g_pSiuSensor) g_pSiuSensor->GetStatus(ret);
  return rc;
}

}  // namespace

const char* OPowerUp::pszDiagnoseReportFile() { return "c:\\kibapi\\kibdiagnoseresult.ini"; }

// ran stays true unless the device is unconfigured or absent. A reset that does not run returns 0
// without touching the caller's record or the rear screen, so unconfigured devices count as good
// in both runs. An exception returns 1, also without copying.
int OPowerUp::iReset(int index, tDevReturn* caller) {
  tDevReturn ret[kDevReturnEntries];
  memset(ret, 0, sizeof(ret));
  const tResetDef& def = kResets[index];
  int rc = 0;
  bool ran = true;
  try {
    // Index 0 only reads the card reader's status; it does not initialise the reader.
    if (index == 0) {
      ran = g_oConfiguration.m_iCardReaderType && g_pCardReader;
      tCardReaderState state{};
      if (ran) rc = g_pCardReader->iReadStatus(ret, &state);
    } else if (index == 2) {
      rc = iResetSiu(ret);
    } else if (index == 3) {
      ran = g_oConfiguration.m_iJournalPrinterType && g_pJournalDev;
      if (ran) rc = g_pJournalDev->iInit(ret);
    } else if (KIB_XfsDevice* dev = pResetDevice(index)) {
      rc = dev->Init(ret);
      // For the cash dispenser the result is the logic code of the first record, not Init's return
      // value.
      if (index == 7) rc = ret[0].iLogicCode;
    } else {
      ran = false;
    }
  } catch (...) {
    g_oTrace.vPrintError("%s", def.exception);
    return 1;
  }
  if (!ran) return 0;
  if (caller) memcpy(caller, ret, sizeof(ret));
  if (rc != 0 && def.failure) {
    // The text terminal's trace passes zeros where the other devices pass the logic code and type.
    if (index == 1)
      g_oTrace.vPrintError(def.failure, rc, 0, 0);
    else
      g_oTrace.vPrintError(def.failure, rc, ret[0].iLogicCode, ret[0].iType);
  }
  const int rear = g_oConfiguration.m_iRearScreenMode;
  // Only rear-screen modes 2 and 3 show device rows; entries with row -1 (TTU, SIU, barcode) never
  // update one.
  if ((rear == 2 || rear == 3) && def.row >= 0) ODScreen::oGetInstance()->vUpdateDevStatus(def.row, rc, ret);
  return rc;
}

int OPowerUp::iResetDevices() {
  g_oTrace.vPrint("Device reset start\n");
  // Entry 13 of m_aszDovraPath names the profile file; a failed PIN reset writes PIN=0, while a
  // good or unconfigured device writes 1.
  const char* file = g_oConfiguration.m_aszDovraPath[13];
  for (int i = 0; i < 10; ++i) {
    const int rc = iReset(i, nullptr);
    WritePrivateProfileStringA("Action2", kResets[i].key, rc == 0 ? "1" : "0", file);
  }
  g_oTrace.vPrint("Devices reset finish\n");
  return 0;
}

int OPowerUp::iDiagnoseDevices() {
  const char* file = pszDiagnoseReportFile();
  // When the report file is missing, the folder and an empty file are created before the profile
  // writes below.
  if (_access(file, 0) != 0) {
    CreateDirectoryA("c:\\kibapi\\", nullptr);
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  g_oTrace.vPrint("Device diagnose start\n");
  std::string text;
  for (int i = 0; i < 10; ++i) {
    tDevReturn ret[kDevReturnEntries];
    memset(ret, 0, sizeof(ret));
    // Good and not-run resets add nothing. An exception gives 1 with ret still zeroed, so that
    // entry shows both codes as 0.
    if (iReset(i, ret) == 0) continue;
    // Each failing device adds one entry such as [CIM]:LogicErrorCode:-1,PhysicalErrorCode:5||;
    // snprintf cuts an entry longer than 159 characters.
    char entry[160];
    snprintf(entry, sizeof(entry), "[%s]:LogicErrorCode:%d,PhysicalErrorCode:%d||", kResets[i].key, ret[0].iLogicCode,
             ret[0].iPhyCode);
    text += entry;
  }
  // status is 0 when every reset succeeded or did not run, else 1; Description holds the joined
  // entries and is empty in the first case.
  WritePrivateProfileStringA("update", "status", text.empty() ? "0" : "1", file);
  WritePrivateProfileStringA("update", "Description", text.c_str(), file);
  g_oTrace.vPrint("Devices diagnose finish. [%s]\n", text.c_str());
  return 0;
}
