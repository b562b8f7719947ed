// The hub object: every Varnel subsystem reaches the host link program, the
// control application and the shared device services through it.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include <functional>
#include <list>
#include <utility>
#include <vector>

#include "XThread.h"
#include "cash/CashUnits.h"
#include "generic/IAppPipeClient.h"

struct tJournalRecord;
struct tTransReplyRecord;
struct tDevReturn;


// Transaction request record sent to the host link program (codes 9, 14, 16).
constexpr int kTransRequestSize = 14935;

// What the hub needs of subsystems that are built elsewhere (the state
// machine, the reply execution, EMV, the card reader, the cash operation
// builders, the sensors). Start-up or a test plugs them in; an empty one
// gives the neutral answer noted at each.
struct tHubServices {
  std::function<int()> getCurrentState;          // state number; 0
  std::function<int()> processState;             // runs the current state once
  std::function<int()> getICCCardInfoForEMV;     // 0 success; -1
  // Frees, parses and executes a transaction reply; the execution result
  // (9001: next message expected); 0.
  std::function<int(const void* reply, int length)> executeTransReply;
  std::function<int()> executeEnhancedReply;     // 9001 keeps waiting; 0
  std::function<int()> ejectCard;                // card return for the session end; 0
  std::function<void(char disposition)> setCardRetainFlag;
  std::function<void(int on)> setCustomerSessionFlag;
  // Cash operation request builders (record, cassette, operation, amount):
  // the supervisor builder's 1 means its configuration is missing.
  std::function<int(char* record, int cassette, int operation, int amount)> createCashOperationTransMsg;
  std::function<int(char* record, int cassette, int operation, int amount)> createSupervisorTransMsg;
  std::function<std::string()> buildTiSensors;   // 19 characters '0'/'1'
  std::function<void(const char* sensors)> writeTiSensors;
  std::function<void()> enableMaintKeys;
  std::function<int()> bExitTransRequestState;   // 0
  std::function<void(int down)> setHostLineDown;
  std::function<void(int exit, int second)> setExitRequest;
  std::function<int()> dispenserAnswerFlag;      // the dispenser manager's answer flag; 0
  std::function<void()> clearDispenserAnswerFlag;
  // Audio guidance on and the current transaction an audio-guidance one.
  std::function<bool()> isADATransaction;
  // Status refreshes of the all-devices update that other subsystems own.
  std::function<void()> refreshRFReader;                   // RF card reader
  std::function<void(char status)> refreshNightSafe;       // '0'
  std::function<void()> refreshCashInDevice;               // cash-in driver
  std::function<void(char status)> palmVeinStatus;         // '8'
  std::function<void(char status, int size)> setChequeStatus;  // 'U', 32
  std::function<void(char status)> statementPrinterStatus;  // '0'
  std::function<void(char status)> rfReaderStatus;         // 'y'
  std::function<void()> setCashInStatus;
  std::function<void()> setCashInSupplyCounters;
  std::function<int(int type)> getCounter;                 // 1 retained cards, 3 deposits
};

// The 224,505-byte deposit information record sent to the control application.
struct tDepositInfoRecord {
  static constexpr int kSize = 224505;
  static constexpr int kFunctionOffset = 0;     // function group text (128)
  static constexpr int kCardNumberOffset = 2496;  // card number text (32)
  char acData[kSize];
};
static_assert(sizeof(tDepositInfoRecord) == 224505);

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
// What the card return and capture need of the state machine, the lights,
// EMV, the camera and the control application; an empty one does nothing.
struct tCardServices {
  std::function<char(int* retainedScreen)> currentStateType;  // type of the current state; 0
  std::function<void(int mode)> setCardLight;                 // light 1: flash mode, 0 off (unit configured)
  std::function<void(int on)> setCardLightResetMarker;
  std::function<bool()> chipActive;                           // EMV card or chip flag set
  std::function<void()> clearChip;
  std::function<void()> reinitReader;
  std::function<void(const char* text, int txnId)> cameraText;
  std::function<void(int point)> picturePoint;
  std::function<bool()> cameraFlag;
  std::function<void(char reportToHost, tDevReturn* ret)> handleEjectFailure;
  std::function<void(int phase, const tDevReturn* ret)> sendDeviceStatusToApp;
  std::function<void(int screen)> showScreen;
  std::function<void()> cardJamPrint;
  std::function<void()> startTakeCardBeep;  // empty: the beep worker of the sound services
  // The EMV process object reads the chip's card data and FIT entry; 0 success.
  std::function<int(int parameter)> readChipCardInfo;
  std::function<bool()> takeChipPanJournalFlag;  // the state machine's flag, cleared when set
  std::function<void()> resumeJournalThread;     // the journal resume worker's body
};
// What the key services need of the rear screen and the supervisor.
struct tKeyServices {
  std::function<int()> rearKeyMode;             // rear screen key mode; 0
  std::function<void(int mode)> enableMaintKeys;  // supervisor keys again
  // One PIN-pad key ('?' none) from the EPP key object or the key reader, as
  // the PIN pad kind asks; the door-open key set enabled (1 when it was done now).
  std::function<char()> readKey;
  std::function<int()> prepareDoorOpenKeys;
  // Cardless start keys: enable them (with the extra key codes), stop the key
  // input (EPP status 4), and let the state machine select the start state.
  std::function<void(const char* extraKeys)> enableNoCardKeys;
  std::function<void()> stopKeyInput;
  std::function<bool(char key)> selectNoCardState;
};
// Adds the per-type counts of cash-unit records (or, without them, of the
// note-mix allotment table in mode 1 or 2) to a SupplyCounters entry; 1.
int iUpdateSupplyCounterEntry(const tCashBox* records, int count, const char* key, const void* allotTable, int mode);
// What the transaction records need of the EMV handler and kernel.
struct tEmvRecordServices {
  std::function<std::string()> completionData;  // the EMV handler's completion data text
  std::function<std::string()> scriptResults;   // the kernel's issuer-script results
  std::function<int()> emvMode;                 // the EMV handler's mode
};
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
// What the SIU event handling needs of the DVR, the SIU library, the
// power-up initialisation, the zero state and the control application.
struct tSiuServices {
  std::function<void(int action)> dvrAction;       // when the DVR is configured
  std::function<void(int state)> setAuxiliary3;    // SIU auxiliary 3 (30,000 ms)
  std::function<void()> initSiu;                   // the SIU initialisation of power-up
  std::function<void()> setLightRefresh;           // the zero state's light-refresh flag
  std::function<int()> readAuxiliary1;             // SIU auxiliary 1 state bits
  std::function<void(const void* record, int length)> broadcast;  // device-event listeners
  // Reads SIU doors 0, 1, 5, sensor 0 and door 2 into the states (once).
  std::function<void(tSiuStates& states)> readDoorsAndSwitch;
  // The control application's mode-record event: true when it was set (then reset).
  std::function<bool()> takeModeRecordEvent;
};
// What the alarm and power reports need of the card reader and the system.
struct tAlarmServices {
  std::function<int()> antiSkimmingAlarm;  // the card reader adapter's alarm flag; 0
  std::function<bool()> acLineOnline;      // the system power status; empty: online
  // Sets positions 6 and 8-12 of an alarm-sensor text (cash-in module, reject
  // box, note units) from the cash devices.
  std::function<void(char* text)> fillCashSensors;
  // Tamper sensors: positions 6 and 8-17 from the cash and coin devices, and
  // the identifier strings of option o24 2 from the 19-character string.
  std::function<void(char* sensors)> fillTamperSensors;
  std::function<void(const char* sensors)> writeTiIdentifiers;
};
// What the supply entries need of the cash-unit model.
struct tSupplyServices {
  // All cash units with their types (at most max records); -1 when unreadable.
  std::function<int(tCashBox* out, int max)> readCashUnits;
  // The cash-in module's units and its retract unit (hasRetract false when none).
  std::function<int(tCashBox* out, int max, tCashBox* retract, bool* hasRetract)> readCashInUnits;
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
  tHubServices m_services;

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
  int vSetSupplyCountersInfoEx();
  // Counter of a type (1 retained cards, 3 deposits).
  int iGetCounter(int type);
  bool bIsADATransaction() { return m_services.isADATransaction && m_services.isADATransaction(); }
  int sFormatCode4(char severity, int code, char* out);
  int iMapErrorToMStatus(int code, char* out);
  // The diagnostic text of an error class: numeric form, else the default
  // with the M-status map applied.
  void vDiagStatus(int errorClass, const char* defaultText, char* out, int outSize);

  // Control application pipes.
  void vSetAppPipeClient(IAppPipeClient* client);
  int iJournalRoundTrip(tJournalRecord& record);
  int iSendCommonIPCBuffer(const char* pipeName, int msgId, const void* data, int length);
  int iSendCommonIPCString(const char* pipeName, int msgId, const char* text);
  int iSendCashInfoToApp(const tDepositInfoRecord& record);
  void vFillCashInfoHeader(tDepositInfoRecord& record, const tDepositHeaderSource& header);
  int iRecordRetractForCheckout();

  // Journal writers.
  void vJournalMsg(int category, const char* fmt, ...);
  void vJournalMsgRaw(int category, const char* fmt, ...);
  void vJournalError(int category, const char* fmt, ...);
  void vJournalWarning(int category, const char* fmt, ...);
  int vAddJournalRecord(const char* text);

  tDepositInfoRecord m_tDepositInfo;
  tDepositHeaderSource m_tDepositHeader;
  // Configuration: write the journal also to the EJDATA / EJFILE journals.
  int m_iLogEJData;
  int m_iLogEJFile;
  // Device list: a journal printer is configured.
  int m_iJournalPrinterConfigured;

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
  void vStartDvrProgram(const char* command);
  static DWORD WINAPI DvrProgramThread(LPVOID param);
  int RemoveOverDueLog(const char* folder, uint32_t days);
  int iWriteWholeFile(const char* path, const void* data, int32_t length);
  static void iGetKeyOfPair(const char* text, char* destination);
  int iSendKeyToScreenWindow(const char* target, BYTE key, BYTE scan, DWORD flags, DWORD extra);
  void iSendSimulatedKey(const char* target, int index);
  int vSetPendingModeRequest(int type);
  void vApplyPendingModeRequests();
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
  // The state machine's ready status, and the DVR program's body (the thread's text).
  std::function<void()> m_sendReadyStatus;
  std::function<void(const char* command)> m_runDvrProgram;
  // Operator texts: the text terminal (rear-screen mode 1) or the rear screen
  // in maintenance. The terminal's calls fill the result record as the
  // device does; empty ones show nothing.
  void vShowDiagnosticMessage(const char* text);
  std::function<int(tDevReturn* result)> m_clearTextTerminal;
  std::function<int(const char* text, int x, int y, tDevReturn* result)> m_showOnTextTerminal;
  std::function<void()> m_clearRearScreen;
  std::function<int(int x, int y, const char* text)> m_showOnRearScreen;

  // ---- outside windows: check-out form and countdown clock --------------------
  void vPrintCheckOutFile();
  void vHideCheckOutForm();
  int iSendClockMsg(int code, int value);
  // The receipt printer's text print and cut; empty ones do nothing.
  std::function<int(const char* text, tDevReturn* result)> m_printReceiptText;
  std::function<int(tDevReturn* result)> m_cutReceipt;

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
  tCardServices m_cardServices;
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
  std::function<void(int prompt)> m_playVoice;  // voice prompts (take card 4, no FIT 11)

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
  tEmvRecordServices m_emvServices;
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
  tSiuServices m_siuServices;
  std::mutex m_mtxSiu;
  bool m_bUpsRead = false;
  int vWriteTiSensors(const char* text, int build);
  int bCheckPowerFail();
  int bCheckPowerBack();
  int iSendMaintenanceChange(int code);
  tSiuStates m_tSiu;
  tAlarmServices m_alarmServices;
  int iGetReceiptState();
  void vSetReceiptState(int value);
  char m_szLastDispense[64] = {};
  char m_szLastCoinDispense[64] = {};
  int32_t m_iLastTransSerialNo = 0;
  int32_t m_iTxnId = 0;
  int32_t m_iTotalTransCount = 0;
  // Stored date and number of the day's transactions (picture points); empty
  // functions keep them in the hub.
  std::function<void(char* date, int* number)> m_readTxnStore;
  std::function<void(const char* date, int number)> m_writeTxnStore;
  char m_szTxnDate[9] = {};

  int bNoAvailableCassette();
  void vSetEncashment();
  void vSetCashInSupplyCounters();
  tSupplyServices m_supplyServices;
  static void vSetTypeCount(char type, const char* typeLetters, int count, char* countText, char* flagText);
  int bCheckDoorOpenKeySequence();
  int bCheckNoCardKey(int* keyInputEnabled, int* noCardStarted);
  tKeySequence m_tNoCardSequence;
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
  tKeyServices m_keyServices;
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

 private:
  const char* pszKeyFileKey();
  void vSessionOff();
  void vCardLight(bool on);
  void vEjectLine(const tDevReturn* ret);
  void vReleaseChip(tDevReturn* ret);
  void vCardError(const tDevReturn* ret);
  int iCardTaken();
  char m_szKeyFileKey[40] = {};

  // Called by the reply execution.
 public:
  int iReviewReplyWithApp(tTransReplyRecord* reply);
  void SetNextState(const char* state);
  void SetFuncType(char id);
  int iNotifyAppKernelChar(char kernel);
  int iNotifyAppKernelResult(char kernel, int result);
  int iCheckDispenserBins();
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
