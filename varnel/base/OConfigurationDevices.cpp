// The device list, the protocol, the INI paths, the XFS settings and the
// host timers of the configuration object.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "Markup.h"
#include "aux/CPreProcesser.h"
#include "base/ConfigIni.h"
#include "base/ConfigTrace.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "screen/CADATextSpeech.h"
#include "Hardware/CCardReader.h"
#include "Hardware/CDynamicDevice.h"
#include "app/DeviceGlobals.h"
#include "app/OVarnel.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "generic/OGeneric.h"
#include "trans/OProcFunction.h"

namespace {

const char* const kDovraKeys[14][2] = {
    {"StatusPath", "C:\\"},
    {"OpenFilePath", "C:\\kibopen"},
    {"CloseFilePath", "C:\\kibclose"},
    {"PauseFilePath", "C:\\kibpause"},
    {"RestartFilePath", "C:\\kibreset"},
    {"ExitFilePath", "C:\\kibexit"},
    {"UpdateFilePath", "C:\\kibupdate.ini"},
    {"DiagnoseFilePath", "C:\\kibdiagnose"},
    {"DiagnoseResultFilePath", "C:\\kibapi\\kibdiagnoseresult.ini"},
    {"ATMCInfo", ""},
    {"ResumeFilePath", "c:\\kibresume"},
    {"MaintenanceFilePath", "c:\\kibmaintenance"},
    {"DeviceCmdFilePath", "c:\\kibdevicecmd.ini"},
    {"DeviceCmdResultFilePath", "c:\\kibdevicecmdresult.ini"},
};

const char* OneZero(int v) { return v != 0 ? "1" : "0"; }

bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

int OConfiguration::iGotoXmlSection(const char* name) {
  if (!m_pConfigXml || !name) return 0;
  CMarkup& xml = *m_pConfigXml;
  xml.ResetPos();
  if (!xml.FindElem() || !xml.IntoElem()) return 0;
  while (xml.FindElem()) {
    if (SameName(xml.GetTagName(), name)) {
      bool children = xml.FindChildElem();
      xml.ResetChildPos();
      xml.IntoElem();
      return children ? 1 : -1;
    }
  }
  return 0;
}

// Every item below is looked up in m_mapDeviceList, so the map is cleared first and values from an
// earlier load cannot survive. When the CurrentBank or AtmInfo section is missing or empty, the
// map stays empty, each item() call fails and every field keeps its previous value.
int OConfiguration::iLoadDeviceConfig() {
  if (m_strRunFolder.empty()) {
    char cwd[512] = {};
    if (getcwd(cwd, sizeof cwd)) vSetRunFolder(cwd);
  }
  // 1. The device list of the current bank.
  m_mapDeviceList.clear();
  std::string bankNo;
  // The first child of CurrentBank supplies the bank number. The AtmInfo child whose bankno
  // attribute matches it then supplies the device list. Each of that element's attributes is
  // stored under its position, so item number n is the n-th attribute, whatever it is called.
  if (iGotoXmlSection("CurrentBank") == 1 && m_pConfigXml->FindElem()) {
    bankNo = m_pConfigXml->GetAttrib("bankno");
    if (iGotoXmlSection("AtmInfo") == 1) {
      while (m_pConfigXml->FindElem()) {
        if (m_pConfigXml->GetAttrib("bankno") != bankNo) continue;
        // GetAttribName returns an empty name past the last attribute, which ends the loop. The
        // break after it stops at the first matching element, so any later duplicate for the same
        // bank is ignored.
        for (int i = 0;; ++i) {
          std::string attr = m_pConfigXml->GetAttribName(i);
          if (attr.empty()) break;
          m_mapDeviceList[i] = m_pConfigXml->GetAttrib(attr.c_str());
        }
        break;
      }
    }
  }
  // On a missing item, the lambda returns false and leaves the field as it was. On a present item,
  // the text goes through atoi, so a non-numeric value becomes 0.
  auto item = [this](int n, int32_t& field) {
    auto it = m_mapDeviceList.find(n);
    if (it == m_mapDeviceList.end()) return false;
    field = std::atoi(it->second.c_str());
    return true;
  };

  // 2. Bank number, protocol, paths.
  item(0, m_iBankNo);
  // Protocol 1 turns on the 91XTCS flag only when DDC.ini sets 91XTCSMode to 0. The key defaults
  // to 1, so a missing key leaves the flag 0.
  if (item(6, m_iProtocol) && m_iProtocol == 1) {
    std::string ddc = m_strInstallRoot + "\\DDC\\DDC.ini";
    m_iDDC91XTCSFlag = cfgini::iGetInt(ddc.c_str(), "Common", "91XTCSMode", 1) == 0 ? 1 : 0;
  }
  // The paths must be built here. EnvelopEmulation, the BCR protocol and the fingerprint flag are
  // all read below from m_szCommonConfigPath and m_szXFSConfigPath, which vSetConfigPaths fills
  // in.
  vSetConfigPaths();

  // 3. The depository flag starts at 0.
  vWriteDevice("Devices", "Depository", "0");

  // 4. The remaining items.
  item(7, m_iSiteVariant);
  item(8, m_iItem8);
  if (item(9, m_iCashDispenser)) {
    vWriteDevice("Devices", "Cashhandler", OneZero(m_iCashDispenser));
    if (m_iCashDispenser == 1) vWriteDevice("CASHHANDLER", "deviceid", "01");
  }
  // EnvelopEmulation is read before the cash-in and cheque entries. When it is 1, it overrides
  // both of them to 0 after they are written.
  EnvelopEmulation = cfgini::iGetInt(m_szCommonConfigPath, "CHK", "EnvelopEmulation", 0);
  if (item(11, m_iCashIn)) {
    vWriteDevice("MLPDEPOSIT", "deviceid", m_iCashIn != 0 ? "03" : "00");
    if (m_iCashIn == 1) vWriteDevice("Devices", "MLPDEPOSIT", "1");
    if (EnvelopEmulation == 1) vWriteDevice("Devices", "MLPDEPOSIT", "0");
  }
  if (item(13, m_iNightSafe)) {
    vWriteDevice("Devices", "NIGHTSAFE", OneZero(m_iNightSafe));
    vWriteDevice("NIGHTSAFE", "deviceid", m_iNightSafe != 0 ? "01" : "00");
  }
  if (item(14, m_iCardReaderType)) vWriteDevice("Devices", "Cardreader", OneZero(m_iCardReaderType));
  if (item(15, m_iJournalPrinterType)) vWriteDevice("Devices", "Journalprinter", OneZero(m_iJournalPrinterType));
  if (item(16, m_iReceiptPrinterType)) vWriteDevice("Devices", "Receiptprinter", OneZero(m_iReceiptPrinterType));
  item(19, m_iItem19);
  int32_t rear = 0;
  // Item 20 sets the terminal flag and the rear screen. A value of 1 means text terminal with rear
  // mode 2; any other value becomes the rear mode itself, and the terminal flag is 0.
  if (item(20, rear)) {
    const char* terminal = rear == 1 ? "1" : "0";
    cfgini::bWrite(m_szCommonConfigPath, "TTU", "terminal", terminal);
    vWriteDevice("Devices", "terminal", terminal);
    m_iTextTerminal = 0;
    if (rear == 1) {
      m_iTextTerminal = 1;
      m_iRearScreenMode = 2;
    } else {
      m_iRearScreenMode = rear;
    }
  }
  int32_t keyboard = 0;
  // Item 21 maps to keyboard and PIN pad kind. For example, 1 gives keyboard 2 with kind 1, 2
  // gives keyboard 2 with kind 2, and 0 gives keyboard 0 with kind 0. Only keyboard type 2 gets an
  // event procedure in iRegisterDeviceCallbacks.
  if (item(21, keyboard)) {
    if (keyboard == 1) {
      m_iKeyboardType = 2;
      m_iPinPadKind = 1;
    } else if (keyboard == 2) {
      m_iKeyboardType = 2;
      m_iPinPadKind = 2;
    } else {
      m_iKeyboardType = keyboard;
      m_iPinPadKind = 0;
    }
    vWriteDevice("Devices", "EncryptedPINPad", OneZero(m_iKeyboardType));
  }
  if (item(24, m_iCashDoor)) vWriteDevice("Devices", "Cashdoor", OneZero(m_iCashDoor));
  item(33, m_iContactless);
  if (item(34, m_iEnvelope) && m_iEnvelope == 1) vWriteDevice("Devices", "Depository", "1");
  item(35, m_iItem35);
  item(36, m_iItem36);
  item(37, m_iItem37);
  item(38, m_iItem38);
  item(39, m_iItem39);
  item(40, m_iBarcode);
  // The barcode device id depends on the BCR protocol. With a barcode fitted, protocol 3 writes
  // "02" and protocols 1 or 2 write "01". Without one, protocols 1 to 3 write "00". Any other
  // protocol leaves deviceid untouched.
  int protocol = cfgini::iGetInt(m_szCommonConfigPath, "BCR", "Protocol", 0);
  if (m_iBarcode != 0) {
    if (protocol == 3) vWriteDevice("BARCODE", "deviceid", "02");
    if (protocol == 2 || protocol == 1) vWriteDevice("BARCODE", "deviceid", "01");
  } else if (protocol >= 1 && protocol <= 3) {
    vWriteDevice("BARCODE", "deviceid", "00");
  }
  // These fields are reset to 0 before their item is read. The INI entry is then always written,
  // as 0 when the bank's list omits the item.
  m_iCoinDispenser = 0;
  item(41, m_iCoinDispenser);
  vWriteDevice("Devices", "coindispenser", OneZero(m_iCoinDispenser));
  m_iChequeType = 0;
  item(43, m_iChequeType);
  char cheque[16];
  // The cheque entry carries the numeric type, not a 0/1 flag. For example, type 2 writes "2".
  std::snprintf(cheque, sizeof cheque, "%d", m_iChequeType);
  vWriteDevice("Devices", "cheque", cheque);
  if (EnvelopEmulation == 1) vWriteDevice("Devices", "cheque", "0");
  m_iPalmVein = 0;
  item(42, m_iPalmVein);
  vWriteDevice("Devices", "palmvein", OneZero(m_iPalmVein));
  m_iStatementPrinter = 0;
  item(45, m_iStatementPrinter);
  vWriteDevice("Devices", "statementprinter", OneZero(m_iStatementPrinter));
  vWriteDevice("STATEMENTPRINTER", "deviceid", m_iStatementPrinter != 0 ? "01" : "00");
  // The fingerprint reader comes from the XFS configuration file, not from the device list.
  m_iFingerprint = cfgini::iGetInt(m_szXFSConfigPath, "FPTR", "configed", 0);
  vWriteDevice("Devices", "Fingerprint", OneZero(m_iFingerprint));
  m_iCardDispenser = 0;
  item(46, m_iCardDispenser);
  m_iCoinDeposit = 0;
  item(47, m_iCoinDeposit);
  vWriteDevice("Devices", "coindeposit", OneZero(m_iCoinDeposit));

  // 5. The hub's total transaction count.
  int total = cfgini::iGetInt(m_szDevicePath, "SupplyCounters", "totaltransactioncount", 0);
  g_oGeneric.m_iTotalTransCount = total;
  return 0;
}

void OConfiguration::vSetConfigPaths() {
  // 1. Note types and paths.
  m_iNoteTypeCount = bIsDDC() ? 8 : 4;
  OProcFunction::GetInstance().m_iNoteTypeCount = m_iNoteTypeCount;
  const std::string folder = strProtocolFolder();
  const char* run = m_strRunFolder.c_str();
  // Each path is formatted into a fixed buffer, and snprintf truncates any longer path rather than
  // overflowing.
  std::snprintf(m_szZEPConfigPath, sizeof m_szZEPConfigPath, "%s\\%s\\ZEPConfig.ini", run, folder.c_str());
  std::snprintf(m_szDevicePath, sizeof m_szDevicePath, "%s\\%s\\Device.ini", run, folder.c_str());
  std::snprintf(m_szConfigIniPath, sizeof m_szConfigIniPath, "%s\\Config.ini", run);
  std::snprintf(m_szVoicePath, sizeof m_szVoicePath, "%s\\Vistel\\voice\\voice.ini", m_strInstallRoot.c_str());
  std::snprintf(m_szCommonConfigPath, sizeof m_szCommonConfigPath, "%s\\CommonConfig.ini", run);
  std::snprintf(m_szPinKeyConfigPath, sizeof m_szPinKeyConfigPath, "%s\\PIN_KEY_Config.ini", run);
  std::snprintf(m_szXFSConfigPath, sizeof m_szXFSConfigPath, "%s\\ZEP_XFS_Config.ini", run);

  // 2. Journal switches.
  const int printerFitted = m_iJournalPrinterType != 0 ? 1 : 0;
  // The journal switch loads are given whether a journal printer is fitted. Only g_oJournal gets 1
  // as its third argument.
  g_oJournal.bLoadSwitches(m_szZEPConfigPath, printerFitted, 1);
  g_oJournalEJData.bLoadSwitches(m_szZEPConfigPath, printerFitted, 0);
  g_oJournalEJFile.bLoadSwitches(m_szZEPConfigPath, printerFitted, 0);

  // 3. The install root in the registry.
  HKEY key = nullptr;
  DWORD disposition = 0;
  // The key is created if it does not exist. Failure at either the create or the set step is
  // traced but does not stop the remaining steps.
  bool ok = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessmar\\ZEP", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition) == ERROR_SUCCESS;
  if (ok) {
    char root[256] = {};
    std::snprintf(root, sizeof root, "%s", m_strInstallRoot.c_str());
    ok = RegSetValueExA(key, "PATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(root),
                        static_cast<DWORD>(std::strlen(root) + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  if (!ok) CFG_TRACE("Writing PATH to REGISTRY failed.\n");

  // 4. Bank special configuration.
  const std::string special = m_strRunFolder + "\\data\\BankSpecialConfig.ini";
  // The bank special configuration is applied only when its NeedUpdate key is non-zero. Each
  // vAddName pairs a name with an INI path for the preprocessor before iProcess runs.
  if (cfgini::iGetInt(special.c_str(), "0#UpdateStatus", "NeedUpdate", 0) == 0) return;
  const std::string& root = m_strInstallRoot;
  m_pPreProcesser->vSetFile(special.c_str());
  m_pPreProcesser->vAddName("brenmaw", root.c_str());
  m_pPreProcesser->vAddName("zepconfig", m_szZEPConfigPath);
  m_pPreProcesser->vAddName("commonconfig", m_szCommonConfigPath);
  m_pPreProcesser->vAddName("screen", (root + "\\Vistel\\screen.ini").c_str());
  m_pPreProcesser->vAddName("hlx", (root + "\\hlx\\hlx.ini").c_str());
  m_pPreProcesser->vAddName("ddc", (root + "\\ddc\\ddc.ini").c_str());
  m_pPreProcesser->vAddName("network", (root + (bIsDDC() ? "\\ddc\\Network.ini" : "\\hlx\\Network.ini")).c_str());
  m_pPreProcesser->iProcess();
}

int OConfiguration::iRegisterDeviceCallbacks() {
  // Event procedures are attached only when the device type is configured and its global object
  // exists. The printer and envelope checks here only trace.
  if (m_iKeyboardType == 2) {
    if (g_pEPPKey) g_pEPPKey->pGetKey()->SetProcFun(vDeviceEventProc);
  } else {
    CFG_TRACE("Keyboard not configured\n");
  }
  if ((m_iCardReaderType == 1 || m_iCardReaderType == 2) && g_pCardReader)
    g_pCardReader->vSetEventProc(vDeviceEventProc);
  if (m_iReceiptPrinterType != 1 && m_iReceiptPrinterType != 2) CFG_TRACE("Receipt printer not configured\n");
  // The journal device registers its own event procedure when it is made.
  if (m_iJournalPrinterType != 1) CFG_TRACE("Journal printer not configured\n");
  if (m_iEnvelope != 1) CFG_TRACE("Envelpe device not configured\n");
  if (m_iBarcode != 0) {
    if (g_pBCR) g_pBCR->SetProcFun(vDeviceEventProc);
  } else {
    CFG_TRACE("Bar Code not configured\n");
  }
  return 0;
}

// Parses hexadecimal text, case-insensitively, into a 32-bit value. For example, "00030003" gives
// 0x30003, which is 196611. Null or empty text gives 0, and any non-hex character gives -1. Digits
// beyond eight keep only the low 32 bits.
int OConfiguration::iHexToInt(const char* text) {
  if (!text) return 0;
  static const char* digits = "0123456789ABCDEF";
  uint64_t value = 0;
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n; ++i) {
    const char* p = std::strchr(digits, std::toupper(static_cast<unsigned char>(text[i])));
    if (!p || !*p) return -1;
    value = value * 16 + static_cast<uint64_t>(p - digits);
  }
  return static_cast<int>(static_cast<uint32_t>(value));
}

int OConfiguration::iLoadXFSConfig() {
  // 1. The XFS version.
  cfgini::vGetText(m_szXFSConfigPath, "XFS_Version", "CurrentXFSVersion", "Version30", m_szXFSVersionName,
                   sizeof m_szXFSVersionName);
  std::string version = cfgini::strTrim(
      cfgini::strGetText(m_szXFSConfigPath, "XFS_Version", m_szXFSVersionName, "00030003", 128));
  m_iXFSVersion = iHexToInt(version.c_str());
  OBufferMgr::GetInstance().vSetBufferStr(8921, m_szXFSVersionName);
  // 2. The distribution agent's paths.
  for (int i = 0; i < 14; ++i) {
    cfgini::vGetText(m_szCommonConfigPath, "DovraAgent", kDovraKeys[i][0], kDovraKeys[i][1], m_aszDovraPath[i], 1022);
  }
  // 3. The ATM parameters.
  if (iGotoXmlSection("atmparams") != 1) return 1;
  if (m_pConfigXml->FindElem()) {
    std::string same = m_pConfigXml->GetAttrib("CardPinSameTime");
    m_iCardPinSameTime = same.empty() ? 0 : std::atoi(same.c_str());
    std::string withdraw = m_pConfigXml->GetAttrib("MaxAmtOfWithdraw");
    // An absent attribute gives the default; a present but non-numeric one gives 0 through atof.
    m_dMaxAmtOfWithdraw = withdraw.empty() ? 3000 : std::atof(withdraw.c_str());
    std::string transfer = m_pConfigXml->GetAttrib("MaxAmtOfTransfer");
    m_dMaxAmtOfTransfer = transfer.empty() ? 0 : std::atof(transfer.c_str());
  }
  // 4-5. The camera; the dynamically configured devices.
  CameraDev = cfgini::iGetInt(m_szZEPConfigPath, "CameraOption", "CameraDev", 0);
  CDynamicDevice::GetInstance().vLoadConfig();
  return 0;
}

// Lets a device section name its own version key. When the section has no CurrentXFSVersion, the
// caller's default is returned unchanged.
int OConfiguration::iGetXFSVersion(const char* section, int defaultVersion) {
  if (!section) return defaultVersion;
  std::string name = cfgini::strGetText(m_szXFSConfigPath, section, "CurrentXFSVersion", "", 256);
  if (name.empty()) return defaultVersion;
  std::string version = cfgini::strTrim(cfgini::strGetText(m_szXFSConfigPath, "XFS_Version", name.c_str(), "00030003", 256));
  return iHexToInt(version.c_str());
}

// Timer numbers outside 0 to 99 fall back to 30 seconds. In an ADA transaction, each matching
// extension adds its percentage with integer division. For example, 30 with 50% gives 45, and a
// second 50% extension on the same timer gives 67.
int OConfiguration::iGetTimer(int number) {
  int value = (number < 0 || number > 99) ? 30 : m_aiHostTimer[number];
  if (g_oGeneric.bIsADATransaction()) {
    const CADATextSpeech& speech = CADATextSpeech::GetInstance();
    for (int i = 0; i < speech.iGetTimerExtensionCount(); ++i) {
      const tTimerExtension* ext = speech.pGetTimerExtension(i);
      if (ext && ext->iTimer == number) value = value + value * ext->iPercentage / 100;
    }
  }
  return value;
}

int OConfiguration::iSetDownloadMode(int mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", mode);
  // Returns 0 when the mode is written and 1 when the write fails.
  return cfgini::bWrite(m_szZEPConfigPath, "download", "mode", text) ? 0 : 1;
}

int OConfiguration::iGetDownloadMode() { return cfgini::iGetInt(m_szZEPConfigPath, "download", "mode", 0); }
