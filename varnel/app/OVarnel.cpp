// Start-up and shut-down of Varnel.
#include "app/OVarnel.h"
#include "cash/ODDCMsgDI01.h"
#include "cash/ODDCMsgCN01.h"

#include <platform/path.h>

#include <cstring>

#include "CIHoldwell.h"
#include "Lexidel.h"
#include "OWardelImp.h"
#include "XStringTools.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OATMDlg.h"
#include "app/OModeThread.h"
#include "aux/CRegularUpdateDeviceInfo.h"
#include "Hardware/CSiuLight.h"
#include "base/ConfigTrace.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "base/LOGMODULE/TLog.h"
#include "emv/OEMVHandler.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "emv/ODesEncry.h"
#include "generic/OGeneric.h"
#include "screen/CADATextSpeech.h"
#include "screen/OScreen.h"

// This global application object is the one whose InitInstance and ExitInstance run start-up and
// shut-down.
OVarnel theApp;

namespace {

constexpr int kStoreSize = 67108864;
// This value is only traced at start-up; nothing in this file applies it as an error mode.
constexpr unsigned kErrorMode = 0x8003;
constexpr int kBufOperation = 79;
constexpr int kBufProtocol = 8896;
constexpr int kBufMachineNum = 8913;
constexpr int kBufMachineSequence = 8922;
constexpr int kBufAtmName = 8923;
constexpr int kBufDebugMode = 8936;

// Kept at file scope because vLogVersionInfo traces it after InitInstance has filled it.
char g_szAtmName[257];

// Writes text into a fixed path buffer.
void vSetPath(char* out, size_t size, const char* fmt, const char* folder) { snprintf(out, size, fmt, folder); }

// The path goes through platform::MapPath before loading; the result is false when the document
// cannot be loaded.
bool bLoadXml(CMarkup& doc, const std::string& path) { return doc.Load(platform::MapPath(path).c_str()); }

}  // namespace

OVarnel::OVarnel() : CWinApp("Varnel"), m_hResource(nullptr), m_szSoftwareVersion{}, m_hOnlyOne(nullptr) {}

// Closes the single-instance mutex once; later calls find m_hOnlyOne null and do nothing.
void OVarnel::vEndStart(bool closeMutex) {
  if (closeMutex && m_hOnlyOne) {
    CloseHandle(m_hOnlyOne);
    m_hOnlyOne = nullptr;
  }
}

BOOL OVarnel::InitInstance() {
  GetCurrentDirectoryA(sizeof(g_szRunFolder), g_szRunFolder);
  // When the named mutex already exists, this copy closes its handle and returns FALSE. A null
  // handle does not stop start-up.
  m_hOnlyOne = CreateMutexA(nullptr, TRUE, "VarnelOnlyOneInstance");
  if (m_hOnlyOne && GetLastError() == ERROR_ALREADY_EXISTS) {
    vEndStart(true);
    return FALSE;
  }
  // Set before any later failure, so ExitInstance shuts down the parts that were started even when
  // start-up stops part way.
  m_bStarted = true;
  m_hResource = LexidelLoadLibrary("Lexidel.dll");
  if (!m_hResource) {
    MessageBoxA(nullptr, "Lexidel.dll not loaded.", "Varnel", MB_OK);
    vEndStart(true);
    return FALSE;
  }

  // COM and the process error mode have no counterpart on this platform; the
  // unhandled-fault filter is the crash report below.
  g_oTrace.vPrint("COM AND ERROR MODE 0x%04X: NOTHING TO SET HERE.\n", kErrorMode);
  // Unhandled faults leave a report in the log folder.
  {
    char logFolder[300];
    snprintf(logFolder, sizeof(logFolder), "%s\\Log\\", g_szRunFolder);
    platform::InstallCrashReport(logFolder);
  }

  // The current folder's parent becomes the install root: a run folder X\Run gives X.
  GetCurrentDirectoryA(sizeof(g_szRunFolder), g_szRunFolder);
  snprintf(g_szInstallRoot, sizeof(g_szInstallRoot), "%s", g_szRunFolder);
  if (char* cut = strrchr(g_szInstallRoot, '\\')) *cut = 0;

  g_oHoldwell.CreateServer(kStoreSize, "ZEP_WOSA_SHARE_MEMORY_NAME");
  // The buffer manager is initialised here, before the vSetBufferStr calls further down fill it.
  OBufferMgr::GetInstance().vInitBuffers();
  g_oTrace.vPrint("**********************************\n");
  g_oTrace.vPrint("****** MERVO-ZEP Starting... ******\n");
  g_oTrace.vPrint("**********************************\n");

  OScreen& screen = OScreen::GetInstance();
  screen.vCreateLoadEvent();
  screen.vNotifyServerScreenPath();
  screen.vSetLanguage(0);

  snprintf(g_szDisplayFolder, sizeof(g_szDisplayFolder), "%s\\Vistel", g_szInstallRoot);
  snprintf(g_szScreenIni, sizeof(g_szScreenIni), "%s\\screen.ini", g_szDisplayFolder);
  vSetPath(g_szVoiceIni, sizeof(g_szVoiceIni), "%s\\Vistel\\voice\\voice.ini", g_szInstallRoot);
  vSetPath(g_szKeyboardMap, sizeof(g_szKeyboardMap), "%s\\Vistel\\script\\000\\KeyboardDataMap.ini", g_szInstallRoot);
  vSetPath(g_szStatelessIni, sizeof(g_szStatelessIni), "%s\\VARNEL\\Stateless\\StatelessConfig.ini", g_szInstallRoot);
  CADATextSpeech::GetInstance().iReadSpeechConfig();

  // Both XML files sit in the data folder under the run folder; a missing one ends start-up with a
  // message naming its path.
  m_strConfigXmlPath = std::string(g_szRunFolder) + "\\data\\zep" + ".xml";
  if (!bLoadXml(m_oConfigXml, m_strConfigXmlPath)) {
    vEndStart(true);
    XStringTools text;
    text.Format("'%s' not exist.", m_strConfigXmlPath.c_str());
    MessageBoxA(nullptr, text.c_str(), "Varnel", MB_OK);
    return FALSE;
  }
  // The section index has to exist before vLoadErrorTable, which finds the error section through
  // it.
  iParseXmlSections(m_oConfigXml, m_mapConfigSections);
  vLoadErrorTable();
  m_strUserDataXmlPath = std::string(g_szRunFolder) + "\\data\\userdata" + ".xml";
  if (!bLoadXml(m_oUserDataXml, m_strUserDataXmlPath)) {
    vEndStart(true);
    XStringTools text;
    text.Format("'%s' not exist.", m_strUserDataXmlPath.c_str());
    MessageBoxA(nullptr, text.c_str(), "Varnel", MB_OK);
    return FALSE;
  }
  iParseXmlSections(m_oUserDataXml, m_mapUserDataSections);
  // Writes configuration type 1 to the registry; a failure is only traced and start-up goes on.
  iWriteBasoltConfig(1);
  vSetPath(g_szDDCIni, sizeof(g_szDDCIni), "%s\\DDC\\DDC.ini", g_szInstallRoot);

  g_oConfiguration.vSetRunFolder(g_szRunFolder);
  g_oConfiguration.vSetConfigXml(&m_oConfigXml);
  // The device configuration load needs the run folder and the parsed config XML set just above; a
  // nonzero result ends start-up without a message.
  if (g_oConfiguration.iLoadDeviceConfig() != 0) {
    vEndStart(true);
    return FALSE;
  }
  g_oConfiguration.iLoadFunctionScreenMap();
  vWriteDeviceConfig();

  OBufferMgr& buffers = OBufferMgr::GetInstance();
  // The operation buffer starts as eight spaces.
  buffers.vSetBufferStr(kBufOperation, "        ");
  GetPrivateProfileStringA("atm", "name", "", g_szAtmName, sizeof(g_szAtmName), g_oConfiguration.m_szZEPConfigPath);
  buffers.vSetBufferStr(kBufAtmName, g_szAtmName);
  char debugMode[4];
  GetPrivateProfileStringA("screen_mode", "DebugMode", "0", debugMode, sizeof(debugMode), g_szScreenIni);
  buffers.vSetBufferStr(kBufDebugMode, debugMode);
  buffers.vSetBufferStr(kBufProtocol, g_oConfiguration.bIsDDC() ? "DDC" : "HLX");
  vLogVersionInfo();

  char machineNum[65];
  // With the HQZ key set to 1 in the common configuration, the machine number comes from
  // HQZ_Config.ini under the display html folder; otherwise it comes from the atm section of the
  // ZEP configuration. Both default to 000000.
  if (GetPrivateProfileIntA("BankConfig", "Zentoria_HQZ", 0, g_oConfiguration.m_szCommonConfigPath) == 1) {
    char path[400];
    snprintf(path, sizeof(path), "%s\\Vistel\\html\\000\\HQZ_EOD\\_config\\HQZ_Config.ini", g_szInstallRoot);
    GetPrivateProfileStringA("ATMInfo", "AtmNo", "000000", machineNum, sizeof(machineNum), path);
  } else {
    GetPrivateProfileStringA("atm", "machinenum", "000000", machineNum, sizeof(machineNum),
                             g_oConfiguration.m_szZEPConfigPath);
  }
  buffers.vSetBufferStr(kBufMachineNum, machineNum);
  char sequence[129];
  GetPrivateProfileStringA("ATM", "MachineSequence", "0000001", sequence, sizeof(sequence),
                           g_oConfiguration.m_szZEPConfigPath);
  buffers.vSetBufferStr(kBufMachineSequence, sequence);

  if (g_oConfiguration.iLoadXFSConfig() != 0) return FALSE;
  // A result of 0 ends start-up with resource string 397, shown only when that string loads.
  if (vCreateDevices() == 0) {
    vEndStart(true);
    std::string text;
    if (iLoadString(text, 397) > 0) MessageBoxA(nullptr, text.c_str(), "Varnel", MB_OK);
    return FALSE;
  }
  if (g_oGeneric.iWriteVersionFile(g_szInstallRoot, g_oGeneric.m_strLogFolder.c_str()) != 0)
    g_oTrace.vPrint("VERSION FILE NOT WRITTEN.\n");
  // Only a result of exactly 1 counts as failure; it ends start-up with resource string 398.
  if (g_oConfiguration.iLoadConfig() == 1) {
    vEndStart(true);
    std::string text;
    if (iLoadString(text, 398) > 0) MessageBoxA(nullptr, text.c_str(), "Varnel", MB_OK);
    return FALSE;
  }
  g_oGeneric.vStartChequePrograms();
  vStartPipeServers();
  OEMVHandler::GetInstance().iLoadContactlessConfig();
  OEMVProcFunc::oGetInstance()->vTraceEmvMode();
  // A failed EMV kernel start is traced, and start-up goes on without it.
  if (!OEMVHandler::GetInstance().Initialize()) g_oTrace.vPrintError("Cannot create EMV Kernel object.\n");

  vCreateAppEvents();
  vInitHostBuffers();
  // The dispenser is marked as past start-up only after the devices, events and host buffers
  // exist.
  if (g_pCDM) g_pCDM->m_iStartupComplete = 1;
  AfxEnableControlContainer();

  OWardelImp wardel;
  // Ends these programs by name before the dialog runs, and then writes the device configuration
  // again.
  for (const char* name : {"Quil", "ZEPTwinScreen", "Solvane"}) wardel.bKillProcess(name, 1);
  vWriteDeviceConfig();
  // IsKillComManager defaults to 1, so without that key the two other programs are ended as well.
  if (GetPrivateProfileIntA("CUSTOMIZE", "IsKillComManager", 1, g_oConfiguration.m_szCommonConfigPath)) {
    wardel.bKillProcess("KibCom", 1);
    wardel.bKillProcess("KibLOG", 1);
  }

  // The modal dialog runs the terminal until it closes; InitInstance then returns FALSE, so no
  // message loop runs after it.
  OATMDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  vEndStart(true);
  return FALSE;
}

int OVarnel::ExitInstance() {
  // A copy stopped by the mutex never set m_bStarted and so skips all of the shut-down below.
  if (!m_bStarted) return CWinApp::ExitInstance();
  try {
    // An open card intake is stopped and the SIU light and auxiliary are set before anything is
    // torn down; an exception here only stops these steps.
    if (g_oConfiguration.m_iCardReaderType && g_pCardReader && g_pCardReader->m_iIntakeFlag == 1)
      g_pCardReader->iStopIntakeCard();
    if (g_pSiuLight) g_pSiuLight->iSetLight(0, 0);
    if (g_pSiuAuxiliary) g_pSiuAuxiliary->SetSiuAuxiliaryState(2, 0, 0, 1);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE OVarnel::ExitInstance.\n");
  }
  // A mode thread that has not ended (a start-up still under way) may still
  // be using the devices and events: the devices are left to the process end.
  vStopModeThread();
  // Whether the mode thread ended is read once, after the stop request, and decides below whether
  // the devices are deleted.
  const bool modeEnded = bModeThreadEnded();
  CSiuLight::GetInstance().vStop();
  vCloseAppEvents();
  OWardelImp().bKillProcess("Quil", 1);
  vStopZivezaveor();
  ODDCMsgDI01::GetInstance()->vStopThread();
  ODDCMsgCN01::oGetInstance()->vStopThread();
  if (modeEnded)
    vDeleteDevices();
  else
    g_oTrace.vPrintError("MODE THREAD STILL RUNNING: DEVICES NOT DELETED.\n");
  // The resource library is freed only after the devices, whatever the mode thread's state.
  if (m_hResource) LexidelFreeLibrary(m_hResource);
  m_hResource = nullptr;
  // COM was never initialised here (see start-up).
  return CWinApp::ExitInstance();
}

// Each pointer is deleted and set to null, so a repeated call finds nothing left to delete. The
// regular device-info push stops first, before any device goes.
void OVarnel::vDeleteDevices() {
  CRegularUpdateDeviceInfo::GetInstance().vStopPush();
  auto drop = [](auto*& p) {
    delete p;
    p = nullptr;
  };
  drop(g_pSiuLight);
  drop(g_pSiuAuxiliary);
  drop(g_pSiuDoor);
  drop(g_pSiuIndicator);
  drop(g_pSiuSensor);
  if (g_pKeyMsgHead) {
    // When the key message list's head and tail are the same node, the tail is cleared so that it
    // does not point at the deleted node.
    if (g_pKeyMsgTail == g_pKeyMsgHead) g_pKeyMsgTail = nullptr;
    drop(g_pKeyMsgHead);
  }
  drop(g_pDesEncry);
  drop(g_pBCR);
  drop(g_pVDM);
  drop(g_pCardReader);
  drop(g_pReceiptPrinter);
  drop(g_pJournalDev);
  // With keyboard type 2, g_pUserKey is not deleted here.
  if (g_oConfiguration.m_iKeyboardType != 2) drop(g_pUserKey);
  drop(g_pCIM);
  drop(g_pCoinCDM);
  drop(g_pChequeReader);
  drop(g_pChequePrinter);
  drop(g_pStatementPrinter);
  // The remaining device objects end here as well, so that every library
  // device is closed in order rather than at process end.
  drop(g_pCDM);
  drop(g_pDVR);
  drop(g_pDEP);
  drop(g_pCoinCIM);
  drop(g_pEPPKey);
  drop(g_pChequeCIM);
  drop(g_pIPM);
  drop(g_pCRD);
  drop(g_pCAM);
  drop(g_pFingerPrinter);
  drop(g_pFingerVein);
  drop(g_pTextTerminal);
}

void OVarnel::vLogVersionInfo() {
  g_oTrace.vPrint("============ Version Information ============\n");
  // Any exception while reading and tracing is swallowed, so version logging never ends start-up.
  try {
    char monitor[300];
    char process[257];
    snprintf(monitor, sizeof(monitor), "%s\\ZEPMonitor\\Monitor.ini", g_szInstallRoot);
    GetPrivateProfileStringA("process2", "name", "Unknown", process, sizeof(process), monitor);
    snprintf(m_szSoftwareVersion, sizeof(m_szSoftwareVersion), "%s", "1.0.0");
    g_oTrace.vPrint("**********************************\n");
    g_oTrace.vPrint("APPLICATION PROTOCOL(Using): %s\n", g_oConfiguration.bIsDDC() ? "DDC" : "HLX");
    g_oTrace.vPrint("ATM MODEL                  : %s\n", g_szAtmName);
    g_oTrace.vPrint("SP VERSION                 : %s\n", "");
    g_oTrace.vPrint("ATM SOFTWARE VERSION       : %s\n", m_szSoftwareVersion);
    g_oTrace.vPrint("MACHINE SEQUENCE NO.       : %s\n", "");
    g_oTrace.vPrint("**********************************\n");
  } catch (...) {
  }
  // Programs here carry no version resource: vLogFileVersion writes nothing.
  g_oTrace.vPrint("============ Version Information End ============\n");
}

void OVarnel::vLogFileVersion(const char*) {}

// Clears the whole buffer first and returns LexidelLoadString's result unchanged.
int OVarnel::iLoadString(char* buffer, UINT id, int length) {
  memset(buffer, 0, static_cast<size_t>(length));
  return LexidelLoadString(m_hResource, id, buffer, length);
}

// Grows the buffer by 256 until the text fits with room to spare, because a result of size - 1 or
// more is taken as possibly cut. A 300-character string fills 255 of 256, the buffer grows to 512,
// and the second call returns 300.
int OVarnel::iLoadString(std::string& text, UINT id) {
  std::string buffer(256, '\0');
  for (;;) {
    const int n = LexidelLoadString(m_hResource, id, buffer.data(), static_cast<int>(buffer.size()));
    if (n < static_cast<int>(buffer.size()) - 1) {
      text.assign(buffer.data(), static_cast<size_t>(n));
      return n;
    }
    buffer.resize(buffer.size() + 256);
  }
}

// Indexes the root element's direct children by upper-cased tag name; a repeated tag keeps the
// last position. Returns the number of distinct names, or 0 when there is no root.
int OVarnel::iParseXmlSections(CMarkup& doc, std::map<std::string, CMarkup::Position>& index) {
  index.clear();
  doc.ResetPos();
  if (!doc.FindElem()) return 0;
  doc.IntoElem();
  while (doc.FindElem()) {
    std::string name = doc.GetTagName();
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    index[name] = doc.GetPosition();
  }
  doc.OutOfElem();
  return static_cast<int>(index.size());
}

// Looks the name up without regard to case and returns 0 for an unknown section. Otherwise it
// enters the section and returns 1 before its first child, or -1 when it has none, in which case
// the document is still left inside the section.
int OVarnel::iGotoXmlSection(CMarkup& doc, std::map<std::string, CMarkup::Position>& index, const char* name) {
  std::string key = name ? name : "";
  for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  auto it = index.find(key);
  if (it == index.end()) return 0;
  doc.SetPosition(it->second);
  OutputDebugStringA(doc.GetTagName().c_str());
  doc.IntoElem();
  doc.ResetMainPos();
  return doc.FindElem() ? (doc.ResetMainPos(), 1) : -1;
}

// Each child of the error section becomes one table entry keyed by its type. Missing fields stay 0
// or empty, and a repeated type overwrites the earlier entry. ResetMainPos between the lookups
// lets the fields appear in any order.
void OVarnel::vLoadErrorTable() {
  if (iGotoXmlSection(m_oConfigXml, m_mapConfigSections, "error") != 1) return;
  while (m_oConfigXml.FindElem()) {
    m_oConfigXml.IntoElem();
    tDeviceError entry{};
    int type = 0;
    if (m_oConfigXml.FindElem("type")) type = atoi(m_oConfigXml.GetData().c_str());
    m_oConfigXml.ResetMainPos();
    if (m_oConfigXml.FindElem("handle")) entry.iHandle = atoi(m_oConfigXml.GetData().c_str());
    m_oConfigXml.ResetMainPos();
    if (m_oConfigXml.FindElem("description")) entry.strDescription = m_oConfigXml.GetData();
    m_oConfigXml.ResetMainPos();
    if (m_oConfigXml.FindElem("handlemsg")) entry.strHandleMsg = m_oConfigXml.GetData();
    m_oConfigXml.OutOfElem();
    m_mapDeviceError[type] = entry;
  }
  m_oConfigXml.OutOfElem();
}

int OVarnel::iWriteBasoltConfig(int type) {
  HKEY key = nullptr;
  DWORD value = static_cast<DWORD>(type);
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessmar\\Basolt\\main_config", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS ||
      RegSetValueExA(key, "Config_Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) !=
          ERROR_SUCCESS) {
    // Closes the key whether the create or the set failed; either failure returns 1.
    if (key) RegCloseKey(key);
    g_oTrace.vPrintError("Writing CORVANE CONFIG to REGISTRY failed.\n");
    return 1;
  }
  RegCloseKey(key);
  return 0;
}

void OVarnel::vStopZivezaveor() {
  // Asks the window titled KIBZivezave up to three times, waiting at most 2 s each, then waits a
  // second and ends the process whatever the answer; without the window nothing happens.
  HWND compressor = FindWindowA(nullptr, "KIBZivezave");
  if (!compressor) return;
  for (int i = 0; i < 3; ++i) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(compressor, WM_USER + 102, reinterpret_cast<WPARAM>(g_hMainWnd), 0, SMTO_NORMAL, 2000,
                            &result))
      break;
  }
  Sleep(1000);
  OWardelImp().bKillProcess("Zivezave", 1);
}

// 1 only when a non-null name was given and ending the process succeeded.
int bKillProcessByName(const char* name) { return name && OWardelImp().bKillProcess(name, 1) ? 1 : 0; }

// Only traces when a window with that title exists; always returns 1.
int vShowFlashWindow(int) {
  if (FindWindowA(nullptr, "Adobe Flash Player 9")) g_oTrace.vPrint("Flash found!");
  return 1;
}

int vShowFrontWindow(int) { return 1; }
