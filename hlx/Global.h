// What every part of the host link program shares: configuration, terminal
// mode and state flags, rejection codes and the control application's pipe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct tTermConfig {
  char szAppPath[260];
  int32_t nReconnectInterval;
  char szLuno[4];
  int32_t nEnableLuno;
  int32_t nSecurityData;
  char szMachineNum[7];
  char szConfigId[5];
  int32_t nO12;
  int32_t nO01Bit0;
  int32_t nPowerFailureMode;
  int32_t nPowerFailureSuperMode;
  int32_t nPowerFailureType;
  int32_t nDownloadMode;
  int32_t nSendRdyToEekc;
  int32_t nSendSuperChange;
  int32_t nMaxDispenseCount;
  int32_t nMaxCoinDispenseCount;
  int32_t nCIMProtocol;
  char szScriptFolder[260];
  int32_t nSendZEPVersion;
  int32_t nSendShortConfigInfo;
  int32_t nReadyDelayTime;
  int32_t nEJUploadStopForLineDown;
  int32_t nNoteDispensedByteCount;
  int32_t nReCreateNetworkForLineDown;
};

struct tConnConfig {
  int32_t nConnectionMode;
  int32_t nIsNoConnectionHost;
  int32_t nDialupMode;
  int32_t nTimeDelayToDisconnect;
  char szDialCommand[260];
  char szLocalAddr[32];
  char szRemoteAddr[32];
  char szUserData[32];
  uint8_t byX25Flag;
  int32_t nNetHeaderType;
  int32_t nIs4DigitScrnTo3DigitScrn;
  int32_t nLogMask;
};

extern tTermConfig g_TermConfig;
extern tConnConfig g_ConnConfig;
extern int32_t g_nEMVMode;
extern int32_t g_nSendreadyAmount;
extern int32_t g_nAcceptAlphaScreenname;
extern int32_t g_nNumberOfNotesDispenseUseBase36;
extern int32_t g_nStripTerminatingCharacter;
extern int32_t g_nUMsgLastDispCntAsZero;
// Options the dialog reads at its initialisation.
extern int32_t g_nForceSolicited;
extern int32_t g_nIgnoreHostEmvDataFlag;
extern int32_t g_nStatelessMode;

#define HLX_PIPE_TO_CONTROL_APP "IPC_PIPE_NAME_KIB_APP_FOR_HLX"
#define HLX_PIPE_FROM_CONTROL_APP "IPC_PIPE_NAME_HLX_FOR_KIB_APP"

class CGlobal {
 public:
  virtual ~CGlobal() = default;

  static const char* AppPath() { return g_TermConfig.szAppPath; }
  // "%s\\hlxconfig\\zepconfig.ini" and its siblings, with the application folder.
  static void ZepConfigPath(char* out, int size);
  static void DeviceIniPath(char* out, int size);
  static void CommonConfigPath(char* out, int size);

  static void SetAppPath(const char* path);
  static int ReadConnectionConfig();
  static int ReadTerminalConfig();
  static int ReadOptionLevels();
  static int GetEMVMode();

  static int GetTermMode();
  static int GetLastMode();
  static int GetPreMode();
  static void SetTermMode(int mode);

  static int IsReplyInProcess();
  static void SetReplyInProcess(int on);
  static int IsTransReqPending();
  static void SetTransReqPending(int on);
  static int IsZeroState();
  static void SetZeroState(int on);
  static int IsTransTakePlace();

  static const char* GetErrorText(int code);
  static int IsRejectCode(int code);

  // msgSize bounds a replacement text (with its NUL).
  static int SendToControlApp(int code, char* msg, int len, int msgSize);
  static int NotifyControlApp(int code, const char* text);

  static LONG WINAPI OnUnhandledException(PEXCEPTION_POINTERS exceptionPointers);

  // Print data of transaction replies.
  static int SplitPrintData(const char* text, struct tPrintRecord* records, int maxRecords, int* count);
  static int MergeReceiptForm(const char* text, std::string& out);
  static int LoadReceiptHeader(char* out, int outSize);
  static void GetScriptFolder(const char* appFolder, char* out, int outSize);

  // The option levels of o69 and the value of o70.
  static int s_nOptionLevel1, s_nOptionLevel2, s_nOptionLevel3, s_nOption70;
};

// Written by the network library's log through the network object (null when none).
void WriteNetworkLog(const char* text);
