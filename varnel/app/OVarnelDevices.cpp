// Device creation, the device configuration string, the device event
// procedure and the pipe services.
#include <cstring>

#include "XStringTools.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OVarnel.h"

#include "Hardware/CEmvclessCardReader.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "emv/ODesEncry.h"
#include "generic/OAppPipeClient.h"
#include "generic/OGeneric.h"
#include "Hardware/CDynamicDevice.h"
#include "Hardware/OCDM.h"
#include "cash/ODDCMsgDI01.h"
#include "cash/ODDCMsgCN01.h"
#include "ipc/CIPCService.h"

namespace {

// Buffer numbers in the shared OBufferMgr: one for the device configuration string that
// vWriteDeviceConfig writes, one for the wait flag that vStartPipeServers sets to "0".
constexpr int kBufDeviceConfig = 8937;
constexpr int kBufWaitHtmlFlag = 8888;
// Log folders read by vCreateDevices. vSetUp passes g_szLogXFSPath to each device, so these must
// be filled before any vSetUp call. LogXFSPath has no default and stays empty when the key is
// missing.
char g_szLogXFSPath[1024];
char g_szLogCtrlPath[1024];
char g_szLogEJPath[1024];

// The device library set-up: XFS version, log folder, XFS start, procedure.
void vSetUp(KIB_XfsDevice* dev, const char* section, int flag, DevEventProc proc) {
  // The XFS version comes from the section's own key, with the global m_iXFSVersion as the
  // fallback. InitXFS below is given the global one.
  dev->ExecuteCMD(3, nullptr, g_oConfiguration.iGetXFSVersion(section, g_oConfiguration.m_iXFSVersion));
  dev->ExecuteCMD(2, g_szLogXFSPath, 0, nullptr, nullptr, 1);
  dev->InitXFS(g_oConfiguration.m_iXFSVersion, nullptr, 1, flag);
  // A null procedure leaves the device's procedure untouched, as for the finger devices.
  if (proc) dev->SetProcFun(proc);
}

// Reads an integer key of the XFS configuration file, or def when the key is missing.
int iXfsInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szXFSConfigPath));
}

// Reads an integer key of any INI file, or 0 when the key or the file is missing.
int iIni(const char* file, const char* section, const char* key) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, 0, file));
}

bool bIn(int event, std::initializer_list<int> list) {
  for (int e : list) {
    if (e == event) return true;
  }
  return false;
}

}  // namespace

// Creates each configured device object into its device global and wires up its event procedure.
// Returns 1, or 0 when any constructor or set-up throws. Objects made before the throw stay in
// their globals.
int OVarnel::vCreateDevices() {
  const char* common = g_oConfiguration.m_szCommonConfigPath;
  GetPrivateProfileStringA("LOG", "LogXFSPath", "", g_szLogXFSPath, sizeof(g_szLogXFSPath), common);
  GetPrivateProfileStringA("LOG", "LogCtrlPath", "", g_szLogCtrlPath, sizeof(g_szLogCtrlPath), common);
  if (!g_szLogCtrlPath[0]) snprintf(g_szLogCtrlPath, sizeof(g_szLogCtrlPath), "%s\\Log\\LogCtrl\\", g_szRunFolder);
  GetPrivateProfileStringA("LOG", "EJ", "", g_szLogEJPath, sizeof(g_szLogEJPath), common);
  if (!g_szLogEJPath[0]) snprintf(g_szLogEJPath, sizeof(g_szLogEJPath), "%s\\Log\\", g_szRunFolder);
  OConfiguration& cfg = g_oConfiguration;
  g_oGeneric.m_strLogFolder = g_szLogEJPath;
  try {
    g_pSiuLight = new KIB_SIU_Light();
    g_pSiuAuxiliary = new KIB_SIU_Auxiliary();
    g_pSiuDoor = new KIB_SIU_Door();
    g_pSiuIndicator = new KIB_SIU_Indicator();
    g_pSiuSensor = new KIB_SIU_Sensor();
    g_pCardReader = new CCardReader();
    if (cfg.m_iContactless) g_pEmvclessCardReader = CEmvclessCardReader::pCreate(cfg.m_iContactless, g_szLogXFSPath);
    g_pCDM = new OCDM();
    g_pCDM->vSetProcFun(vDeviceEventProc);
    // The DDC dispenser message object gets the same device the CDM wraps, but only when the cash
    // dispenser is configured.
    if (cfg.bIsDDC() && cfg.m_iCashDispenser) ODDCMsgDI01::GetInstance()->SetDevice(g_pCDM->pGetDev());
    g_pDVR = new ODVRObject();
    g_pReceiptPrinter = new ReceiptPrinter();
    g_pJournalDev = new OJournalDev();
    if (cfg.m_iEnvelope) {
      g_pDEP = new IDEP();
      vSetUp(g_pDEP, "Envelop", 1, vDeviceEventProc);
    }
    if (cfg.m_iCashIn) {
      g_pCIM = new ICIM();
      vSetUp(g_pCIM, "CIM", 1, vDeviceEventProc);
    }
    if (cfg.m_iCoinDeposit) {
      g_pCoinCIM = new ICIM();
      g_pCoinCIM->SetLogInfo("Coin_CIM", 1, 0, 1, nullptr);
      vSetUp(g_pCoinCIM, "COINCIM", 0, vDeviceEventProc);
    }
    if (cfg.m_iCoinDispenser) {
      g_pCoinCDM = new ICDM();
      g_pCoinCDM->SetLogInfo("Coin_CDM", 1, 0, 1, nullptr);
      // Coin dispenser events go to CoinCashUnitEventProc, not to vDeviceEventProc.
      vSetUp(g_pCoinCDM, "COIN", 0, CoinCashUnitEventProc);
      if (cfg.bIsDDC()) ODDCMsgCN01::oGetInstance()->SetDevice(g_pCoinCDM);
    }
    // Keyboard type 2 creates only the EPP object. Any other type also creates the plain PIN pad,
    // and both report through vDeviceEventProc.
    if (cfg.m_iKeyboardType == 2) {
      g_pEPPKey = new OEPPKey();
    } else {
      g_pUserKey = new OUserKey();
      // The plain PIN pad's keys reach the key input as the EPP's do.
      g_pUserKey->SetProcFun(vDeviceEventProc);
      g_pEPPKey = new OEPPKey();
    }
    g_pEPPKey->vSetProcFun(vDeviceEventProc);
    g_pCardReader->vSetProcFun(vDeviceEventProc);
    g_pDesEncry = new ODesEncry();
    if (cfg.m_iBarcode == 1) {
      g_pBCR = new IBCR();
      vSetUp(g_pBCR, "BCR", 1, vDeviceEventProc);
    }
    g_pVDM = new IVDM();
    vSetUp(g_pVDM, "VDM", 1, vDeviceEventProc);
    // Cheque type 1 chooses by the CHK Type key: only the exact text "CHK" makes a reader, and the
    // default "PTR" or anything else makes a printer. Types 2 and 3 make a cheque CIM or an IPM,
    // and other values make none.
    if (cfg.m_iChequeType == 1) {
      char type[31];
      GetPrivateProfileStringA("CHK", "Type", "PTR", type, sizeof(type), cfg.m_szXFSConfigPath);
      char logName[257];
      GetPrivateProfileStringA("CHK", "LogName", "CHK", logName, sizeof(logName), cfg.m_szXFSConfigPath);
      KIB_XfsDevice* dev = nullptr;
      if (strcmp(type, "CHK") == 0) dev = g_pChequeReader = new ICHK();
      else dev = g_pChequePrinter = new I_PTR();
      dev->SetLogInfo(logName, 1, 0, 1, nullptr);
      dev->SetLogInfo(logName, 1, 0, 1, nullptr);
      vSetUp(dev, "CHK", 0, vDeviceEventProc);
    } else if (cfg.m_iChequeType == 2) {
      g_pChequeCIM = new ICIM();
      g_pChequeCIM->SetLogInfo("CHK", 1, 0, 1, nullptr);
      vSetUp(g_pChequeCIM, "CKH", 0, vDeviceEventProc);
    } else if (cfg.m_iChequeType == 3) {
      g_pIPM = new IIPM();
      g_pIPM->SetLogInfo("IPM", 1, 0, 1, nullptr);
      vSetUp(g_pIPM, "IPM", 0, vDeviceEventProc);
    }
    // The statement printer gets no vSetUp here, so it gets no XFS start and no event procedure.
    if (cfg.m_iStatementPrinter == 1) g_pStatementPrinter = new I_PTR();
    if (cfg.m_iCardDispenser) {
      g_pCRD = new ICRD();
      vSetUp(g_pCRD, "CRD", 1, vDeviceEventProc);
    }
    // The camera setting is read from the ZEP configuration rather than the XFS file. Only the
    // values 2 and 3 create the camera.
    const int camera = GetPrivateProfileIntA("CameraOption", "CameraDev", 0, cfg.m_szZEPConfigPath);
    if (camera == 2 || camera == 3) {
      char logName[257];
      GetPrivateProfileStringA("CAM", "LogName", "CAM", logName, sizeof(logName), cfg.m_szXFSConfigPath);
      g_pCAM = new ICAM();
      g_pCAM->SetLogInfo(logName, 1, 0, 1, nullptr);
      vSetUp(g_pCAM, "CAM", 0, vDeviceEventProc);
    }
    // A configed value of 1 makes a finger printer that logs as FPTR by default. A value of 2
    // makes a finger vein device that logs as FVEIN. Both use the FPTR section and get no event
    // procedure.
    const int fptr = iXfsInt("FPTR", "configed", 0);
    if (fptr == 1 || fptr == 2) {
      char logName[257];
      GetPrivateProfileStringA("FPTR", "LogName", fptr == 1 ? "FPTR" : "FVEIN", logName, sizeof(logName),
                               cfg.m_szXFSConfigPath);
      KIB_XfsDevice* dev = nullptr;
      if (fptr == 1) dev = g_pFingerPrinter = new I_PTR();
      else dev = g_pFingerVein = new IFVEIN();
      dev->SetLogInfo(logName, 1, 0, 1, nullptr);
      vSetUp(dev, "FPTR", 0, nullptr);
    }
    g_pTextTerminal = new TextTerminal();
    CDynamicDevice::GetInstance().vInit();
  } catch (...) {
    // Every exception type ends creation here, and the caller sees only the 0 return.
    g_oTrace.vPrintError("Error: %d when initializing DLL.", static_cast<int>(GetLastError()));
    return 0;
  }
  return 1;
}

// Encodes the device configuration as one digit per entry of values, in the array's fixed order,
// and stores the result in buffer kBufDeviceConfig.
void OVarnel::vWriteDeviceConfig() {
  OConfiguration& cfg = g_oConfiguration;
  const char* zep = cfg.m_szZEPConfigPath;
  const char* common = cfg.m_szCommonConfigPath;
  // This is 1 only for a DDC terminal whose 91XTCSMode key is 0. A missing key reads as 1 and
  // gives 0.
  const int ddc911 = cfg.bIsDDC() && GetPrivateProfileIntA("Common", "91XTCSMode", 1, g_szDDCIni) == 0 ? 1 : 0;
  // Some entries are remapped: rear screen mode 1 and keyboard type 1 are both written as 2. The
  // literal 0s and 1s fill fixed positions.
  const int values[47] = {
      cfg.m_iCashIn, cfg.m_iCashDispenser, cfg.m_iJournalPrinterType, cfg.m_iReceiptPrinterType,
      cfg.m_iCoinDispenser, cfg.m_iPalmVein, cfg.m_iChequeType, cfg.m_iStatementPrinter, cfg.m_iEnvelope,
      cfg.m_iBankNo, cfg.m_iProtocol, cfg.m_iSiteVariant, cfg.m_iItem8, 0, 0, cfg.m_iNightSafe, 0, 0,
      cfg.m_iItem19, cfg.m_iRearScreenMode == 1 ? 2 : cfg.m_iRearScreenMode,
      cfg.m_iKeyboardType == 1 ? 2 : cfg.m_iKeyboardType, 1, cfg.m_iCashDoor, cfg.m_iContactless, cfg.m_iItem36,
      1, 0, 1, 1, 1, 1, 1, 0, cfg.m_iItem35, cfg.m_iItem37, cfg.m_iItem38, cfg.m_iItem39, cfg.m_iBarcode, ddc911,
      iIni(zep, "AssistantDev", "DVR"), iIni(zep, "CameraOption", "CameraDev"),
      cfg.m_iTextTerminal, iIni(common, "CUSTOMIZE", "RearSettlement"), cfg.m_iCardReaderType,
      iIni(common, "CUSTOMIZE", "DisableCursorInRearSettlement"), iXfsInt("FPTR", "configed", 0),
      cfg.m_iCardDispenser};
  std::string text;
  for (int v : values) {
    // Values of 10 or more are skipped, which shortens the string: {1, 12, 3} gives "13", so later
    // positions shift left. A negative value writes its minus sign as well.
    if (v >= 10) continue;
    text += std::to_string(v);
  }
  OBufferMgr::GetInstance().vSetBufferStr(kBufDeviceConfig, text.c_str());
}

// Routes a device library event by its number to the object that handles that range. Each branch
// checks its target pointer, so events for a device that was never created are dropped. Numbers
// outside every range are ignored without a trace.
void vDeviceEventProc(int event, void* data, int length) {
  if ((event >= 101 && event <= 107) || event == 109 || event == 110 || (event >= 113 && event <= 120)) {
    if (g_pReceiptPrinter) g_pReceiptPrinter->vHandleEvent(event, data, length);
  } else if (event == 205) {
    g_oTrace.vPrint("DEVICE EXCEPTION EVENT 205\n");
  } else if (bIn(event, {210, 211, 213, 218, 222, 2001, 2002, 2006, 2007, 2013})) {
    if (g_pCardReader) g_pCardReader->HandleDevEventFunc(event, data, length);
  } else if ((event >= 301 && event <= 311) || (event >= 313 && event <= 324) || (event >= 341 && event <= 348)) {
    if (g_pCDM) g_pCDM->vHandleCashUnitEvent(event, data, length);
  } else if (event == 1002 || event == 1004) {
    // Camera events 1002 and 1004 go to every registered camera pipe listener without data. Events
    // 1009 to 1011 carry their data, with length 0 when data is null.
    for (const std::string& pipe : g_oIPCCamera.m_vecListeners)
      g_oGeneric.iSendCommonIPCBuffer(pipe.c_str(), event, nullptr, 0);
  } else if (event >= 1009 && event <= 1011) {
    for (const std::string& pipe : g_oIPCCamera.m_vecListeners)
      g_oGeneric.iSendCommonIPCBuffer(pipe.c_str(), event, data, data ? length : 0);
  } else if (event == 1402 || event == 1404 || (event >= 1409 && event <= 1415)) {
    // Card dispenser events go to the card dispenser service's listeners, and their data is
    // dropped.
    for (const std::string& pipe : g_oIPCCardDispenser.m_vecListeners)
      g_oGeneric.iSendCommonIPCBuffer(pipe.c_str(), event, nullptr, 0);
  } else if (event >= 4001 && event <= 4007) {
    if (g_pEPPKey) g_pEPPKey->vHandleDevEvent(event, data, length);
  } else if ((event >= 501 && event <= 517) || bIn(event, {800, 802, 804, 860, 861, 880, 881}) ||
             (event >= 810 && event <= 814) || (event >= 840 && event <= 843) || (event >= 975 && event <= 978) ||
             (event >= 1302 && event <= 1331) || (event >= 1501 && event <= 1509)) {
    // Handlers of the cheque, sensor, rear screen, cash-in and barcode subsystems.
    g_oTrace.vPrint("DEVICE EVENT %d\n", event);
  }
}

// Starts one pipe server per device row, then the dynamic device pipes and the two application
// pipes. It then waits for the HTML process and finally sets up the application pipe client.
void OVarnel::vStartPipeServers() {
  OConfiguration& cfg = g_oConfiguration;
  struct Row {
    CIPCService& service;
    const char* pipe;
    int size;
    bool start;
    void* device;
  };
  // Each row holds the service, the pipe name, the buffer size, whether to start, and the device
  // handed to the service. Journal and camera always start, possibly with a null device; the RF
  // reader never starts; the cheque reader row prefers the printer when both exist.
  const Row rows[] = {
      {g_oIPCEpp, "IPC_PIPE_NAME_VARNEL_FOR_KIB_EPP", 614400, g_pEPPKey != nullptr,
       g_pEPPKey ? g_pEPPKey->pGetKey() : nullptr},
      {g_oIPCSensor, "IPC_PIPE_NAME_VARNEL_FOR_SENSOR", 10240, g_pSiuLight != nullptr,
       g_pSiuLight ? g_pSiuLight->pGetDev() : nullptr},
      {g_oIPCItemModule, "IPC_PIPE_NAME_VARNEL_FOR_IPM", 614400, g_pIPM != nullptr, g_pIPM},
      {g_oIPCCashDispenser, "IPC_PIPE_NAME_VARNEL_FOR_KIB_DISPENSER", 614400, g_pCDM && cfg.m_iCashDispenser,
       g_pCDM ? g_pCDM->pGetDev() : nullptr},
      {g_oIPCCoinDispenser, "IPC_PIPE_NAME_VARNEL_FOR_KIB_COINDISPENSER", 614400, g_pCoinCDM && cfg.m_iCoinDispenser,
       g_pCoinCDM},
      {g_oIPCReceipt, "IPC_PIPE_NAME_VARNEL_FOR_KIB_RECEIPT", 614400, g_pReceiptPrinter && cfg.m_iReceiptPrinterType,
       g_pReceiptPrinter ? g_pReceiptPrinter->pGetDev() : nullptr},
      {g_oIPCFingerVein, "IPC_PIPE_NAME_VARNEL_FOR_PTR_FINGER_VEIN", 614400, g_pFingerVein != nullptr, g_pFingerVein},
      {g_oIPCJournal, "IPC_PIPE_NAME_VARNEL_FOR_JOURNAL", 614400, true,
       g_pJournalDev && cfg.m_iJournalPrinterType ? g_pJournalDev : nullptr},
      {g_oIPCStatement, "IPC_PIPE_NAME_VARNEL_FOR_PTR_STATE", 614400, g_pStatementPrinter != nullptr,
       g_pStatementPrinter},
      {g_oIPCChequePrinter, "IPC_PIPE_NAME_VARNEL_FOR_PTR_CHEQUE", 614400, g_pChequePrinter != nullptr,
       g_pChequePrinter},
      {g_oIPCCashDeposit, "IPC_PIPE_NAME_VARNEL_FOR_CASHDEPOSIT", 614400, cfg.m_iCashIn && g_pCIM, g_pCIM},
      {g_oIPCCoinDeposit, "IPC_PIPE_NAME_VARNEL_FOR_COINDEPOSIT", 614400, cfg.m_iCashIn && g_pCoinCIM, g_pCoinCIM},
      {g_oIPCBarcode, "IPC_PIPE_NAME_VARNEL_FOR_KIB_BARCODE", 10240, cfg.m_iBarcode && g_pBCR, g_pBCR},
      {g_oIPCCheckReader, "IPC_PIPE_NAME_VARNEL_FOR_CHEQUE", 10240,
       cfg.m_iChequeType == 1 && (g_pChequePrinter || g_pChequeReader),
       g_pChequePrinter ? static_cast<void*>(g_pChequePrinter) : g_pChequeReader},
      {g_oIPCCardDispenser, "IPC_PIPE_NAME_VARNEL_FOR_CARDDISPENSE", 614400, cfg.m_iCardDispenser && g_pCRD, g_pCRD},
      {g_oIPCCardReader, "IPC_PIPE_NAME_VARNEL_FOR_CARDREADER", 614400, g_pCardReader != nullptr,
       g_pCardReader ? static_cast<void*>(g_pCardReader->pGetDev()) : nullptr},
      {g_oIPCRFReader, "IPC_PIPE_NAME_VARNEL_FOR_RFREADER", 614400, false, nullptr},
      {g_oIPCEnvelope, "IPC_PIPE_NAME_VARNEL_FOR_ENVELOPE", 10240, g_pDEP != nullptr, g_pDEP},
      {g_oIPCBunchCheque, "IPC_PIPE_NAME_VARNEL_FOR_BUNCHCHEQUE", 102400, g_pChequeCIM != nullptr, g_pChequeCIM},
      {g_oIPCCamera, "IPC_PIPE_NAME_VARNEL_FOR_CAMERA", 10240, true, g_pCAM},
  };
  for (const Row& row : rows) {
    // A row that is not started gets neither its device nor a server.
    if (!row.start) continue;
    row.service.SetDevice(row.device);
    row.service.StartServer(row.pipe, row.size, 60000);
    g_oTrace.vPrint("PIPE SERVICE %s STARTED\n", row.pipe);
  }

  CDynamicDevice::GetInstance().vStartPipes();
  // The event is reset and the flag set before the application pipes start, so the wait below ends
  // only on a completion signalled after this reset.
  ResetEvent(hHtmlProcessCompletedEvent());
  OBufferMgr::GetInstance().vSetBufferStr(kBufWaitHtmlFlag, "0");
  g_oIPCATM.StartServer("IPC_PIPE_NAME_VARNEL_FOR_KIB_APP", 1048576, 60000);
  g_oIPCATMLog.StartServer("IPC_PIPE_NAME_VARNEL_FOR_KIB_APP_LOG", 1048576, 60000);
  vWaitHtmlProcessCompleted("Begin Wait for html process completed in OVarnel init",
                            "Wait for html process completed in OVarnel init dRet=%d\n");

  const char* common = cfg.m_szCommonConfigPath;
  // EnableSDKCaps defaults to 1 and SDKIPCTimeOut to 60000. The same three options go to every
  // client pipe; only the send timeout differs.
  const int caps = GetPrivateProfileIntA("CUSTOMIZE", "EnableSDKCaps", 1, common);
  const int timeout = GetPrivateProfileIntA("CUSTOMIZE", "SDKIPCTimeOut", 60000, common);
  auto options = [caps](CIConduix& pipe, int sendTimeout) {
    pipe.ExecuteCMD(2, nullptr, caps);
    pipe.ExecuteCMD(5, nullptr, sendTimeout);
    pipe.ExecuteCMD(8, nullptr, 0);
  };
  OAppPipeClient& client = g_oAppPipeClient;
  // The EPP event pipe logs through vEppPipeLogProc. The common data, EJ log and device event
  // pipes log through OGeneric::vPipeLogProc. The send status pipe keeps its own log function and
  // always gets 180000 as its timeout.
  client.m_oEppEvent.SetLogFun(vEppPipeLogProc);
  for (CIConduix* pipe : {&client.m_oCommonData, &client.m_oLogEJ, &client.m_oDeviceEvent}) {
    pipe->SetLogFun(OGeneric::vPipeLogProc);
    options(*pipe, timeout);
  }
  options(client.m_oSendStatus, 180000);
  options(client.m_oEppEvent, timeout);
  // The client is handed to g_oGeneric only once it is fully set up, and before the mode
  // notification.
  g_oGeneric.vSetAppPipeClient(&client);
  g_oGeneric.vNotifyAppMode(3148);
}
