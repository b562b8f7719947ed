// The one configuration object of Varnel: every INI setting with its
// default, the device list, the host-downloaded tables and the maps.
// Every subsystem reads the fields directly.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class CMarkup;
class CPreProcesser;

// Kernel function flag row (host function identifier -> kernel functions).
struct tKernelFuncFlag {
  char cIdentifier;
  char szKernelFunc[256];
  char cExistNextState;
};
static_assert(sizeof(tKernelFuncFlag) == 258);

// One note type of the denomination table.
struct tDenomination {
  char szCurrency[10];
  int32_t iDenomination;
  char cUsed;
};

// One decoded FIT entry.
struct tFitRecord {
  int32_t iFirst;
  char szInstitutionId[16];
  int32_t aiByteFields[10];  // PSTDX, ..., PMXPN (third), ..., PINPD (fifth)
  char sz8ByteField[25];
  char szPEKEY[25];
  char sz3ByteField[10];
  int32_t aiTwoFields[2];
  int32_t aiThreeFields[3];  // not filled by the decoder
  int32_t iLast;
};

// Cash-in cassette type row of [CIM_HLX_Cassette_Type].
struct tCimCassetteType {
  char szName[8];
  char aszCodes[8][6];
  int32_t iCount;
};

// Money-box entry as the cash unit model lists it, with the used mark.
struct tMoneyBoxEntry {
  char szCurrency[10];
  int32_t iIdentifier;
  int32_t iValue;
  char cUsed;
};

// Element of the two arrays that other subsystems fill.
struct tConfigSlot11 {
  int32_t iValue;
  char szText[11];
};
struct tConfigSlot32 {
  int32_t iValue;
  char szText[32];
};

// Cash unit as the cash unit model reports it for the note-definition answer.
struct tNoteIdCashUnit {
  int32_t iCashUnitId;
  char cStatus;
};


class OConfiguration {
 public:
  OConfiguration();
  virtual ~OConfiguration();
  OConfiguration(const OConfiguration&) = delete;
  OConfiguration& operator=(const OConfiguration&) = delete;

  // ---- set-up ------------------------------------------------------------
  // The run folder (current directory at start) and the install root above it.
  void vSetRunFolder(const char* runFolder);
  const std::string& strRunFolder() const { return m_strRunFolder; }
  const std::string& strInstallRoot() const { return m_strInstallRoot; }
  // The parsed configuration XML (zep.xml).
  void vSetConfigXml(CMarkup* doc) { m_pConfigXml = doc; }

  // ---- keys and defaults -------------------------------------------------
  int iLoadConfig();
  bool bIsHLX() const { return m_iProtocol == 0; }
  bool bIsDDC() const { return m_iProtocol == 1; }
  void SetBlockTxnFlag(int flag);
  int GetBlockTxnFlag() const;
  bool bHasChar(const char* text, char c) const;
  bool bCameraStatusReport() const;
  void vGetEMVCommonAIDFromFile();
  // The MAC of a message through the PIN pad: 8 (the MAC in mac), 0 when
  // the PIN pad computed none.
  int iGetMacValue(unsigned char* mac, unsigned char* data, int length);
  int iStoreKey(int type, const char* text);

  // ---- device list and XFS -----------------------------------------------
  int iLoadDeviceConfig();
  void vSetConfigPaths();
  int iLoadXFSConfig();
  int iRegisterDeviceCallbacks();
  int iGetXFSVersion(const char* section, int defaultVersion);
  int iGetTimer(int number);
  int iSetDownloadMode(int mode);
  int iGetDownloadMode();
  // Product name, product version, file version and company name of the
  // run folder's "OATM.exe": four 256-byte texts. 0 when all were found.
  int iGetVersionInfo(char* out);
  static int iHexToInt(const char* text);

  // ---- tables and maps ---------------------------------------------------
  int iLoadKernelFuncFlags();
  int iLoadDenominations();
  int iLoadFunctionScreenMap();
  bool bGetFunctionScreen(std::string& screen, char identifier) const;
  void vDecodeFitEntry(const char* entry, int record);
  bool bSupportNoCard() const;
  bool bGetStateForKey(char key, char* stateNumber) const;
  int iGetEMVMode();
  void vGetKVVFromEPP(char key, char* kvv);
  static int LoadAdaXML(void* param);
  static bool bReadLines(const char* path, std::list<std::string>& lines);
  static int iNormaliseKVV(const char* text, char* out, int count);
  bool bAddExtendedPinKey(const char* keyName);
  static int iBase64Encode(const unsigned char* data, int count, char* out);
  static int iBase64Decode(const char* text, int length, unsigned char* out);
  static void vBytesToSpacedHex(const unsigned char* data, int count, std::string& out);
  static int iBytesToSwappedHex(const unsigned char* data, int count, char* out, int outSize);

  // ---- host-downloaded configuration -------------------------------------
  int iReloadHostConfig();
  int iLoadHostParams();
  int iLoadConfigId();
  int iLoadFitFiles(int local);
  int iLoadEncryptionModes();
  int iSendNoteIDConfig();
  // Host key loading: the queued key commands (CNTR_LOADKEY), the PIN pad's
  // information (CNTR_RKL_CMD_WN) and the RSA key exchange (CNTR_RKL_KEYEX_WN);
  // 0 done.
  int iLoadKey();
  int iSendEPPInfo();
  int iLoadKeyByRSA();
  int iMapNoteID(uint16_t* hostId, uint32_t* deviceId);

  // ---- the INI keys (see OConfigurationKeys.def) --------------------------
#define CFG_I(file, section, key, field, def, ctor) int32_t field;
#define CFG_S(file, section, key, field, size, def, ctor) char field[size];
#define CFG_C(file, section, key, field, def) char field;
#define CFG_R(file, section, key, field, def)
#include "OConfigurationKeys.def"
#undef CFG_I
#undef CFG_S
#undef CFG_C
#undef CFG_R
  // Keys read by hand.
  int32_t dialupmode;
  int32_t GPRSResendMsg;
  int32_t MaintenPassWordtimeout;
  int32_t FontLen;
  int32_t BackLen;
  int32_t MaintenHotKeyModifierKey;
  int32_t MaintenHotKeyVirtualKey;
  char ImportMasterKeyActiveKey[1024];
  char ImportMasterKeyTerminateKey[32];
  int32_t m_aiSimKey[16];
  int32_t m_aiHtmlSimKey[16];
  char m_aszStateKey[23][32];

  // Derived flags.
  int32_t m_iLanguage000;
  int32_t m_iMaskTrack;
  int32_t m_iNoCard;
  int32_t m_iEJDataConfigured;
  int32_t m_iEJFileConfigured;
  int32_t m_iRemoteLoadKeyLoaded;
  char m_cPinEchoChar;
  int32_t m_iDialUpWhenMode0;

  // Derived structures.
  std::vector<std::string> m_vecCommAID;
  std::vector<std::string> m_vecSpeechSourceID;
  char m_aszCoinCassetteType[8][8];
  tCimCassetteType m_aCimCassetteType[16];
  int32_t m_iCimCassetteTypeRows;
  std::map<std::string, std::string> m_mapRejectReason[6];
  char m_szExtActiveFDKs[1024];
  char m_szExtTerminateFDKs[1024];
  int32_t m_iExtPinKeysInUse;
  std::string m_strVoiceIniPath;
  char m_szKibTablePath[512];

  // Host-loaded group.
  char m_szConfigId[256];
  int32_t m_iAmountBufferLength;
  char m_szHostText10[10];
  char m_szBKeyText[256];
  char m_szHostNumber12[12];
  int32_t m_iPinBlockMode;
  int32_t m_iMacMode;
  int32_t m_iEncryptionValue3;
  int32_t m_iPinBlockFormatMode;
  int32_t m_aiHostOption[180];
  int32_t m_iStateNumberWidth;
  int32_t m_aiHostTimer[100];
  char m_szLUNO[4];
  int32_t m_iTrack1NameFormat;
  // Flags the host parameters set for other subsystems.
  int32_t m_iCashInOptionFlag;
  int32_t m_iEmvReaderFlag;
  int32_t m_iTransReqFlag;
  int32_t m_iMCNRangeFlag;
  int32_t m_iCoinDenoCount;

  // Tables.
  tDenomination m_aDenomination[8];
  std::vector<tMoneyBoxEntry> m_vecMoneyBox;
  tFitRecord m_aFit[1024];
  tKernelFuncFlag m_aKernelFuncFlag[64];
  std::map<char, std::string> m_mapFunctionScreen;
  int32_t m_iTransReplyNextScreen;

  // Device list and XFS.
  int32_t m_iProtocol;
  int32_t m_iDDC91XTCSFlag;
  int32_t m_iBankNo;
  int32_t m_iSiteVariant;
  int32_t m_iItem8;
  int32_t m_iCashDispenser;
  int32_t m_iCashIn;
  int32_t m_iNightSafe;
  int32_t m_iCardReaderType;
  int32_t m_iJournalPrinterType;
  int32_t m_iReceiptPrinterType;
  int32_t m_iItem19;
  int32_t m_iTextTerminal;
  int32_t m_iRearScreenMode;
  int32_t m_iKeyboardType;
  int32_t m_iPinPadKind;
  int32_t m_iCashDoor;
  int32_t m_iContactless;
  int32_t m_iEnvelope;
  int32_t m_iItem35;
  int32_t m_iItem36;
  int32_t m_iItem37;
  int32_t m_iItem38;
  int32_t m_iItem39;
  int32_t m_iBarcode;
  int32_t m_iCoinDispenser;
  int32_t m_iChequeType;
  int32_t m_iPalmVein;
  int32_t m_iStatementPrinter;
  int32_t m_iCardDispenser;
  int32_t m_iCoinDeposit;
  int32_t m_iFingerprint;
  int32_t m_iNoteTypeCount;
  std::map<int, std::string> m_mapDeviceList;
  char m_szXFSVersionName[128];
  int32_t m_iXFSVersion;
  int32_t m_iCardPinSameTime;
  double m_dMaxAmtOfWithdraw;
  double m_dMaxAmtOfTransfer;
  char m_aszDovraPath[14][1024];

  // Paths of the INI files (vSetConfigPaths).
  char m_szZEPConfigPath[260];
  char m_szDevicePath[260];
  char m_szConfigIniPath[260];
  char m_szVoicePath[260];
  char m_szCommonConfigPath[260];
  char m_szPinKeyConfigPath[260];
  char m_szXFSConfigPath[260];

  // Filled by other subsystems.
  tConfigSlot11 m_aSlot11[671];
  tConfigSlot32 m_aSlot32[12];

  CPreProcesser* m_pPreProcesser;

 private:
  int iGotoXmlSection(const char* name);
  std::string strProtocolFolder() const;
  void vReadKeyTables();
  void vReadCassetteTypes();
  void vReadCassetteTypeRows();
  void vWriteDevice(const char* section, const char* key, const char* value);

  std::string m_strRunFolder;
  std::string m_strInstallRoot;
  CMarkup* m_pConfigXml = nullptr;
};

extern OConfiguration g_oConfiguration;
