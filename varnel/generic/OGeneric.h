// The hub object: every Varnel subsystem reaches the host link program, the
// control application and the shared device services through it.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include <list>
#include <map>
#include <utility>
#include <vector>

#include "XThread.h"
#include "cash/CashUnits.h"
#include "generic/IAppPipeClient.h"

struct tJournalRecord;
struct tTransReplyRecord;
struct tAppTransReply;
struct tDevReturn;
struct tNoteListRecord;


// Transaction request record sent to the host link program (codes 9, 14, 16).
constexpr int kTransRequestSize = 14935;

// The 224,505-byte deposit information record sent to the control application.
struct tDepositInfoRecord {
  static constexpr int kSize = 224505;
  static constexpr int kFunctionOffset = 0;     // function group text (128)
  static constexpr int kOperationOffset = 128;  // function text
  static constexpr int kResultOffset = 1216;    // result text
  static constexpr int kReplyOffset = 1856;     // reply text
  static constexpr int kNoteListOffset = 2624;  // note list (tNoteListRecord)
  static constexpr int kCardNumberOffset = 2496;  // card number text (32)
  static constexpr int kDevResultsOffset = 94585;  // 8 device result entries (272 each)
  static constexpr int kDevResultCount = 8;
  static constexpr int kResultCodeOffset = 96761;  // int32 device result
  static constexpr int kUploadFlagOffset = 96897;  // int32 upload-failed flag
  char acData[kSize];
};
static_assert(sizeof(tDepositInfoRecord) == 224505);
static_assert(tDepositInfoRecord::kNoteListOffset + 87264 <= tDepositInfoRecord::kDevResultsOffset);
static_assert(tDepositInfoRecord::kDevResultsOffset + 8 * 272 <= tDepositInfoRecord::kResultCodeOffset);

// Header fields that the abnormal-transaction record fills before the hub
// copies them into the deposit information record.
struct tDepositHeaderSource {
  int32_t iLead;
  char acTime[32];
  char acMedium[32];
  char acNext[32];
  char acField[5][32];  // three "0" fields, the masked card number, one spare
  char acReason[512];
  char acStatus[32];
  int32_t iStatusFlag;
  int32_t iCounter1;
  int32_t iCounter2;
  int32_t iCashInActive;
  int32_t iCashInValue;
};

// ---- card handling, transaction records, keys and the MAC service --------------
// MAC request of the host link program: data length, command 2, data.
#pragma pack(push, 1)
struct tMacServiceRequest {
  int32_t length;
  int32_t command;
  char data[4096];
};
#pragma pack(pop)
static_assert(sizeof(tMacServiceRequest) == 4104);
// Serialises the PIN pad's MAC computation with other PIN-pad use.
extern std::mutex g_mtxPinPad;
// Adds the per-type counts of cash-unit records (or, without them, of the
// note-mix allotment table in mode 1 or 2) to a SupplyCounters entry; 1.
int iUpdateSupplyCounterEntry(const tCashBox* records, int count, const char* key, const void* allotTable, int mode);
// SIU state values that the SIU event handling keeps (2 open or active).
struct tSiuStates {
  int32_t iCabinetDoor = 0;
  int32_t iSafeDoor = 0;
  int32_t iAuxiliary3 = 0;
  int32_t iAudibleAlarm = 0;
  int32_t aiSensor[8] = {};
  int32_t aiIndicator[8] = {};
  int32_t aiDoor[8] = {};
  int32_t iOperatorSwitch = 0;
  int32_t iVandalShield = 0;
  int32_t iSafeDoor2 = 0;
  int32_t iUps = 0;
  int32_t iHeadset = 0;
};
// Progress through the operator key sequence.
struct tKeySequence {
  int32_t iProgress = 0;
  DWORD dwLastKey = 0;
  bool bStarted = false;
};

class OGeneric : public XThread {
 public:
  OGeneric();
  ~OGeneric() override;

  // ---- hub object and request worker ------------------------------------------
  // Serves one numbered request of the control application per start.
  int Svc() override;
  // Starts the worker for a request, or answers "-1" while one runs.
  int iStartRequest(int requestCode);
  void vSetSupervisorHotKey();
  int iReturnCardAndEndSession();
  static int iBinaryWeight4(const char* text);
  static int bIsNotAllDigits(const char* text);
  static int bIsValidIpOctet(const std::string& part);
  void vRequestModeChange(int mode);
  // Tells the control application a mode or start-up number (3101-3110, 3148).
  void vNotifyAppMode(int messageNumber);
  // Writes "<ejFolder>ZEPVersion.txt" from the module list; -1 when the list
  // is missing or the file cannot be opened.
  int iWriteVersionFile(const char* installRoot, const char* ejFolder);
  // Log procedure of the client pipes: appends the pipe library's text to
  // the dated file "<log folder>KibVARNEL_yyyy-mm-dd.log".
  static void vPipeLogProc(int level, const char* text, int extra);
  std::string m_strLogFolder;

  // ---- terminal messages to the host link program -------------------------------
  int iSendIPCMsg(const char* title, COPYDATASTRUCT* record);
  int iSendDeviceFaultMsg(const char* title, char deviceId, char fault);
  int iSendDeviceFaultMsg(const char* title, char deviceId, char fault, char form);
  int iSendDeviceFaultMsgEx(const char* title, char deviceId, char fault, int longForm);
  int iSendCimStatusMsg(const char* title, char deviceId, char fault);
  bool bSendTextMsg(const char* text, int code);
  void vNotifyProtocolWnd(int code);
  int vEmulateSupervisorModeChange();
  int iSendSensorsChangeMsg(int unused, int code);
  int iSendNotesMsg(int cassetteType, int count);
  // Code 8 for a device of the given type number.
  int iSendDeviceFaultByType(int type, char fault);
  // By cash-unit name: 1 done, 0 unknown cassette, failed send or time-out.
  int iSendNotesMsg(const char* name, int count);
  // List form: the note count per type digit (count at byte 4); the last
  // per-type result, 1 for an empty list.
  int iSendNotesMsg(const tCashBox* list, int length);
  int iSendNotesClearMsg();
  int SendNotesMsg(int code, int operation, int cassette, int amount, int timeoutMs);
  // Waits for the host's answer to a cash operation request: 1 an answer
  // ended the wait, 0 the time-out. keepModeMsgs: the by-name form's rule.
  int iWaitHostAnswer(DWORD timeoutMs, bool withEnhanced, bool keepModeMsgs);

  // ---- sibling cheque programs (start-up) ---------------------------------------
  // Each starts its program below the run folder when its window is missing and
  // connects to it on loopback; 0 when the cheque configuration does not ask.
  int bStartRecognizeProgram();
  bool bConnectCheckOut();
  int bStartDorvexProgram();
  // Start-up: the three above, as the cheque configuration asks.
  void vStartChequePrograms();
  // The last-notes-dispensed record of the transaction file (35 characters with
  // seven note cassettes, else 20); 0.
  int iGetLastDispenseRecord(char* out);

  // ---- device status file -----------------------------------------------------
  int bUpdateDevFitnessToFile(char deviceId, char status, char* text1, const char* text2, int allDevices);
  int vSetCardReaderInfo(char status, char* text1, const char* text2);
  int vSetCashHandlerInfo(char status, char* text1, const char* text2);
  int vSetReceiptPrnInfo(char status, char* text1, const char* text2);
  int vSetJournalPrnInfo(char status, char* text1, const char* text2);
  int vSetDepositoryInfo(char status, char* text1, const char* text2);
  int vSetEnvelopeDispenseInfo(char status, char* text1, const char* text2);
  int vSetCashDoorInfo(char status, char* text1, const char* text2);
  int vSetCurrencyAcceptorInfo(char status, char* text1, const char* text2);
  int vSetCoinDispenserInfo(char status, char* text1, const char* text2);
  int vSetChequeInfo(char status, char* text1, const char* text2);
  int vSetEncryptorInfo(char status, char* text1, const char* text2);
  int iRefreshSupplyCounters();
  // The supply counters of Device.ini: form 1 (HLX) and form 2 (DDC).
  void vSetSupplyCountersInfo();
  // The coin cassettes' counters of [SupplyCounters] in Device.ini, from the coin dispenser.
  void vSetCoinSupplyCounters();
  int vSetSupplyCountersInfoEx();
  // Counter of a type (1 retained cards, 3 deposits).
  int iGetCounter(int type);
  // Audio guidance is on and the headset is in: an audio-guidance transaction.
  bool bIsADATransaction();
  int sFormatCode4(char severity, int code, char* out);
  int iMapErrorToMStatus(int code, char* out);
  // The diagnostic text of an error class: numeric form, else the default
  // with the M-status map applied.
  void vDiagStatus(int errorClass, const char* defaultText, char* out, int outSize);

  // Control application pipes.
  void vSetAppPipeClient(IAppPipeClient* client);
  int iJournalRoundTrip(tJournalRecord& record);
  int iSendCommonIPCBuffer(const char* pipeName, int msgId, const void* data, int length);
  // A status record pushed to a device peer's pipe on a connection of its
  // own; the send's result.
  int SendCommonIPCDataForSendStatus(const char* pipeName, int msgId, const void* data, int length, DWORD timeoutMs);
  int iSendCommonIPCString(const char* pipeName, int msgId, const char* text);
  int iSendCashInfoToApp(const tDepositInfoRecord& record);
  // The note list of an operation ("CDM_DISPENSE", "CIM_RETRACT" ...): at
  // most 200 of the 391-byte note records; nothing without records.
  void vBuildNoteListRecord(tNoteListRecord* record, const char* name, const void* records, int count);
  // Sends it to the control application (message 3147).
  int iSendNoteListToApp(const char* name, const void* records, int count);
  // Records the serial-number image information of an operation's notes.
  void vSaveOCRImageInfo(const char* name, const void* records, int count);
  void vFillCashInfoHeader(tDepositInfoRecord& record, const tDepositHeaderSource& header);
  // Copies up to 8 device result entries into the record's device results.
  void vFillCashInfoUnits(tDepositInfoRecord& record, const tDevReturn* ret, int count);
  int iRecordRetractForCheckout();

  // Journal writers.
  void vJournalMsg(int category, const char* fmt, ...);
  void vJournalMsgRaw(int category, const char* fmt, ...);
  void vJournalError(int category, const char* fmt, ...);
  void vJournalWarning(int category, const char* fmt, ...);
  int vAddJournalRecord(const char* text);

  tDepositInfoRecord m_tDepositInfo;
  tDepositHeaderSource m_tDepositHeader;

 private:
  void vJournal(int severity, int stamp, int category, const char* fmt, va_list args);
  int iSendAndReceive(const char* pipeName, int msgId, const void* data, int length, std::string& answer,
                      DWORD timeoutMs);

  void vWriteDeviceKey(const char* section, const char* key, const char* value);
  void vWriteDeviceKey(const char* section, const char* key, char value);

  IAppPipeClient* m_pAppPipe;
  std::mutex m_mtxLogEJ;  // one journal round trip at a time

 public:
  // Members with a fixed initial value (the others start zero or empty).
  int32_t m_iLightOnHour;
  int32_t m_iLightOnMinute;
  int32_t m_iLightOffHour;
  int32_t m_iLightOffMinute;
  int32_t m_iLightOffMode;
  char m_szSavedOpCode[9];
  // Answers of the cheque programs (WM_COPYDATA 200 and 201), each after its flag.
  int32_t m_iRecognizeAnswerFlag;
  char m_acRecognizeAnswer[1024];
  int32_t m_iUploadAnswerFlag;
  char m_acUploadAnswer[1024];
  int32_t m_iLightBoxOn;
  volatile int32_t m_iSupervisorHotKey;
  int32_t m_iSiuHardwareError;
  int32_t m_iPowerOnUps;
  SOCKET m_sockRecognize;
  SOCKET m_sockCheckOut;
  SOCKET m_sockUpload;
  int32_t m_iRequestCode;
  // Set by the exit sequence: the device exception handler no longer runs.
  volatile int32_t m_iExitMark;
  // The control application's requests are switched off.
  int32_t m_iAppRequestsOff;
  std::mutex m_amtxAppPipe[6];
  std::vector<std::pair<std::string, std::string>> m_vecRollBack;
  CRITICAL_SECTION m_csHub;
  // "Update Status Mutex", shared with the host link program.
  HANDLE m_hUpdateStatusMutex;

  // ---- system control and processes -------------------------------------------
  // Shutdown: ExitWindowsEx, whose handler (default: end the terminal's other
  // programs, then Varnel's exit sequence) a test may replace.
  void vShutdownSystem();
  static void (*const kDefaultShutdownHandler)(UINT flags);
  void (*m_pfnShutdownHandler)(UINT flags) = kDefaultShutdownHandler;
  int iCopyFiles(const char* source, const char* destination);
  int iDeleteFiles(const char* path);
  int iExecuteAnotherProcessWithoutWindow(const char* commandLine, int32_t waitMs);
  int iRunProcessHidden(const char* commandLine);
  // Ends the display program once asked to (code 141225); 1 when it did.
  int bRestartScreenProcess();
  // Runs a program hidden and waits for it: its exit code, or failure (with the system error) when it cannot be run.
  static int iRunHidden(const char* commandLine, int failure, DWORD* lastError);
  void vStartDvrProgram(const char* command);
  static DWORD WINAPI DvrProgramThread(LPVOID param);
  int RemoveOverDueLog(const char* folder, uint32_t days);
  int iWriteWholeFile(const char* path, const void* data, int32_t length);
  // Whether the file already holds what iWriteWholeFile would write.
  static bool bHoldsWholeFile(const char* path, const void* data, int32_t length);
  static void iGetKeyOfPair(const char* text, char* destination);
  int iSendKeyToScreenWindow(const char* target, BYTE key, BYTE scan, DWORD flags, DWORD extra);
  void iSendSimulatedKey(const char* target, int index);
  int vSetPendingModeRequest(int type);
  void vApplyPendingModeRequests();
  // ---- network settings and dial-up ---------------------------------------------
  struct tNetAdapter {
    std::string strInstanceId, strDescription, strIpAddress, strSubnetMask, strGateway, strDeviceInstanceId;
  };
  int iPing(const char* host, uint16_t port);
  int iDialUp();
  int iHangUp();
  int bEnumEthernetAdapters();
  int bReadIpSettings(tNetAdapter* adapter);
  int bWriteIpSettings(const char* instanceId, int unused, const char* ip, const char* mask, const char* gateway);
  int bNotifyDhcpConfigChange(const char* instanceId, int index, const char* ip, const char* mask);
  int iSetLocalAddress(const char* ip, const char* mask, const char* gateway);
  static int bIsValidIpAddress(const char* text);
  // Disables (flag nonzero) or enables the PCI device of a hardware id.
  int iDisEnaNetDrInterface(const char* hardwareId, int disable);
  std::vector<tNetAdapter> m_vecNetAdapters;

  // ---- removable media and disc burning ------------------------------------------
  int iBurnToDisc(const char* pathList);
  int bDeleteDirectory(const char* folder);
  int bFindFlashDisk(char* root, char* message);
  void vGetRemovableDrive(char* root);

  int vSetFormPrinting(int value) { m_iFormPrinting = value; return 0; }
  int bIsFormPrinting() const { return m_iFormPrinting; }
  int vSetMaxRetractFlag(int value) { m_cMaxRetractFlag = static_cast<char>(value & 0xff); return 0; }
  int iMapLightFlashState(int state);
  int iNotifyCameraAgent(const char* eventName);
  int32_t m_iPendingGoInService = 0;
  int32_t m_iPendingGoOutOfService = 0;
  int32_t m_iFormPrinting = 0;
  char m_cMaxRetractFlag = 0;
  DWORD m_dwLastProcessError = 0;
  // Operator texts: the text terminal (rear-screen mode 1) or the rear screen
  // in maintenance.
  void vShowDiagnosticMessage(const char* text);

  // ---- outside windows: check-out form and countdown clock --------------------
  void vPrintCheckOutFile();
  void vHideCheckOutForm();
  int iSendClockMsg(int code, int value);

  // ---- version and platform information ---------------------------------------
  // The texts are cut to the destination size.
  int bGetPlatformVersionText(char* destination, size_t size);
  int bGetModuleVersionList(char* destination, size_t size);
  int bGetModuleVersionFields(const char* path, char fields[3][260]);
  int iGetFileVersionText(const char* path, char* destination, size_t size = 128);
  int iGetOsVersionName(char* destination);
  int iGetDotNetVersion(char* destination);
  int iGetIEVersion(char* destination);
  int iGetCorvaneVersion(char* destination);
  int iGetSpVersion(char* destination);
  int iGetSoftwareVersion(char* destination, char* second = nullptr);
  int iLogRktParameters();
  int iWriteProductRegistryValue(const char* name, const char* value, const char* subkey);
  int iSetHopperPosFromRegistry();
  void vWriteIdleErrorScreenDenominations();
  // Its body over four unit records (merged in place) and the settings file.
  static void vWriteDenominationSettings(tCashBoxInfo units[4], const char* screenIni);
  static int bMaskMiddle(char* text);
  static void vWriteBarBitmap(const char* path, int barWidth, int height, int barCount, int gap, int width);

  // ---- card handling, transaction records, keys and the MAC service ------------
  int iGetCardInfo(int source, int parameter);
  int iGetLanguageCode();
  int iGetTrack1Name();
  int bSetRetainCardRecord(int cause, const char* cardNo);
  int iIncreaseCounter(int type);
  int iResetCounter(int type);
  int iGetCardPresentState() { return m_iCardPresentCount; }
  void vClearCardPresentState() { m_iCardPresentCount = 0; }
  static int iCountMbcsChars(const char* text, int* twoByteChars);
  int iEjectCard(int timeoutSeconds, tDevReturn* ret, char reportToHost, void* unused, int sleepWhenNoCard,
                 int ddcTimeout, int noVoice);
  int iCaptureCard(tDevReturn* ret, const char* reason, int option, int unused, int cardJamNotice);
  int iCheckNoCardMedia();
  void vStartResumeJournalThread();
  int iShowCardJamScreens();
  int16_t m_sFitIndex = 0;
  int32_t m_iLanguageCode = 0;
  int32_t m_iFitStateDigit = 0;
  char m_szTrack1Name[256] = {};
  int32_t m_iCardPresentCount = 0;
  // Card fields of the last card: card number (track 2, unmasked, never
  // logged), its display copy (masked), PIN lengths, PIN-block flag, marker.
  char m_szCardNo[30] = {};
  char m_szDispCardNo[30] = {};
  int32_t m_iMaxPinLen = 0;
  int32_t m_iMinPinLen = 0;
  int32_t m_iPinBlockFlag = 0;
  char m_cCardReadMarker = 0;

  int iSetLastDispenseRecord();
  int iSetLastCoinDispenseRecord();
  int iGetLastCoinDispenseRecord(char* out);
  void vClearLastDispenseRecord();
  int iSetLastTransSerialNo(int serial);
  int iGetLastTransSerialNo();
  int iSetLastSendReady(int value);
  int iGetLastSendReady();
  void vSetLastRetractOperation(int value);
  int iGetLastRetractOperation();
  int iGetMachineSequence(char* out);
  void vSetPowerFailFlag(bool flag);
  void vSetRecycleFlag(bool flag);
  void vSetRunNetStatus(int run, int net);
  int vSetAddCashTime();
  void vSaveOperationCode();
  int iGetTransTypeFromOpCode();
  int getTxnId(int advance);
  static char* sGetTimeVariantNumber(char* out);
  int iSaveEmvCompletionData();
  // The issuer-script results in 16-character units joined by 0x1D (a
  // shorter rest dropped); EMV mode 1 keeps 2 + 8 characters of each unit.
  static std::string strScriptResultRecord(const std::string& results, int emvMode);
  int iSendAlarmStatus();
  int iReportCameraStatus();
  int iSendAlarmSensorMsg(char mode);
  int vBuildTiSensors(char* out);
  int iSetLightStatus(int type, int state, tDevReturn* ret);
  int SetLightStatus(int type, int type2, int state, tDevReturn* ret);
  int iGetGuideLightFlashState();
  int vGetLightOnOffTime(int* onHour, int* onMinute, int* offHour, int* offMinute);
  int vSetLightOnOffTime(const char* onText, const char* offText);
  int vLightBoxControl();
  bool bIsLightOffMode();
  char cGetHeatSeismicState();
  char cGetIndicator2State();
  char cGetCabinetDoorState();
  int iHandleSiuEvent(int event, const void* data, int length);
  int iGetUpsState();
  // The running mode must hand over to the supervisor (196-byte mode record).
  int bCheckSupervisorRequest(unsigned char* record);
  bool m_bSiuDoorsRead = false;
  void vSiuStore(int32_t& field, int value);
  void vSiuPicture(int point);
  void vSiuDvr(int action);
  void vSiuOpenClose(int state, const char* what, int picture);
  std::mutex m_mtxSiu;
  bool m_bUpsRead = false;
  int vWriteTiSensors(const char* text, int build);
  void vFillCashSensors(char* text);
  void vFillTamperSensors(char* sensors);
  void vWriteTiIdentifiers(const char* sensors);
  int bCheckPowerFail();
  int bCheckPowerBack();
  int iSendMaintenanceChange(int code);
  tSiuStates m_tSiu;
  int iGetReceiptState();
  void vSetReceiptState(int value);
  char m_szLastDispense[64] = {};
  char m_szLastCoinDispense[64] = {};
  // The status detail the cash-in module's next unsolicited status carries.
  char m_szCashInStatusDetail[800] = {};
  int32_t m_iLastTransSerialNo = 0;
  int32_t m_iTxnId = 0;
  int32_t m_iTotalTransCount = 0;
  char m_szTxnDate[9] = {};

  int bNoAvailableCassette();
  void vSetEncashment();
  void vSetCashInSupplyCounters();
  // The entries of the units read (a negative count: the units were not read).
  void vWriteEncashment(const tCashBox* units, int count);
  void vWriteCashInSupplyCounters(const tCashBox* cashIn, int cashInCount, const tCashBox* retract,
                                  const tCashBox* all, int allCount);
  // The host's supply-status characters of a unit status: drums (cassettes)
  // and the retract / cash-in boxes.
  static char cDrumSupplyStatus(char status);
  static char cRetractSupplyStatus(char status);
  static void vSetTypeCount(char type, const char* typeLetters, int count, char* countText, char* flagText);
  int bCheckDoorOpenKeySequence();
  int bCheckNoCardKey(int* keyInputEnabled, int* noCardStarted);
  // One reader of the PIN pad at a time: while the idle worker reads it
  // (card-less start keys, an entry of the idle state) the supervisor-request
  // check reads no key and takes the operator sequence the card-less check
  // completed instead.
  void vSetIdleKeyReader(bool reading);
  tKeySequence m_tNoCardSequence;
  std::atomic<int32_t> m_bIdleKeyReader{0};
  std::atomic<int32_t> m_bIdleKeySequenceDone{0};
  int vLoadABKeyFromFile(char part, int screen);
  int iSequenceStep(char key, tKeySequence& progress);
  tKeySequence m_tDoorOpenSequence;
  static int iEncodeKeyBlock(const unsigned char* data, int length, char* out);
  static int iDecodeKeyBlock(const char* text, int length, unsigned char* out);
  int iCipherText(const char* text, char* out, int decrypt, int stripZeros);
  void vStartMacService();
  static DWORD WINAPI MacServiceThread(LPVOID param);
  int iCreateMacServerSocket();
  int bDealMacCal(int server);
  int iCloseMacServerSocket(int socketId);
  uint16_t m_usMacPort = 6018;      // 0 in tests: any free port
  uint16_t m_usMacBoundPort = 0;
  volatile int32_t m_iMacServiceStop = 0;
  int m_iMacServerSocket = -1;
  HANDLE m_hMacThread = nullptr;

  int iBuildTrackData(int positionCode, int offset, const char* pattern, int patternLength);
  static int vLengthToHexChars(int value, char* out);
  static int iSplitFixedFields(char* text, int width);
  int iGetLogoFile(const char* key, char* path, int* flag);
  int iGetReceiptFont(char font, int* height, int* width, int* weight, int* distance, int* wordSpace, int* charSet,
                      int* codePage, int* isUtf8);
  int iSetVolume(int channel, int percentage);
  int iSetMute(int mute, HWND window);
  void vRestartSystem(int logOff);
  int32_t m_aiVolume[2] = {};
  int32_t m_iActiveVolumeChannel = 0;

  // ---- cash dispenser: bins, device summary, cash-in status, shutter ----------------
  // 1 bins fine, 4 retract bin (HLX: or reject bin) overfilled, 5 reject bin
  // overfilled under DDC.
  int iCheckDispenserBins();
  // Appends the device summary lines; returns their number.
  int vGetDeviceSummaryText(char* text);
  // Writes the CASHINSTATUS section: the drums with their note ids, types and
  // supply characters, the note ids in use, the retract and cash-in boxes.
  void vSetCashInStatus();
  // Closes the dispenser's shutter, retrying; the last result of OCDM::iCloseShutter.
  int iCloseShutterWithRetry(int checkPosition);
  // True when the cash-in feature is on and the cash-in module cannot take
  // notes: no module object, its units unreadable, or none of them present.
  bool bIsCashInUnavailable();
  // [SupplyCounters] BNACassetteCounts: "%02d" of the cash-in units, then
  // "%05d" of the notes in each; empty without a cash-in module.
  void vSetBnaCassetteCounts();
  // Tells the control application a dispenser phase (message 3208).
  int iSendDeviceStatusToApp(int device, int phase, int result, const tDevReturn* ret, int* a, int* b, int* c);
  // ---- the hub's services that the other subsystems call ----------------------
  // The chip card's application selected, initialised and loaded: 0, else
  // the failing kernel call's result.
  int GetICCCardInfoForEMV();
  // A failed eject: capture in a close state (49), else report; 1.
  int iHandleCardEjectFailure(char reportToHost, tDevReturn* ret);
  // Device-status notice 3208 to the control application (phase 1 before a
  // capture, 0 after it with the result).
  int iSendDeviceStatusToApp(int phase, const tDevReturn* ret);
  static DWORD WINAPI CardJamPrintThread(LPVOID param);
  // With audio guidance: shows the off-line or out-of-service screen again
  // when the headset is plugged in or out; ends in service or maintenance.
  static DWORD WINAPI HeadsetWatchThread(LPVOID param);
  // Prints the journal lines the journal printer did not take.
  static DWORD WINAPI ResumeJournalThread(LPVOID param);
  void GetRollBackFuncTypeState();
  void vReadSectionToMap(std::map<std::string, std::string>& map, const char* path, const char* section);
  // Request 3149: the control application names a buffer the store lacks.
  int iRequestNewBuffer(void* record);
  // The 196-byte mode record with the control application (message 3169).
  int iExchangeModeRecord(unsigned char* record, unsigned char* answer);
  // The device event to every listener pipe of a device service.
  void vBroadcastDeviceEvent(int event, const void* data, int length, const std::vector<std::string>& listeners);
  // Configuration copies: return to the previous mode, cassette tamper.
  char m_cAutoRetPreMode = 1;
  int32_t m_iCassetteTamper = 0;

 private:
  const char* pszKeyFileKey();
  void vSessionOff();
  void vCardLight(bool on);
  void vEjectLine(const tDevReturn* ret);
  void vCardError(const tDevReturn* ret);
  int iCardTaken();
  char m_szKeyFileKey[40] = {};
 public:
  // Powers a chip in use off (the reader reset when that fails) and ends its EMV transaction.
  void vReleaseChip(tDevReturn* ret);
  // Called by printing.
  void vBroadcastDeviceEventNoData(int event, const std::vector<std::string>& listeners);
  // The control application reviews a record on its pipe; an answer of the
  // whole record replaces it (0), anything else leaves it (-1).
  int iReviewRecordWithApp(int msgId, void* record, int length, DWORD timeoutMs);

 public:
  // ---- screens: the control application's screen check and screen record --------
  // Message 3118 with the number; the number as the application left it in
  // Current_Screen_Number, suppress 1 when ZEP_Internal_Reserve1 begins with '1'.
  int iCheckScreenWithControlApp(int* number, int* suppress);
  // Message 3183 with the 4,520-byte record; an answer of code 4536 replaces it.
  int iExchangeScreenRecord(void* record, int length);
  // Placeholders of the local screen file of a host screen.
  int iReplaceScreenData(int number);
  // The language screen offset added to host screen numbers.
  void vSetLanguageBase(int base);
  int iGetLanguageBase() const { return m_iLanguageBase; }
  volatile int32_t m_iLanguageBase = 0;
  // The audio-guidance customer pressed the key that asks for the screens.
  volatile int32_t m_iAdaScreenRequested = 0;
  // Sends bytes as they stand to the control application, without an answer.
  int iSendControlAppBytes(const char* pipeName, const char* bytes, int length);
  // Serialises the messages to the control application.
  std::mutex m_mtxControlApp;

  // Called by the reply execution.
 public:
  int iReviewReplyWithApp(tTransReplyRecord* reply);
  // The reply in the control application's layout.
  static void ConvertReplyToAppRecord(const tTransReplyRecord* from, tAppTransReply* to);
  void SetNextState(const char* state);
  void SetFuncType(char id);
  int iNotifyAppKernelChar(char kernel);
  int iNotifyAppKernelResult(char kernel, int result);
};

std::string sIntToBinaryString(int value);
int bLookUpCashUnitByNumber(int number, tCashBox* out, const tCashBox* units, int count);

// Window title of the host link program.
#define HOST_LINK_WINDOW "Protocol Window"
// Terminal message codes.
enum {
  TERM_INSERVICE = 1,
  TERM_OFFLINE = 2,
  TERM_OUTOFSERVICE = 3,
  TERM_MAINTENANCE = 4,
  TERM_EXITMAINTENANCE = 5,
  TERM_DEVFAULT = 8,
  TERM_TRANSREQUEST = 9,
  TERM_CASSETTE_OPERATION = 14,
  TERM_CASSETTE_CLEAR = 16,
  TERM_CIMSTATUS_WINCOR = 18,
  TERM_SAFEDOORCHANGE = 29,
  TERM_DEVFAULT_EX = 35,
  TERM_SAFECAMERACHANGE = 41,
};
// Host message codes.
enum {
  CNTR_GOINSERVICE = 1,
  CNTR_GOOUTOFSERVICE = 2,
  CNTR_LINEUP = 3,
  CNTR_LINEDOWN = 4,
  CNTR_LOADKEY = 5,
  CNTR_TRANSREPLY = 6,
  CNTR_INTERTRANS = 7,
  CNTR_ENHANCETRANSREPLY = 11,
};

extern OGeneric g_oGeneric;

// Runs a transaction reply: the interpreter frees its previous lists, parses
// the reply record and executes its function commands; their result (9001:
// a further host message is expected).
int iExecuteTransReply(const void* reply);

// Pipe names of the maker's control application.
#define IPC_PIPE_NAME_KIB_APP_FOR_VARNEL "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL"
#define IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ"

// Hub notifications to the control application (mode numbers, 3148).
void vHubNotifyAppMode(int messageNumber);
// The screen controller's HTML-process-completed event (named
// "KIB_APP_HTML_PROCESS_COMPLETED"), created on first use.
HANDLE hHtmlProcessCompletedEvent();
// Waits for the HTML-process-completed event when the control application
// asked for it (buffer Wait_HTML_Flag 1), at most kHtmlWaitMs.
constexpr DWORD kHtmlWaitMs = 120000;
void vWaitHtmlProcessCompleted(const char* beginText, const char* endFormat);
