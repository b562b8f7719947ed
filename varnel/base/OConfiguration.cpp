// The configuration object: constructor defaults, accessors and the main
// loader of the INI keys.
#include "base/OConfiguration.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "DevReturn.h"
#include "app/DeviceGlobals.h"
#include "aux/CPreProcesser.h"
#include "aux/CPubVarMgr.h"
#include "aux/OPicPoints.h"
#include "base/ConfigIni.h"
#include "base/ConfigTrace.h"
#include "base/OBufferMgr.h"
#include "base/ODDCCfg.h"
#include "generic/OGeneric.h"
#include "trans/CParaDefinition.h"
#include "trans/OProcFunction.h"
#include "trans/OTransaction.h"
#include "maint/MaintGlobals.h"
#include "print/ReceiptPrinterMode.h"

// The single global instance. Its constructor only sets defaults; iLoadConfig must run afterwards
// to read the files.
OConfiguration g_oConfiguration;

namespace {

// Copies text into a fixed array, truncating as needed and always ending with a NUL. Null text
// stores an empty string. Example: a 4-byte field given "12345" holds "123".
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// Used only when PIN_KEY_Config.ini names no active import keys. It is stored verbatim, including
// the blank before SHIFT.
const char* const kDefaultImportKeys =
    "0,1,2,3,4,5,6,7,8,9,ENTER,CANCEL,CLEAR,BACKSPACE,HELP,DECPOINT,00,000,RES1,RES2,RES3,RES4,RES5,RES6,RES7,"
    "RES8,OEM1,OEM2,OEM3,OEM4,OEM5,OEM6, SHIFT";

// Key names of the simulated PIN pad keys, in table order.
const char* const kSimKeys[14] = {"PIN_FDK1  ", "PIN_FDK2  ", "PIN_FDK3  ", "PIN_FDK4  ", "PIN_FDK5  ",
                                  "PIN_FDK6  ", "PIN_FDK7  ", "PIN_FDK8  ", "PIN_CANCLE", "PIN_CLEAR ",
                                  "PIN_ENTER ", "PIN_K00   ", "PIN_KDOT  ", "PIN_SPACE  "};

// Key names of the state-key table, in table order.
const char* const kStateKeys[23] = {"StateKey0",     "StateKey1",      "StateKey2",     "StateKey3",  "StateKey4",
                                    "StateKey5",     "StateKey6",      "StateKey7",     "StateKey8",  "StateKey9",
                                    "StateKeyA",     "StateKeyB",      "StateKeyC",     "StateKeyD",  "StateKeyF",
                                    "StateKeyG",     "StateKeyH",      "StateKeyI",     "StateKeyEnter",
                                    "StateKeyCancel", "StateKeyClear", "StateKey00",    "StateKeyDot"};

// Section names in RejectReason.ini, read into m_mapRejectReason in this order.
const char* const kRejectSections[6] = {"SECONDBYTE", "THIRDBYTE", "FOURTHBYTE", "FIFTHBYTE", "SIXTHBYTE", "SP"};

// Turns any nonzero value into 1. Example: 5 gives 1 and 0 stays 0.
int OneWhenNonzero(int v) { return v != 0 ? 1 : 0; }
// Stricter than OneWhenNonzero: only exactly 1 stays 1, so 2 and -1 both become 0.
int OneOnlyWhenOne(int v) { return v == 1 ? 1 : 0; }

}  // namespace

// Each keys-file entry expands to an assignment of its constructor value ctor. CFG_R entries
// expand to nothing here and declare nothing in the header, yet vReadKeyTables still assigns their
// fields from the file.
OConfiguration::OConfiguration() {
#define CFG_I(file, section, key, field, def, ctor) field = ctor;
#define CFG_S(file, section, key, field, size, def, ctor) SetText(field, ctor);
#define CFG_C(file, section, key, field, def) field = static_cast<char>(def);
#define CFG_R(file, section, key, field, def)
#include "base/OConfigurationKeys.def"
#undef CFG_I
#undef CFG_S
#undef CFG_C
#undef CFG_R
  // Keys that iLoadConfig reads by hand, some only under conditions, get their starting values
  // here.
  dialupmode = 0;
  GPRSResendMsg = 0;
  MaintenPassWordtimeout = 12000;
  FontLen = 6;
  BackLen = 4;
  MaintenHotKeyModifierKey = 0;
  MaintenHotKeyVirtualKey = 0;
  std::memset(ImportMasterKeyActiveKey, 0, sizeof ImportMasterKeyActiveKey);
  SetText(ImportMasterKeyTerminateKey, "FDK8");
  std::memset(m_aiSimKey, 0, sizeof m_aiSimKey);
  std::memset(m_aiHtmlSimKey, 0, sizeof m_aiHtmlSimKey);
  std::memset(m_aszStateKey, 0, sizeof m_aszStateKey);

  m_iLanguage000 = 0;
  m_iMaskTrack = 0;
  m_iNoCard = 0;
  m_iEJDataConfigured = 0;
  m_iEJFileConfigured = 0;
  m_iRemoteLoadKeyLoaded = 0;
  m_cPinEchoChar = '*';
  m_iDialUpWhenMode0 = 0;

  std::memset(m_aszCoinCassetteType, 0, sizeof m_aszCoinCassetteType);
  std::memset(m_aCimCassetteType, 0, sizeof m_aCimCassetteType);
  m_iCimCassetteTypeRows = 0;
  std::memset(m_szExtActiveFDKs, 0, sizeof m_szExtActiveFDKs);
  std::memset(m_szExtTerminateFDKs, 0, sizeof m_szExtTerminateFDKs);
  m_iExtPinKeysInUse = 0;
  std::memset(m_szKibTablePath, 0, sizeof m_szKibTablePath);

  SetText(m_szConfigId, "0000");
  m_iAmountBufferLength = 8;
  SetText(m_szHostText10, "000");
  SetText(m_szBKeyText, "000000");
  SetText(m_szHostNumber12, "9999");
  m_iPinBlockMode = 0;
  m_iMacMode = 0;
  m_iEncryptionValue3 = 0;
  m_iPinBlockFormatMode = 0;
  std::memset(m_aiHostOption, 0, sizeof m_aiHostOption);
  m_iStateNumberWidth = 0;
  // Every host timer starts at 30 until the host parameters replace it.
  for (int& t : m_aiHostTimer) t = 30;
  SetText(m_szLUNO, "000");
  m_iTrack1NameFormat = 0;
  m_iCashInOptionFlag = 0;
  m_iEmvReaderFlag = 0;
  m_iTransReqFlag = 0;
  m_iMCNRangeFlag = 0;
  m_iCoinDenoCount = 4;

  std::memset(m_aDenomination, 0, sizeof m_aDenomination);
  std::memset(m_aFit, 0, sizeof m_aFit);
  std::memset(m_aKernelFuncFlag, 0, sizeof m_aKernelFuncFlag);
  m_iTransReplyNextScreen = 0;

  m_iProtocol = 0;
  m_iDDC91XTCSFlag = 0;
  m_iBankNo = 0;
  m_iSiteVariant = 9;
  m_iItem8 = 1;
  m_iCashDispenser = 1;
  m_iCashIn = 0;
  m_iNightSafe = 0;
  m_iCardReaderType = 1;
  m_iJournalPrinterType = 1;
  m_iReceiptPrinterType = 1;
  m_iItem19 = 0;
  m_iTextTerminal = 0;
  m_iRearScreenMode = 1;
  m_iKeyboardType = 2;
  m_iPinPadKind = 2;
  m_iCashDoor = 0;
  m_iContactless = 0;
  m_iEnvelope = 0;
  m_iItem35 = 2;
  m_iItem36 = 0;
  m_iItem37 = 3;
  m_iItem38 = 0;
  m_iItem39 = 0;
  m_iBarcode = 0;
  m_iCoinDispenser = 0;
  m_iChequeType = 0;
  m_iPalmVein = 0;
  m_iStatementPrinter = 0;
  m_iCardDispenser = 0;
  m_iCoinDeposit = 0;
  m_iFingerprint = 0;
  m_iNoteTypeCount = 4;
  SetText(m_szXFSVersionName, "Version30");
  m_iXFSVersion = 0x00030003;
  m_iCardPinSameTime = 0;
  m_dMaxAmtOfWithdraw = 3000;
  m_dMaxAmtOfTransfer = 0;
  std::memset(m_aszDovraPath, 0, sizeof m_aszDovraPath);

  std::memset(m_szZEPConfigPath, 0, sizeof m_szZEPConfigPath);
  std::memset(m_szDevicePath, 0, sizeof m_szDevicePath);
  std::memset(m_szConfigIniPath, 0, sizeof m_szConfigIniPath);
  std::memset(m_szVoicePath, 0, sizeof m_szVoicePath);
  std::memset(m_szCommonConfigPath, 0, sizeof m_szCommonConfigPath);
  std::memset(m_szPinKeyConfigPath, 0, sizeof m_szPinKeyConfigPath);
  std::memset(m_szXFSConfigPath, 0, sizeof m_szXFSConfigPath);

  // Slots start at -1 with empty text until other subsystems fill them.
  for (auto& s : m_aSlot11) {
    s.iValue = -1;
    s.szText[0] = 0;
  }
  for (auto& s : m_aSlot32) {
    s.iValue = -1;
    s.szText[0] = 0;
  }
  // The preprocessor is owned by this object and freed in the destructor. Copying is deleted in
  // the header, so the pointer is never shared between two objects.
  m_pPreProcesser = new CPreProcesser();
}

OConfiguration::~OConfiguration() { delete m_pPreProcesser; }

void OConfiguration::vSetRunFolder(const char* runFolder) {
  m_strRunFolder = runFolder ? runFolder : "";
  // Trailing separators are stripped first so the parent cut below works. Example: "C:\ATM\Run\"
  // becomes "C:\ATM\Run", giving the install root "C:\ATM". The size check keeps a lone "\"
  // intact.
  while (m_strRunFolder.size() > 1 && (m_strRunFolder.back() == '\\' || m_strRunFolder.back() == '/')) {
    m_strRunFolder.pop_back();
  }
  size_t cut = m_strRunFolder.find_last_of("\\/");
  // A folder with no separator becomes its own install root.
  m_strInstallRoot = cut == std::string::npos ? m_strRunFolder : m_strRunFolder.substr(0, cut);
}

// m_iProtocol 1 selects the DDC folder and every other value selects HLX, so this matches bIsDDC
// and bIsHLX only for the values 0 and 1.
std::string OConfiguration::strProtocolFolder() const { return m_iProtocol == 1 ? "DDCConfig" : "HLXConfig"; }

void OConfiguration::SetBlockTxnFlag(int flag) {
  // The flag changes only when blocking is enabled in the configuration. Otherwise the call is
  // ignored, and a trace is written only for an attempt to set 1.
  if (IsEnableBlockTxnFlag != 0) {
    IsBlockTxnFlag = flag;
    if (flag == 1) CFG_TRACE("Retract Disabled!\n");
  } else if (flag == 1) {
    CFG_TRACE("OConfiguration::SetBlockTxnFlag is ignore!\n");
  }
}

// While EnvelopEmulation is 1, the stored flag is hidden and 0 is always reported.
int OConfiguration::GetBlockTxnFlag() const { return EnvelopEmulation == 1 ? 0 : IsBlockTxnFlag; }

bool OConfiguration::bHasChar(const char* text, char c) const {
  if (!text || !*text) return false;
  // Null or empty text contains nothing. A c of 0 is rejected because strchr would otherwise match
  // the terminator.
  return std::strchr(text, c) != nullptr && c != 0;
}

// Reported only when a camera device is configured and host option 0 is exactly 1.
bool OConfiguration::bCameraStatusReport() const { return CameraDev != 0 && m_aiHostOption[0] == 1; }

int OConfiguration::iStoreKey(int, const char*) { return 0; }

void OConfiguration::vWriteDevice(const char* section, const char* key, const char* value) {
  cfgini::bWrite(m_szDevicePath, section, key, value);
}

void OConfiguration::vGetEMVCommonAIDFromFile() {
  try {
    m_vecCommAID.clear();
    // The AID list is a single '|'-separated value of up to 2048 characters. An empty value leaves
    // the list empty, because it was cleared above.
    std::string aids = cfgini::strGetText(m_szCommonConfigPath, "CUSTOMIZE", "CommAID", "", 2048);
    if (!aids.empty()) cfgini::vSplitTrim(aids, "|", m_vecCommAID);
  } catch (...) {
    CFG_TRACE("OConfiguration::vGetEMVCommonAIDFromFile() Exception\n");
  }
}

int OConfiguration::iGetMacValue(unsigned char* mac, unsigned char* data, int length) {
  int ret = -1;
  try {
    // A MAC is attempted only with keyboard type 2 and non-null buffers. In every other case ret
    // stays -1 and the method answers 0.
    if (m_iKeyboardType == 2 && mac && data && length >= 0) {
      // Zero padding to a multiple of 8, in a copy: nothing is written past
      // the caller's message.
      int padded = (length + 7) / 8 * 8;
      // Example: a length of 13 pads to 16 with three trailing zero bytes; a length of 0 gives an
      // empty message.
      std::vector<unsigned char> message(static_cast<size_t>(padded), 0);
      if (length > 0) std::memcpy(message.data(), data, static_cast<size_t>(length));
      int mode;
      // MacAlgorithms 1 to 3 share mode 8, 4 maps to 1, 5 maps to 2, and every other value,
      // including 0, uses mode 4. The mode is passed to iCryptData as a single byte.
      switch (MacAlgorithms) {
        case 1:
        case 2:
        case 3:
          mode = 8;
          break;
        case 4:
          mode = 1;
          break;
        case 5:
          mode = 2;
          break;
        default:
          mode = 4;
      }
      unsigned char out[64] = {};
      int outLength = sizeof out;
      tDevReturn result[kDevReturnEntries] = {};
      // The length travels as 16 bits, so a message padded beyond 0xFFFF is never sent and the
      // answer stays 0.
      if (g_pEPPKey && padded <= 0xFFFF) {
        ret = g_pEPPKey->iCryptData("W04", static_cast<unsigned char>(mode), message.data(),
                                    static_cast<uint16_t>(padded), out, &outLength, result);
        // At most 64 bytes are copied, even if the device reports more. The caller's mac buffer
        // must hold the reported length.
        if (ret == 0 && outLength > 0)
          std::memcpy(mac, out, static_cast<size_t>(outLength) > sizeof out ? sizeof out : static_cast<size_t>(outLength));
      }
    }
    // The trace reads the first four bytes of mac, which still hold their old contents when no MAC
    // was computed.
    if (mac) {
      CFG_TRACE("iGetMacValue: l_iRet=:[%d], MAC VALUE=[%02x %02x %02x %02x]\n", ret, mac[0], mac[1], mac[2],
                mac[3]);
    }
  } catch (...) {
    CFG_TRACE("OConfiguration::iGetMacValue Exception...");
    ret = -1;
  }
  // A MAC the PIN pad did not compute is never answered as 8 zero bytes.
  return ret == 0 ? 8 : 0;
}

// Reads keys "A" to "H" of [CoinCassetteType], each into an 8-byte field with an empty default.
void OConfiguration::vReadCassetteTypes() {
  for (int i = 0; i < 8; ++i) {
    char key[2] = {static_cast<char>('A' + i), 0};
    cfgini::vGetText(m_szCommonConfigPath, "CoinCassetteType", key, "", m_aszCoinCassetteType[i], 8);
  }
}

void OConfiguration::vReadKeyTables() {
  // These locals must exist before the include, because keys-file entries name their file through
  // the identifiers ZEP, COMMON, PINKEY and the others below.
  const std::string pinKey = m_strRunFolder + "\\PIN_KEY_Config.ini";
  const std::string xfs = m_strRunFolder + "\\ZEP_XFS_Config.ini";
  const std::string voice = m_strInstallRoot + "\\Vistel\\voice\\voice.ini";
  const std::string businessRule = m_strInstallRoot + "\\VARNEL\\Recognize\\BusinessRule.ini";
  const std::string screen = m_strInstallRoot + "\\Vistel\\screen.ini";
  const std::string stateless = m_strInstallRoot + "\\VARNEL\\Stateless\\StatelessConfig.ini";
  const char* ZEP = m_szZEPConfigPath;
  const char* COMMON = m_szCommonConfigPath;
  const char* PINKEY = pinKey.c_str();
  const char* XFS = xfs.c_str();
  const char* VOICE = voice.c_str();
  const char* BUSINESSRULE = businessRule.c_str();
  const char* SCREEN = screen.c_str();
  const char* STATELESS = stateless.c_str();
// Here every entry, including CFG_R ones, is read from its file. The fallback is the entry's def
// value, which can differ from the constructor's ctor value.
#define CFG_I(file, section, key, field, def, ctor) field = cfgini::iGetInt(file, section, key, def);
#define CFG_R(file, section, key, field, def) field = cfgini::iGetInt(file, section, key, def);
#define CFG_S(file, section, key, field, size, def, ctor) cfgini::vGetText(file, section, key, def, field, size);
#define CFG_C(file, section, key, field, def) field = static_cast<char>(cfgini::iGetInt(file, section, key, def));
#include "base/OConfigurationKeys.def"
#undef CFG_I
#undef CFG_S
#undef CFG_C
#undef CFG_R
  (void)XFS;
  (void)VOICE;
  (void)BUSINESSRULE;
  (void)SCREEN;
  (void)STATELESS;
}

int OConfiguration::iLoadConfig() {
  // Without a run folder set beforehand, the current directory is used. If getcwd fails the folder
  // stays empty, and the file paths below then begin with a bare separator.
  if (m_strRunFolder.empty()) {
    char cwd[512] = {};
    if (getcwd(cwd, sizeof cwd)) vSetRunFolder(cwd);
  }
  // Config paths are filled only once; a non-empty ZEP path is the sign that they were already
  // set.
  if (!m_szZEPConfigPath[0]) vSetConfigPaths();
  const std::string pinKey = m_strRunFolder + "\\PIN_KEY_Config.ini";

  // 1-2. Device callbacks; the transaction object's identity.
  iRegisterDeviceCallbacks();
  g_oTransaction.vLoadBankInfo();
  OProcFunction::GetInstance().vSetCardRetainFlag('0');

  // 3. The key tables.
  vReadKeyTables();
  // Set only after the key tables have been read.
  m_iRemoteLoadKeyLoaded = 1;

  // ZEPConfig.ini adjustments.
  maintainrst = OneWhenNonzero(maintainrst);
  DTDiagCode = OneWhenNonzero(DTDiagCode);
  // The dial-up sub-keys are read only when dialup is 1; otherwise both are forced to 0.
  if (dialup == 1) {
    dialupmode = cfgini::iGetInt(m_szZEPConfigPath, "dialup", "dialupmode", 0);
    GPRSResendMsg = cfgini::iGetInt(m_szZEPConfigPath, "dialup", "GPRSResendMsg", 0);
  } else {
    dialupmode = 0;
    GPRSResendMsg = 0;
  }
  // Example: dialup 1 with dialupmode 0 gives 1, while any nonzero dialupmode gives 0 regardless
  // of dialup.
  m_iDialUpWhenMode0 = dialupmode == 0 ? dialup : 0;
  EnableADA = OneOnlyWhenOne(EnableADA);
  TestForNoHeadphone = OneOnlyWhenOne(TestForNoHeadphone);
  // NoteDispensedByteCount is clamped to 2..5, so 1 becomes 2 and 9 becomes 5.
  if (NoteDispensedByteCount < 2) NoteDispensedByteCount = 2;
  if (NoteDispensedByteCount > 5) NoteDispensedByteCount = 5;
  autoRetPreMode = OneWhenNonzero(autoRetPreMode);
  // The normalised values are copied into other globals, so those copies reflect only this load.
  g_oGeneric.m_cAutoRetPreMode = static_cast<char>(autoRetPreMode);
  g_oGeneric.m_iCassetteTamper = cassettetamper;
  g_iSuperEntryWhenSafeOpen = SuperEntryWhenSafeOpen;

  // 4. Between [Options] and [AssistantDev]: light times, camera points, parameter definitions.
  g_oGeneric.vGetLightOnOffTime(nullptr, nullptr, nullptr, nullptr);
  OPicPoints& pic = OPicPoints::GetInstance();
  // The eye camera file lies in the run folder's protocol folder, chosen by bIsDDC.
  pic.vSetConfigPath((m_strRunFolder + (bIsDDC() ? "\\ddcconfig\\EyeConfig.ini" : "\\hlxconfig\\EyeConfig.ini")).c_str());
  pic.vLoadSettings();
  pic.vSetCameraUse(cfgini::iGetInt((m_strRunFolder + "\\..\\KIBCameraAgent\\CameraConfig.ini").c_str(),
                                    "Video_Config", "IsUseCamera", 0));
  CParaDefinition::GetInstance().vSetFileName(m_szZEPConfigPath);

  // 5. The camera in Device.ini.
  vWriteDevice("Devices", "CAMERA", CameraDev != 0 ? "1" : "0");
  // Device.ini is written on every load, so its camera flag and device id always follow CameraDev.
  vWriteDevice("CAMERA", "deviceid", CameraDev != 0 ? "04" : "00");

  // 6. Public screen settings.
  CPubVarMgr::GetInstance().vLoadSettings(m_szCommonConfigPath);

  // CommonConfig.ini adjustments.
  ReceiptPrinterMode::vSetPrintMode(cfgini::iGetInt(m_szCommonConfigPath, "RPTR", "PrintMode", 0));
  // On DDC with the picture receipt printer enabled, print mode 0 overrides the mode just read.
  if (bIsDDC() && ODDCCfg::GetInstance().iGetValueIntDef("RPrnTypePic", "enable", "0") != 0) {
    ReceiptPrinterMode::vSetPrintMode(0);
  }
  // The comparison is unsigned, so values 0..59999 are raised to 60000, while a negative value
  // looks huge and is kept.
  if (static_cast<uint32_t>(CloseShutterTimeOut) < 60000u) CloseShutterTimeOut = 60000;
  DispenserErrortoOOSAuto = OneWhenNonzero(DispenserErrortoOOSAuto);
  OBufferMgr::GetInstance().vSetBufferInt(8940, cfgini::iGetInt(m_szCommonConfigPath, "CHK", "IsPrintChequeImage", 0));
  // Masking and the two lengths are reset before the check, so a reload without masking does not
  // keep earlier values.
  m_iMaskTrack = 0;
  FontLen = 6;
  BackLen = 4;
  if (IsMaskTrackInfo == 1) {
    m_iMaskTrack = 1;
    FontLen = cfgini::iGetInt(m_szCommonConfigPath, "IDC", "FontLen", 6);
    BackLen = cfgini::iGetInt(m_szCommonConfigPath, "IDC", "BackLen", 4);
  }
  // Cardless support in ZEPConfig forces buffer 8948 to 1; otherwise the IDC key in CommonConfig
  // decides its value.
  if (IsSuppordNoCard != 0) {
    m_iNoCard = 1;
    OBufferMgr::GetInstance().vSetBufferInt(8948, 1);
  } else {
    m_iNoCard = 0;
    OBufferMgr::GetInstance().vSetBufferInt(
        8948, cfgini::iGetInt(m_szCommonConfigPath, "IDC", "Is_Have_Cardless_Transaction", 0));
  }
  for (int i = 0; i < 23; ++i) {
    cfgini::vGetText(m_szCommonConfigPath, "IDC", kStateKeys[i], "", m_aszStateKey[i], 32);
  }
  IsFallbackAccrodingToPSTDX = OneWhenNonzero(IsFallbackAccrodingToPSTDX);
  CardErrortoOOS = OneWhenNonzero(CardErrortoOOS);
  CheckCardValid = OneWhenNonzero(CheckCardValid);
  // Only an exact match with "000" sets the flag.
  m_iLanguage000 = std::strcmp(Language, "000") == 0 ? 1 : 0;
  // Only whether each key is non-empty is kept, not the configured value.
  m_iEJDataConfigured = cfgini::strGetText(m_szCommonConfigPath, "LOG", "EJDATA", "", 260).empty() ? 0 : 1;
  m_iEJFileConfigured = cfgini::strGetText(m_szCommonConfigPath, "LOG", "EJFILE", "", 260).empty() ? 0 : 1;

  // 8. Coin and cash-in cassette types.
  vReadCassetteTypes();
  vReadCassetteTypeRows();

  // CUSTOMIZE adjustments.
  if (OCRDeleteDate > 90) OCRDeleteDate = 90;
  PrintInRearSettlement = OneWhenNonzero(PrintInRearSettlement);
  SaveImageInRearSettlement = OneWhenNonzero(SaveImageInRearSettlement);
  CheckDisConnectInZeroState = OneWhenNonzero(CheckDisConnectInZeroState);
  IsSupportTransChain = OneWhenNonzero(IsSupportTransChain);
  SetCashHandlerDeviceIDAs01 = OneOnlyWhenOne(SetCashHandlerDeviceIDAs01);
  ReadLoaclStateFirst = OneOnlyWhenOne(ReadLoaclStateFirst);
  ReadLoaclFitFirst = OneOnlyWhenOne(ReadLoaclFitFirst);
  // When the timeout is enabled it has a floor of 12000, so 5000 becomes 12000; when disabled it
  // becomes -1.
  if (IsEnablePassWordtimeout == 1) {
    MaintenPassWordtimeout = cfgini::iGetInt(m_szCommonConfigPath, "CUSTOMIZE", "MaintenPassWordtimeout", 0);
    if (MaintenPassWordtimeout < 12000) MaintenPassWordtimeout = 12000;
  } else {
    MaintenPassWordtimeout = -1;
  }
  // 7. The hub's roll-back next states.
  g_oGeneric.GetRollBackFuncTypeState();
  // 9. The EMV common AID list.
  vGetEMVCommonAIDFromFile();

  // PIN_KEY_Config.ini.
  for (int i = 0; i < 14; ++i) {
    // The 14 names fill the first 14 of the 16 slots, so slots 14 and 15 keep their constructor
    // zero.
    m_aiSimKey[i] = cfgini::iGetInt(pinKey.c_str(), "SIM_KEY", kSimKeys[i], 0);
  }
  for (int i = 0; i < 14; ++i) {
    m_aiHtmlSimKey[i] = cfgini::iGetInt(pinKey.c_str(), "HTML_SIM_KEY", kSimKeys[i], 0);
  }
  std::snprintf(m_szExtActiveFDKs, sizeof m_szExtActiveFDKs, "%s", ActiveFDKs);
  std::snprintf(m_szExtTerminateFDKs, sizeof m_szExtTerminateFDKs, "%s", TerminateFDKs);
  m_iExtPinKeysInUse = 0;
  if (InputPinShowChar[0]) m_cPinEchoChar = InputPinShowChar[0];
  int modifier = cfgini::iGetInt(pinKey.c_str(), "HOT_KEY", "MaintenHotKeyModifierKey", 0);
  int virtualKey = cfgini::iGetInt(pinKey.c_str(), "HOT_KEY", "MaintenHotKeyVirtualKey", 0);
  // Both hot-key values are taken only if neither is negative; otherwise the previous pair stays.
  if (modifier >= 0 && virtualKey >= 0) {
    MaintenHotKeyModifierKey = modifier;
    MaintenHotKeyVirtualKey = virtualKey;
  }
  cfgini::vGetText(pinKey.c_str(), SP_TYPE, "ImportMasterKeyActiveKey", "", ImportMasterKeyActiveKey,
                   sizeof ImportMasterKeyActiveKey);
  // The key name is looked up exactly as written, trailing blank included, with "FDK8" as the
  // fallback.
  cfgini::vGetText(pinKey.c_str(), SP_TYPE, "ImportMasterKeyTerminateKey ", "FDK8", ImportMasterKeyTerminateKey,
                   sizeof ImportMasterKeyTerminateKey);
  // An empty active-key list falls back to the full default list.
  if (!ImportMasterKeyActiveKey[0]) SetText(ImportMasterKeyActiveKey, kDefaultImportKeys);

  // Other files: the voice file and its speech source ids, the stateless flag.
  m_strVoiceIniPath = m_strInstallRoot + "\\Vistel\\voice\\voice.ini";
  m_vecSpeechSourceID.clear();
  // The comma-separated ids are split and trimmed; an empty value leaves the cleared list empty.
  std::string ids = cfgini::strGetText(m_strVoiceIniPath.c_str(), "Speech", "sourceID", "", 1024);
  if (!ids.empty()) cfgini::vSplitTrim(ids, ",", m_vecSpeechSourceID);
  OBufferMgr::GetInstance().vSetBufferInt(8951, StatelessConfig_Enable);
  // The table path is always formed from the run folder, whether or not the file exists.
  std::snprintf(m_szKibTablePath, sizeof m_szKibTablePath, "%s\\KibTable.tbl", m_strRunFolder.c_str());

  // Reject reasons, then the envelope emulation check.
  const std::string reject = m_strInstallRoot + "\\VARNEL\\Recognize\\RejectReason.ini";
  for (int i = 0; i < 6; ++i) {
    // Each map is cleared before reading, so a section removed from the file leaves its map empty
    // on reload.
    m_mapRejectReason[i].clear();
    g_oGeneric.vReadSectionToMap(m_mapRejectReason[i], reject.c_str(), kRejectSections[i]);
  }
  // Envelope emulation is switched off when an envelope device is configured, g_pDEP is set, and
  // the cheque type is neither 2 nor 3.
  if (EnvelopEmulation == 1 && m_iEnvelope == 1 && g_pDEP &&
      m_iChequeType != 2 && m_iChequeType != 3) {
    EnvelopEmulation = 0;
  }
  return 0;
}

void OConfiguration::vReadCassetteTypeRows() {
  // Keys "000" to "999" are probed in order, and the loop stops once 16 rows are held.
  for (int key = 0; key <= 999 && m_iCimCassetteTypeRows < 16; ++key) {
    char name[8];
    std::snprintf(name, sizeof name, "%03d", key);
    // Each value is read up to 8 characters; a missing or empty key is skipped and uses no row.
    std::string text = cfgini::strGetText(m_szCommonConfigPath, "CIM_HLX_Cassette_Type", name, "", 8);
    if (text.empty()) continue;
    std::vector<std::string> items;
    cfgini::vSplitTrim(text, ",", items);
    tCimCassetteType& row = m_aCimCassetteType[m_iCimCassetteTypeRows];
    // The row is zeroed so the count and any unused code slots start empty.
    std::memset(&row, 0, sizeof row);
    SetText(row.szName, name);
    for (const std::string& item : items) {
      // Empty items are skipped and at most 8 codes are kept, each cut to 5 characters plus a NUL.
      if (item.empty() || row.iCount >= 8) continue;
      std::snprintf(row.aszCodes[row.iCount], sizeof row.aszCodes[0], "%s", item.c_str());
      ++row.iCount;
    }
    ++m_iCimCassetteTypeRows;
  }
}
