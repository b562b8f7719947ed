/*
 * Powers up the terminal. iDoPowerUp sets the mode, starts its background workers on the first
 * entry only, shows the out-of-service screen, and starts the DDC message services. On the first
 * pass it runs iInitDevices, which walks a fixed device order through iRunStep. Nearly every
 * device goes through iStep, which runs the device call, guards against exceptions and journals
 * failures. The per-device open-state globals decide whether a device is opened or only reset. The
 * results fill the UPS, card, sensor and pending-change globals. The next terminal mode comes from
 * bProcHtmlJsCommand, with MODE_OFFLINE as the default.
 */
#include "app/OPowerUp.h"

#include "Dscreen/IDScreen.h"
#include "Hardware/CEmvclessCardReader.h"
#include "Hardware/CRFReader.h"
#include "cash/OCashBox.h"
#include "cash/ODDCMsgDI01.h"
#include "cash/ODDCMsgCN01.h"
#include "deposit/CashDepositImp.h"

#include <cstdio>
#include <cstring>

#include <windows.h>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OModeHostMsg.h"
#include "app/OModeThread.h"
#include "app/OVarnel.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "print/StatementPrinter.h"
#include "aux/CPubVarMgr.h"
#include "aux/CRegularUpdateDeviceInfo.h"
#include "screen/OScreen.h"
#include "trans/OProcFunction.h"

// Set by iInitSiu: 2 when UPS power is low, 8 when running on UPS, 4 (the start value) otherwise.
volatile int32_t g_iUpsState = 4;
volatile int32_t g_iCardState = 0;
volatile int32_t g_iSensorState = 0;
int32_t g_iDispenserHealth = 0;
int32_t g_iCashUnitChangePending = 0;
int32_t g_iCoinChangePending = 0;

namespace {

// Nonzero, so the first pass opens each device. A successful open stores 0, and later passes then
// only reset the device; a failed open keeps a nonzero state, so the next pass opens again.
constexpr int kNeverOpened = 4;
// Open states: cash-in, coin acceptor, coin dispenser, finger vein, cheque,
// statement printer.
int g_iCimOpen = kNeverOpened;
int g_iCoinCimOpen = kNeverOpened;
int g_iCoinCdmOpen = kNeverOpened;
int g_iFingerOpen = kNeverOpened;
int g_iChequeOpen = kNeverOpened;
int g_iStatementOpen = kNeverOpened;
// The dispenser status is read once per process, not on every power-up.
bool g_bDispenserStatusRead = false;

void vClear(tDevReturn* ret) { memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries); }
int iCommonInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szCommonConfigPath));
}
bool bCurrentModeIs1Or5() { return g_iTerminalMode == MODE_POWERUP || g_iTerminalMode == MODE_MAINTENANCE; }

// Opens a device while its open state is nonzero, else resets it; the
// result becomes the open state.
int iOpenOrReset(KIB_XfsDevice* dev, int& openState, tDevReturn* ret) {
  openState = openState != 0 ? dev->OpenDevice(180000, ret) : dev->Init(ret);
  return openState;
}

enum Step {
  kTextTerminal, kCardReader, kEnvelope, kSiu, kJournal, kReceipt, kPinPad, kCashIn, kCashHandler, kCoinAcceptor,
  kCoinDispenser, kBarcode, kCheque, kDVR, kCamera, kFingerVein, kCardDispenser, kCashBoxes, kStatementPrinter,
  kRFReader,
};

struct tRearStep {
  int step;
  int row;  // -1: no rear-screen row
};

const tRearStep kRearOrder[] = {
    {kCardReader, 1}, {kEnvelope, 5},      {kTextTerminal, -1}, {kSiu, -1},        {kJournal, 3},
    {kReceipt, 4},    {kPinPad, 2},        {kCashIn, 6},        {kCashHandler, 0}, {kCoinAcceptor, 13},
    {kCoinDispenser, 7}, {kBarcode, 9},    {kCheque, 14},       {kDVR, -1},        {kCamera, -1},
    {kFingerVein, -1},   {kRFReader, 10},      {kCardDispenser, -1}, {kCashBoxes, -1},
};
// Order used without rear-screen rows. The coin acceptor, cheque and finger vein steps run only in
// kRearOrder.
const int kPlainOrder[] = {kTextTerminal, kCardReader, kEnvelope,  kSiu,      kJournal,       kReceipt,
                           kPinPad,       kCashIn,     kCashHandler, kCoinDispenser, kEnvelope, kCashBoxes,
                           kDVR,          kCamera,     kBarcode,   kRFReader,      kCardDispenser};

}  // namespace

// The instance is created on the heap and never deleted, so it lives for the whole process.
OPowerUp& OPowerUp::GetInstance() {
  static OPowerUp* instance = new OPowerUp();
  return *instance;
}

// Rear-screen modes 2 and 3 show a row per device; vProgress stays silent in those modes.
bool OPowerUp::bRearRows() const {
  return g_oConfiguration.m_iRearScreenMode == 2 || g_oConfiguration.m_iRearScreenMode == 3;
}

void OPowerUp::vProgress(const char* text) {
  if (text && !bRearRows()) g_oGeneric.vShowDiagnosticMessage(text);
}

// Failures with a positive type go to the journal as errors, all others as warnings; the device
// text is cut to 127 characters.
void OPowerUp::vResultLine(const char* label, const tDevReturn* ret) {
  // The second entry's first text (byte 288 of the record).
  const char* text = ret[1].acDevReturn;
  char line[400];
  if (text[0])
    snprintf(line, sizeof(line), "%s | INITIALIZATION(%d/%d/%.127s)\n", label, ret[0].iLogicCode, ret[0].iType, text);
  else
    snprintf(line, sizeof(line), "%s | INITIALIZATION(%d/%d/)\n", label, ret[0].iLogicCode, ret[0].iType);
  if (ret[0].iType > 0)
    g_oGeneric.vJournalError(1, "%s", line);
  else
    g_oGeneric.vJournalWarning(1, "%s", line);
}

// Runs one device call. The progress text is shown even when the step does not run, and a step
// that does not run returns 0. If the call throws, faultLine is traced and 0 is returned without
// filling caller. With physicalRule, a call that succeeds but reports a nonzero physical code is
// still journalled, and physical code 2 becomes -123, which the printer steps count as good.
int OPowerUp::iStep(const char* progress, bool runs, const char* label, tDevReturn* caller,
                    const std::function<int(tDevReturn*)>& call, bool physicalRule, const char* faultLine) {
  vProgress(progress);
  if (!runs) return 0;
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  int rc = 0;
  try {
    rc = call(ret);
  } catch (...) {
    if (faultLine) g_oTrace.vPrintError("%s", faultLine);
    return rc;
  }
  if (caller) memcpy(caller, ret, sizeof(ret));
  if (rc != 0) {
    vResultLine(label, ret);
  } else if (physicalRule && ret[0].iPhyCode != 0) {
    vResultLine(label, ret);
    if (ret[0].iPhyCode == 2) rc = -123;
  }
  return rc;
}

// Initialises each SIU part that exists and logs each failure. Only the sensor's result is
// returned, so without a sensor the result is 0.
int OPowerUp::iInitSiu() {
  vProgress("SIU INITIALIZING...");
  tDevReturn ret[kDevReturnEntries];
  int result = 0;
  auto init = [&](KIB_SIU_Base* part, const char* name) {
    if (!part) return -1;
    vClear(ret);
    const int rc = part->Init(ret);
    if (rc != 0) g_oTrace.vPrintError("OPowerUp->Indicator: g_pKIB_SIU_%s->Initialize(%d)\n", name, rc);
    return rc;
  };
  init(g_pSiuLight, "Light");
  if (init(g_pSiuAuxiliary, "Auxiliary") == 0) {
    g_pSiuAuxiliary->SetSiuAuxiliaryState(2, 0, 0, 1);
    const int rc = g_pSiuAuxiliary->SetSiuAuxiliaryState(2, 16, 0, 0);
    if (rc != 0) g_oTrace.vPrintError("OPowerUp->Indicator:Turn on red (%d)\n", rc);
  }
  if (g_pSiuAuxiliary) {
    g_pSiuAuxiliary->SetProcFun(vDeviceEventProc);
    g_oTrace.vPrint("Indicators initialized.\n");
    // Bit 2: UPS power low, bit 8: on UPS power; mains otherwise.
    vClear(ret);
    g_pSiuAuxiliary->GetStatus(ret);
    const int aux = g_pSiuAuxiliary->m_tStatus.supply;
    // The low-power bit is tested first, so a supply of 10 (both bits set) gives 2.
    g_iUpsState = (aux & 2) ? 2 : (aux & 8) ? 8 : 4;
  }
  init(g_pSiuDoor, "Door");
  if (g_pSiuDoor) g_pSiuDoor->SetProcFun(vDeviceEventProc);
  init(g_pSiuIndicator, "Indicator");
  if (g_pSiuSensor) {
    result = init(g_pSiuSensor, "Sensor");
    g_pSiuSensor->SetProcFun(vDeviceEventProc);
    vClear(ret);
    g_pSiuSensor->GetStatus(ret);
    // The device state is read after the handler is set, so later events update the same state.
    g_iSensorState = g_pSiuSensor->m_tStatus.deviceState;
  }
  return result;
}

// The dispenser is marked as retracted at power-up only when Retract returns 0.
void OPowerUp::vRetractCashDeposit() {
  g_oGeneric.vJournalMsg(16, "%s", "POWERUP INIT CASH DEPOSIT RETRACT\n");
  CashDepositImp* cashIn = CashDepositImp::GetInstance();
  if (!cashIn) return;
  cashIn->SetDeviceErrorText("POWERUP INIT CASH DEPOSIT\n");
  int retracted = 0;
  if (cashIn->Retract("OPowerUp::InitCashDeposit", 0, &retracted, 0, 0, 0, 0) == 0 && g_pCDM)
    g_pCDM->vSetRetractedAtPowerUp(true);
}

// Runs only with cash-in configured and a CIM device. The first pass opens the device, passing the
// hopper index from the XFS config (default 5); later passes only reset it.
int OPowerUp::iInitCashDeposit(tDevReturn* caller) {
  return iStep(nullptr, g_oConfiguration.m_iCashIn && g_pCIM, "BNA DEV", caller, [this](tDevReturn* ret) {
    int rc;
    if (g_iCimOpen != 0) {
      g_pCIM->SetProcFun(vDeviceEventProc);
      const int hopperIndex = static_cast<int>(GetPrivateProfileIntA("CIM", "HopperIndexPos", 5, g_oConfiguration.m_szXFSConfigPath));
      g_pCIM->ExecuteCMD(1320, nullptr, hopperIndex, nullptr, nullptr, 0);
      rc = g_iCimOpen = g_pCIM->OpenDevice(180000, ret);
      if (rc == 0) {
        g_oTrace.vPrint("CIM device initialized.\n");
        vProgress("CIM INITIALIZING...");
        // Notes left in the escrow or the transport are looked at twice, then retracted.
        _CIM_STATUS status = {};
        auto notesHeld = [&] {
          g_pCIM->GetStatus(ret, &status, 180000, 1);
          return status.fwEscrow == 1 || status.fwEscrow == 2 || status.fwTransport == 1;
        };
        // Notes are retracted only when two status reads in a row both show notes held.
        if (notesHeld()) {
          g_oTrace.vPrint("CIM device initialized.\n");
          vProgress("CIM INITIALIZING...");
          if (notesHeld()) vRetractCashDeposit();
        }
        g_pCIM->GetCapabilities(ret);
        vClear(ret);
      }
    } else {
      g_pCIM->GetCapabilities(ret);
      vClear(ret);
      rc = g_iCimOpen = g_pCIM->Init(ret);
      g_pCIM->GetCapabilities(nullptr);
    }
    return rc;
  }, false, nullptr);
}

// Returns 0 without touching the device when no dispenser is configured or present.
int OPowerUp::iInitCashHandler(tDevReturn* caller) {
  if (!g_oConfiguration.m_iCashDispenser) return 0;
  vProgress("CASH HANDLER INITIALIZING...");
  g_oTrace.vPrint("Init CashHandler, PreMode=%d, iCurrentMode=%d\n", static_cast<int>(g_iLastModeRun),
                  static_cast<int>(g_iTerminalMode));
  if (g_iTerminalMode == MODE_MAINTENANCE || selfTestRunning) selfTestRunning = false;
  if (!g_pCDM) return 0;
  // The adapter's initialisation, which also reads its settings.
  int rc = iStep(nullptr, true, "CASH DISPENSER", caller, [](tDevReturn* ret) {
    const int ok = g_pCDM->iInit();
    memcpy(ret, g_pCDM->pGetLastReturn(), sizeof(tDevReturn) * kDevReturnEntries);
    // iInit reports success as nonzero; that is mapped to 0, and a failure becomes the logic code,
    // or -1 when the logic code is 0.
    if (ok) return 0;
    return ret[0].iLogicCode ? ret[0].iLogicCode : -1;
  }, false, nullptr);
  if (rc == 0) g_oTrace.vPrint("Cash handler initialized.\n");
  if (!g_bDispenserStatusRead) {
    g_bDispenserStatusRead = true;
    tDevReturn ret[kDevReturnEntries];
    vClear(ret);
    const int status = g_pCDM->pGetDev()->GetStatus(ret);
    const int state = g_pCDM->pGetDev()->m_tStatus.deviceState;
    // Health 4 marks a failed status read or any device state other than 0 or 6.
    if (status != 0 || (state != 0 && state != 6)) g_iDispenserHealth = 4;
  }
  // SendCassetteChange defaults to 1, so the pending flag is set in power-up and maintenance modes
  // unless it is turned off.
  if (iCommonInt("CDM", "SendCassetteChange", 1) == 1 && bCurrentModeIs1Or5()) g_iCashUnitChangePending = 1;
  return rc;
}

// Unlike the other steps, this returns 1 on success and 0 on failure or when no device exists;
// iInitDevices turns this around for the rear row.
int OPowerUp::iInitBarcode() {
  vProgress("BARCODE INITIALIZING...");
  if (!g_pBCR) return 0;
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  const char* device = g_oConfiguration.m_szDevicePath;
  if (g_pBCR->OpenDevice(180000, ret) == 0) {
    g_oTrace.vPrint("Barcode device initialized Success.\n");
    WritePrivateProfileStringA("BARCODE", "errseverity", "0", device);
    return 1;
  }
  WritePrivateProfileStringA("BARCODE", "errseverity", "4", device);
  vResultLine("BARCODE", ret);
  g_oTrace.vPrint("INITIALIZE SCANNERDEV:%d/%d\n", ret[0].iLogicCode, ret[0].iType);
  return 0;
}

// Returns 0 in every case.
int OPowerUp::iInitDVR() {
  if (!GetPrivateProfileIntA("AssistantDev", "DVR", 0, g_oConfiguration.m_szZEPConfigPath)) {
    g_oTrace.vPrint("DVR not configured.\n");
    return 0;
  }
  if (g_pDVR) g_pDVR->vSetAction(5);
  g_oTrace.vPrint("DVR Service initialized.\n");
  return 0;
}

// One device step of the initialisation run; its result.
int OPowerUp::iRunStep(int step) {
  const OConfiguration& cfg = g_oConfiguration;
  // Makes an iStep call that only opens dev with the 180000 timeout.
  auto open = [](KIB_XfsDevice* dev) {
    return [dev](tDevReturn* ret) { return dev->OpenDevice(180000, ret); };
  };
  switch (step) {
    case kTextTerminal: {
      // Runs only in rear-screen mode 2.
      const bool runs = cfg.m_iRearScreenMode == 2 && cfg.m_iTextTerminal == 1 && g_pTextTerminal;
      const int rc = iStep(nullptr, runs, "DIAGNOSTIC UNIT", nullptr, [](tDevReturn* ret) {
        return g_pTextTerminal->Init(ret);
      }, false, nullptr);
      if (runs && rc == 0) g_oTrace.vPrint("Terminal device initialized.\n");
      return rc;
    }
    case kSiu:
      return iInitSiu();
    case kJournal: {
      const bool runs = cfg.m_iJournalPrinterType && g_pJournalDev;
      const int rc = iStep("JOURNAL PRINTER INITIALIZING...", runs, "JOURNAL PRINTER", nullptr, [](tDevReturn* ret) {
        // The init result is not used; the status read decides the step.
        g_pJournalDev->iInit(ret);
        return g_pJournalDev->iGetStatus(ret);
      }, true, "INITIALIZE JOURNALPRN EXCEPTION\n");
      if (runs) {
        // -123 (physical code 2 after a good call) still counts as working.
        const bool good = rc == 0 || rc == -123;
        g_bJournalPrinterFault = good ? 0 : 1;
        if (good) g_oTrace.vPrint("Journal printer initialized.\n");
      }
      return rc;
    }
    case kReceipt: {
      const bool runs = cfg.m_iReceiptPrinterType == 1 && g_pReceiptPrinter;
      const int rc = iStep("RECEIPT PRINTER INITIALIZING...", runs, "RECEIPT PRINTER", nullptr, [](tDevReturn* ret) {
        const int init = g_pReceiptPrinter->pGetDev()->Init(ret);
        // The status is read only after a successful Init.
        return init != 0 ? init : g_pReceiptPrinter->pGetDev()->GetStatus(ret);
      }, true, "INITIALIZE CONSUMERPRNDEV EXCEPTION\n");
      if (runs && (rc == 0 || rc == -123)) g_oTrace.vPrint("Receipt printer initialized.\n");
      return rc;
    }
    case kPinPad: {
      if (!cfg.m_iKeyboardType) {
        vProgress("PINPAD INITIALIZING...");
        // With no keyboard configured, 3 is returned without touching any device.
        return 3;
      }
      // Type 2 uses the EPP key object; every other nonzero type uses g_pUserKey.
      IPIN* pin = cfg.m_iKeyboardType == 2 ? (g_pEPPKey ? static_cast<IPIN*>(g_pEPPKey->pGetKey()) : nullptr)
                                           : static_cast<IPIN*>(g_pUserKey);
      const int rc = iStep("PINPAD INITIALIZING...", pin != nullptr, "EPP KEYPAD", nullptr, [pin](tDevReturn* ret) {
        return pin->Init(ret);
      }, false, "INITIALIZE USERKEY EXCEPTION\n");
      if (pin && rc == 0) g_oTrace.vPrint("PIN Pad initialized.\n");
      if (pin && cfg.bIsHLX()) g_oGeneric.bUpdateDevFitnessToFile('L', rc == 0 ? '0' : '1', nullptr, nullptr, 0);
      return rc;
    }
    case kCardReader: {
      const bool runs = cfg.m_iCardReaderType && g_pCardReader;
      tDevReturn ret[kDevReturnEntries];
      const int rc = iStep("CARD READER INITIALIZING...", runs, "CARD READER", ret, [](tDevReturn* r) {
        tCardReaderState state{};
        return g_pCardReader->iReadStatus(r, &state);
      }, false, "INITIALIZE CARDDEV EXCEPTION\n");
      if (!runs) return rc;
      if (rc == 0) {
        g_oTrace.vPrint("Motor Reader initialized.\n");
        g_iCardState = 0;
      } else {
        char type[16];
        snprintf(type, sizeof(type), "%d", g_pCardReader->iGetCardReaderType());
        // On failure the reader's type is saved to the device config.
        WritePrivateProfileStringA("CARDREADER", "IDCType", type, cfg.m_szDevicePath);
        g_oTrace.vPrint("INITIALIZE CARD:%.127s\n", ret[0].acDescription);
      }
      return rc;
    }
    case kEnvelope: {
      const bool runs = cfg.m_iEnvelope == 1 && g_pDEP;
      tDevReturn ret[kDevReturnEntries];
      const int rc = iStep("ENVELOPE DEVICE INITIALIZING...", runs, "ENVELOP DEPOSITOR", ret, open(g_pDEP), false,
                           "INITIALIZE ENVELOPEDEV ERROR\n");
      // The description is traced whether or not the open worked.
      if (runs) g_oTrace.vPrint("INITIALIZE ENVELOPEDEV:%.127s\n", ret[0].acDescription);
      return rc;
    }
    case kCashIn:
      return iInitCashDeposit(nullptr);
    case kCashHandler:
      return iInitCashHandler(nullptr);
    case kCoinAcceptor: {
      const bool runs = cfg.m_iCoinDeposit && g_pCoinCIM;
      const int rc = iStep(nullptr, runs, "COIN DISPENSER", nullptr, [](tDevReturn* ret) {
        return iOpenOrReset(g_pCoinCIM, g_iCoinCimOpen, ret);
      }, false, nullptr);
      if (runs && rc == 0) {
        g_oTrace.vPrint("Coin CIM device initialized.\n");
        vProgress("CIM INITIALIZING...");
      }
      // The coin change flag is set in power-up and maintenance modes whatever the open result.
      if (runs && bCurrentModeIs1Or5()) g_iCoinChangePending = 1;
      if (runs && cfg.bIsDDC()) {
        ODDCMsgCN01::oGetInstance()->RefreshLatestStatus();
        ODDCMsgCN01::oGetInstance()->RefreshLatestCashUnitInfo();
      }
      return rc;
    }
    case kCoinDispenser: {
      const bool runs = cfg.m_iCoinDispenser && g_pCoinCDM;
      // Read before the step, because iOpenOrReset overwrites the state; the message appears only
      // for a successful open, not for a reset.
      const bool opening = g_iCoinCdmOpen != 0;
      const int rc = iStep(nullptr, runs, "COIN DISPENSER", nullptr, [](tDevReturn* ret) {
        return iOpenOrReset(g_pCoinCDM, g_iCoinCdmOpen, ret);
      }, false, nullptr);
      if (runs && rc == 0 && opening) {
        g_oTrace.vPrint("Coin CDM device initialized.\n");
        vProgress("CDM INITIALIZING...");
      }
      if (runs && bCurrentModeIs1Or5()) g_iCoinChangePending = 1;
      if (runs) OProcFunction::GetInstance().vGetCoinHopperStatus(11);
      return rc;
    }
    case kBarcode:
      return iInitBarcode();
    case kCheque: {
      // Cheque types 1, 2 and 3 pick the reader, CIM or IPM; any other type skips the step.
      KIB_XfsDevice* dev = cfg.m_iChequeType == 1   ? static_cast<KIB_XfsDevice*>(g_pChequeReader)
                           : cfg.m_iChequeType == 2 ? static_cast<KIB_XfsDevice*>(g_pChequeCIM)
                           : cfg.m_iChequeType == 3 ? static_cast<KIB_XfsDevice*>(g_pIPM)
                                                    : nullptr;
      const int rc = iStep(nullptr, dev != nullptr, "CHEQUE DEV", nullptr, [dev](tDevReturn* ret) {
        return g_iChequeOpen = dev->OpenDevice(180000, ret);
      }, false, nullptr);
      if (dev && rc == 0) g_oTrace.vPrint("Cheque device initialized.\n");
      return rc;
    }
    case kDVR:
      return iInitDVR();
    case kCamera: {
      const bool runs = GetPrivateProfileIntA("CameraOption", "CameraDev", 0, cfg.m_szZEPConfigPath) && g_pCAM;
      const int rc = iStep(nullptr, runs, "CAMERA DEV", nullptr, open(g_pCAM), false, nullptr);
      if (runs && rc == 0) {
        g_oTrace.vPrint("CAM device initialized.\n");
        vProgress("CAM INITIALIZING...");
      }
      return rc;
    }
    case kFingerVein: {
      const bool runs = GetPrivateProfileIntA("FPTR", "configed", 0, cfg.m_szXFSConfigPath) && g_pFingerVein &&
                        g_iFingerOpen != 0;
      const int rc = iStep(nullptr, runs, "FINGERPRINT", nullptr, [](tDevReturn* ret) {
        return g_iFingerOpen = g_pFingerVein->OpenDevice(180000, ret);
      }, false, nullptr);
      if (runs && rc == 0) g_oTrace.vPrint("FPTR device initialized.\n");
      return rc;
    }
    case kCardDispenser: {
      const bool runs = cfg.m_iCardDispenser && g_pCRD;
      const int rc = iStep(nullptr, runs, "CARD DISPENSER DEV", nullptr, open(g_pCRD), false, nullptr);
      if (runs && rc == 0) {
        g_oTrace.vPrint("CRD device initialized.\n");
        vProgress("CRD INITIALIZING...");
      }
      return rc;
    }
    case kRFReader: {
      const bool runs = cfg.m_iContactless && g_pEmvclessCardReader &&
                        !(g_iTerminalMode == MODE_MAINTENANCE && cfg.m_iContactless == 3);
      tDevReturn ret[kDevReturnEntries];
      const int rc = iStep("RF READER INITIALIZING...", runs, "RF READER", ret, [](tDevReturn* r) {
        CRFReader& reader = CRFReader::GetInstance();
        reader.vLoadConfig();
        const int open = reader.iOpenDev(r);
        return open != 0 ? open : reader.iReadStatus(r);
      }, false, "INITIALIZE CARDDEV EXCEPTION\n");
      if (runs) g_oTrace.vPrint("RF CARD INITIALIZE:%.127s\n", ret[0].acDescription);
      return rc;
    }
    case kCashBoxes: {
      vProgress("CASH BOXES INITIALIZING...");
      const int rc = OCashBox::GetInstance().iInitCashBox(1);
      // AutoAddCash is reloaded whether or not the cash boxes came up.
      g_oConfiguration.AutoAddCash = static_cast<int>(GetPrivateProfileIntA("CDM", "AutoAddCash", 0, cfg.m_szCommonConfigPath));
      // Returns 1 on success and 0 on failure, the reverse of most steps.
      if (rc != 0) return 0;
      g_oTrace.vPrint("Cash boxes initialized.\n");
      return 1;
    }
    case kStatementPrinter: {
      g_oStatementPrinter.vLoadConfig();
      const bool runs = cfg.m_iStatementPrinter && g_pStatementPrinter;
      bool opened = false;
      const int rc = iStep(nullptr, runs, "STATEMENT PRINTER", nullptr, [&opened](tDevReturn* ret) {
        // After a successful open the printer is only reset.
        if (g_iStatementOpen == 0) return g_pStatementPrinter->Reset(ret, nullptr, 180000, nullptr);
        opened = true;
        return g_iStatementOpen = g_oStatementPrinter.iOpen(ret);
      }, false, nullptr);
      if (runs && rc == 0) {
        g_oTrace.vPrint("Statement printer device initialized.\n");
        // The status and retract bins are written only after an open, not after a reset.
        if (opened) {
          StatementPrinter::iUpdateDevStatus('0');
          char bins[16];
          snprintf(bins, sizeof bins, "%d", g_oStatementPrinter.iGetRetractBins());
          WritePrivateProfileStringA("RECEIPTPRINTER", "RetractBins", bins, cfg.m_szDevicePath);
        }
      }
      return rc;
    }
    default:
      return 0;
  }
}

// Always returns 0. With rear rows, each step's result goes to its row; the barcode result is
// turned around so that 1 means working. The statement printer runs last in both orders.
int OPowerUp::iInitDevices() {
  g_oTrace.vPrint("Device initialization starts\n");
  if (bRearRows()) {
    for (const tRearStep& s : kRearOrder) {
      const int rc = iRunStep(s.step);
      if (s.row < 0) continue;
      IDScreen* rear = ODScreen::oGetInstance();
      if (s.step == kBarcode) {
        // The barcode row is left as it is when no scanner exists.
        if (g_pBCR) rear->vUpdateDevStatus(s.row, rc != 0 ? 0 : 1, nullptr);
      } else {
        rear->vUpdateDevStatus(s.row, rc, nullptr);
      }
    }
    ODScreen::oGetInstance()->vSendSystemInfo(1);
  } else {
    for (int step : kPlainOrder) iRunStep(step);
  }
  iRunStep(kStatementPrinter);
  // Refreshes the DDC cash dispenser status only when a dispenser is configured and present.
  if (g_oConfiguration.bIsDDC() && g_oConfiguration.m_iCashDispenser && g_pCDM) {
    ODDCMsgDI01& di01 = *ODDCMsgDI01::GetInstance();
    di01.RefreshLatestStatus();
    di01.RefreshLatestCashUnitInfo();
    di01.RefreshLastStatus();
  }
  iShowPMInfo(false, nullptr, 0);
  g_oTrace.vPrint("Devices initialization finished.\n");
  vProgress("DEVICES INITIALIZATION FINISHED!");
  return 0;
}

// Returns 0 in all cases. When IsShowPmInfo is off, nothing is journalled and out is left
// untouched.
int OPowerUp::iShowPMInfo(bool noJournal, char* out, int outSize) {
  const char* file = g_oConfiguration.m_szXFSConfigPath;
  if (GetPrivateProfileIntA("Customize", "IsShowPmInfo", 0, file) == 0) return 0;
  char text[512];
  snprintf(text, sizeof(text),
           "  PM Information\r\n    CardReader Count Is %d\r\n    Receipt    Count Is %d\r\n    Journal    Count Is "
           "%d\r\n    Dispense   Count Is %d\r\n    Cash In    Count Is %d\r\n",
           GetPrivateProfileIntA("IDC", "ReadCardCount", 0, file), GetPrivateProfileIntA("RPT", "PrintCount", 0, file),
           GetPrivateProfileIntA("JPT", "PrintCount", 0, file), GetPrivateProfileIntA("CDM", "DispenseCount", 0, file),
           GetPrivateProfileIntA("CIM", "CashInCount", 0, file));
  if (!noJournal) g_oGeneric.vJournalMsg(38, "%s\r\n", text);
  // The text is cut to fit outSize.
  if (out && outSize > 0) snprintf(out, static_cast<size_t>(outSize), "%s", text);
  return 0;
}

// Hides or shows the Windows taskbar and the first top-level "Button" window; nothing changes if
// no taskbar window is found.
void OPowerUp::vSetTaskbarVisible(bool visible) {
  HWND taskbar = FindWindowA("Shell_TrayWnd", nullptr);
  if (!taskbar) return;
  ShowWindow(taskbar, visible ? SW_SHOW : SW_HIDE);
  if (HWND start = FindWindowA("Button", nullptr)) ShowWindow(start, visible ? SW_SHOW : SW_HIDE);
}

// Every 100 ms, drains the mode-change event and resends the system info to the rear screen once
// per signal; stops when bModeSleep fails or the mode thread stops.
DWORD WINAPI OPowerUp::RearScreenRefreshThread(LPVOID) {
  while (!bModeThreadStopping()) {
    while (g_hModeChangeEvent && WaitForSingleObject(g_hModeChangeEvent, 0) == WAIT_OBJECT_0) {
      ResetEvent(g_hModeChangeEvent);
      if (IDScreen* rear = ODScreen::oGetInstance()) rear->vSendSystemInfo(1);
    }
    if (!bModeSleep(100)) break;
  }
  return 0;
}

DWORD WINAPI OPowerUp::LightboxThread(LPVOID) {
  // The simulated SIU reports the fascia light with every light object.
  if (!g_pSiuLight) return 0;
  // Controls the light box once, then every 10 s while bModeSleep succeeds.
  do {
    g_oGeneric.vLightBoxControl();
  } while (bModeSleep(10000));
  return 0;
}

DWORD WINAPI OPowerUp::SafeDoorWatchThread(LPVOID) {
  try {
    while (bModeSleep(1000)) {
      if (!g_pCDM) continue;
      // The exchange clears the changed flag and reads it in one step, so each change is reported
      // once.
      if (__atomic_exchange_n(&g_pCDM->m_bCuChanged, 0, __ATOMIC_SEQ_CST) != 1) continue;
      const int mode = g_iTerminalMode;
      // No safe-door message is sent during power-up or offline modes.
      if (mode != MODE_POWERUP && mode != MODE_OFFLINE) g_oGeneric.iSendSensorsChangeMsg(0, TERM_SAFEDOORCHANGE);
    }
  } catch (...) {
    // An exception ends the watch for the rest of the process.
    g_oTrace.vPrintError("EXCEPTION WHILE SafeDoorWatchThread.\n");
  }
  return 0;
}

void OPowerUp::vStartWorker(LPTHREAD_START_ROUTINE worker) {
  // The handle is closed at once; the thread keeps running on its own.
  if (HANDLE thread = CreateThread(nullptr, 0, worker, nullptr, 0, nullptr)) CloseHandle(thread);
}

// Sets up the power-up mode and returns the next terminal mode.
int OPowerUp::iDoPowerUp() {
  g_oTrace.vPrint("ENTER POWERUP MODE\n");
  vSetTerminalMode(MODE_POWERUP);
  // The workers run for the whole process: each is started at the first entry only.
  static bool workersStarted = false;
  if (!workersStarted) vStartWorker(RearScreenRefreshThread);
  ODScreen::oGetInstance()->dwInit();
  g_oTrace.vPrint("End ODScreen::oGetInstance()->dwInit\n");
  OScreen::GetInstance().iShowScreen(CPubVarMgr::GetInstance().GetOOSScr(), -1, 0);
  if (g_oConfiguration.m_iItem8 != 0) {
    tDevReturn light[kDevReturnEntries] = {};
    g_oGeneric.iSetLightStatus(0, 0, light);
  }
  Sleep(200);
  if (g_oConfiguration.bIsDDC() && g_oConfiguration.m_iCashDispenser) {
    ODDCMsgDI01& di01 = *ODDCMsgDI01::GetInstance();
    // MDSStatus is blanked before the DDC service starts, and a service that is already running is
    // not started again.
    WritePrivateProfileStringA("CashHandler", "MDSStatus", "", g_oConfiguration.m_szDevicePath);
    di01.ResetEvent2Flag();
    if (!di01.IsRunning()) di01.Start(0, 0, nullptr);
  }
  if (g_oConfiguration.bIsDDC() && g_oConfiguration.m_iCoinDispenser) {
    ODDCMsgCN01& cn01 = *ODDCMsgCN01::oGetInstance();
    WritePrivateProfileStringA("COINDISPENSER", "MDSStatus", "", g_oConfiguration.m_szDevicePath);
    cn01.ResetEvent2Flag();
    if (!cn01.IsRunning()) cn01.Start(0, 0, nullptr);
  }
  // Devices are initialised only on the first entry; later entries skip this.
  if (!devicesInitialised) {
    iInitDevices();
    g_oGeneric.bUpdateDevFitnessToFile('D', '0', nullptr, nullptr, 1);
    devicesInitialised = true;
  }
  if (g_oConfiguration.m_iJournalPrinterType == 1 && g_pJournalDev) {
    tDevReturn ret[kDevReturnEntries];
    vClear(ret);
    // The journal resume thread starts only when the status read and its logic code are both 0.
    if (g_pJournalDev->iGetStatus(ret) == 0 && ret[0].iLogicCode == 0) {
      g_bJournalPrinterFault = 0;
      g_oGeneric.vStartResumeJournalThread();
    }
  }
  if (g_oConfiguration.iGetDownloadMode() != 0) strcpy(g_oConfiguration.m_szConfigId, "0000");
  // The MAC service starts when macing is set in the ZEP config, or failing that when MSGRear is
  // set in the Network.ini of the ddc or hlx folder.
  if (GetPrivateProfileIntA("encryption", "macing", 0, g_oConfiguration.m_szZEPConfigPath) != 0) {
    g_oGeneric.vStartMacService();
  } else {
    char network[600];
    snprintf(network, sizeof(network), "%s\\%s\\Network.ini", g_szInstallRoot, g_oConfiguration.bIsDDC() ? "ddc" : "hlx");
    if (GetPrivateProfileIntA("Custom", "MSGRear", 0, network) != 0) g_oGeneric.vStartMacService();
  }
  char folder[256] = {};
  snprintf(folder, sizeof(folder), "%s", g_szRunFolder);
  // Sends the run folder to the host link window as IPC data 6, in a zero-filled 256-byte buffer.
  COPYDATASTRUCT appDir{6, sizeof(folder), folder};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &appDir);
  CRegularUpdateDeviceInfo& updater = CRegularUpdateDeviceInfo::GetInstance();
  updater.vLoadSettings();
  if (updater.bEnabled == 1 && !updater.IsRunning()) updater.Start(0, 0, nullptr);
  if (!workersStarted) vStartWorker(LightboxThread);
  char screenIni[600];
  snprintf(screenIni, sizeof(screenIni), "%s\\Vistel\\screen.ini", g_szInstallRoot);
  if (GetPrivateProfileIntA("screen_mode", "DisableTaskbar", 0, screenIni) == 1) vSetTaskbarVisible(false);
  OScreen::GetInstance().vPrepareScreenChange();
  // The safe-door watch runs only on non-DDC terminals.
  if (!g_oConfiguration.bIsDDC() && !workersStarted) vStartWorker(SafeDoorWatchThread);
  workersStarted = true;
  g_oTrace.vPrint("EXIT POWERUP MODE\n");
  // MODE_OFFLINE is returned unless bProcHtmlJsCommand changes next.
  int next = MODE_OFFLINE;
  bProcHtmlJsCommand(&next, 0);
  return next;
}
