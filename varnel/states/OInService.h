// The in-service state machine: the in-service mode procedure, the idle
// worker (card read and FIT match), the state dispatcher and the state
// procedures of the host's state table, with the marks and requests the
// other modes and the hub read and set.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <string>

#include "states/CParallelProcessEMV.h"
#include "states/CStateManager.h"

// The idle worker's result: 0 while the idle state runs on; 16 a session
// starts (27 from the multi-tasking idle state).
extern volatile int32_t g_iIdleResultCode;
// 1 while the idle worker runs.
extern volatile int32_t g_iZeroStateFlag;

struct tTransRequestRecord;
struct tTransStoreHeader;

// Set by the main window when the host link reports the line down.
extern volatile int32_t g_iLineDown;
// The card number of the current transaction, masked when the log mask is on.
extern char g_szCardNumber[40];
// 1 while the dial-up line is up; the in-service idle time-out ([dialup]
// idletimeout minutes) hangs up only then. The dial-up companion clears it.
extern volatile int32_t g_iDialUpConnected;
// Set by a cheque module check that found the module in error; the
// in-service device checks read and clear it.
extern volatile int32_t g_iDeviceCheckError;

class OInService {
 public:
  static constexpr int kStayInService = 10;
  static constexpr int kOpCodeLength = 8;
  static constexpr int kAmountDigits = 12;

  static OInService& GetInstance();
  virtual ~OInService() = default;

  // Mode 3: TERM_INSERVICE, the idle state and the sessions, until the host
  // or the operator ends service; the next mode (0 when Varnel ends).
  int iInServiceProc();
  // The device check of a device letter: 0 usable. 'D' reads the card
  // reader status, 'q' checks a configured cheque device; other letters
  // have no check.
  int iCheckDevice(char letter);
  // Checks each letter ("INSERVICE: CHECK DEVICE '%c'"); 0 when all pass
  // and no cheque module check reported an error meanwhile.
  int iCheckDevices(const char* letters);
  // The card just read carries a chip.
  bool bIsICCard(int flag) const;
  // Stores the exit request when in service or when forced.
  void vSetExitRequest(int value, int force);
  bool bIsExitRequested() const { return m_iExitRequest != 0; }
  // Line up (0) also clears the main window's line-down mark.
  void vSetHostLineDown(int down) {
    m_iHostLineDown = down;
    if (!down) g_iLineDown = 0;
  }
  bool bIsHostLineDown() const { return m_iHostLineDown != 0; }
  // No transaction-request state runs here: false.
  bool bExitTransRequestState() { return false; }
  // Sends command 2 with the value to every device service pipe.
  void vNotifyDeviceServices(int value);

  volatile int32_t m_iCardErrorMark = 0;
  volatile int32_t m_iAfterMaintenance = 0;
  // Set by the zero state when it passes a remote device command on.
  volatile int32_t m_iDeviceCommandHandOver = 0;

  // ---- states ----
  // The current state number (buffer Current_State); -999 the default close.
  int iGetCurrentState();
  // Current_State -> Previous_State, then the name of state n (-999: the
  // default close state) into Current_State.
  void vSetNextState(int n);
  // Runs the current state once; 10 to stay in service, else the mode.
  int iProcessState();
  // DDC only: true when the current state (state n first, when n is the
  // zero state) has a two-character type.
  bool bIsEnhancedState(int n);
  // True when code is in list already; else it is appended.
  static bool bAddReportedCode(std::list<int>* list, int* code);
  // The time-out dialogue of an entry state: 'A' the cardholder wants more
  // time; '%' sets the cancel next state, '?' and 'B' the time-out one.
  char iProcTimeOutState(tStateRecord record);
  // An amount entry's display: key (a digit) added to the digits in/out
  // (at most maximum, and no more than the template's digit places '*' and
  // '0'-'9'), laid into the template from the right; count -1 or key ' '
  // empties the digits. Both outputs hold 256 bytes. 0 when the key was
  // taken (or the display emptied), 1 when refused.
  static int iFormatEntryDisplay(int count, const char* tmpl, char key, char* display, char* digits, int maximum);
  // The amount value's digits (leading zeros and other characters dropped)
  // laid into the template; amount gets the digits. 1, with both outputs
  // empty, when they do not fit the template or twelve digits.
  static int iFormatWithTemplate(const char* tmpl, const char* value, char* display, char* amount);
  // Outside an audio-guidance transaction the key stays; 0.
  char cProcessADAKey(char* key, int screen);
  void vSetCustomerSessionFlag(int on) { m_iCustomerSession = on; }
  bool bIsCustomerSession() const { return m_iCustomerSession != 0; }
  // Shows a state's screen through the screen controller.
  int iShowStateScreen(int screen);
  // The 256-byte PIN block text of the last PIN entry (hex, never the PIN).
  const char* pszGetPinBlock() const { return m_szPinBlock; }
  // Customer data of the PIN block: the card's account number digits.
  void vGetPinCustomerData(char* out);

  // The idle worker: idle screen, card intake, read, FIT match; sets the
  // next state and the idle result code, then ends.
  static DWORD WINAPI ZeroStateThread(LPVOID param);
  // One run of the idle state on this thread (the worker's body); the idle
  // result code, 0 when it was stopped.
  int iRunZeroState();
  // Starts the idle worker from the current state; false when it could not.
  bool bStartZeroState();
  // Asks a running idle worker to end and waits for it.
  void vStopZeroState();
  // Waits up to ms for the idle worker to end by itself; true when it did.
  bool bWaitZeroStateDone(DWORD ms) { return WaitForSingleObject(m_hZeroDone, ms) == WAIT_OBJECT_0; }

  // State procedures, numbered by their letter ('A' 01 ... 'Z' 26).
  void vProcStateType02();  // B PIN entry
  void vProcStateType04();  // D preset operation code
  void vProcStateType05();  // E four FDK selection
  void vProcStateType06();  // F amount entry
  void vProcStateType08();  // H information entry
  void vProcStateType11();  // K FIT switch
  void vProcStateType23();  // W FDK switch
  void vProcStateType24();  // X FDK information entry
  void vProcStateType25();  // Y eight FDK selection
  // The procedures of state types whose subsystems are not here yet.
  void vProcStateType03();
  void vProcStateType42();
  void vProcStateType66();
  void vProcStateType67();
  void vProcStateType70();
  void vProcStateType71();
  void vProcStateType30_Wincore();
  // The EMV steps of the DDC smart card state (operations 70-78, 10, 11).
  static bool bIsEMVDDCOperation(int operation) { return operation >= 70 && operation <= 78; }
  int iProcEMVDDCOperation(int operation);
  int iSCEmvProcess();
  int iSCEmvComplete();
  void vTraceICCData();

  int32_t m_iZeroStateNumber = 0;
  volatile int32_t m_iCardLightReset = 0;
  volatile int32_t m_iChipPanJournal = 0;
  volatile int32_t m_iEntryStateFlag = 0;
  char m_cLastFdk = 0;

 private:
  OInService();
  // Waits for one of keys with the keyboard timer; runs the time-out
  // dialogue: 'A' waits again, else '?' (the dialogue set the next state).
  char cEntryKey(const tStateRecord& r, const char* keys);
  int iKeyboardTimer();
  // Shows the state's screen and waits for Cancel or one of fdks; the FDK
  // (kept as the last one), or 0 when Cancel or the time-out set the next
  // state.
  char cSelectFdk(const tStateRecord& r, const std::string& fdks);
  // Digits up to maxDigits (Clear empties them) until an active FDK of
  // fields 3-6; the FDK, or 0 when Cancel or the time-out set the next state.
  char cReadDigits(const tStateRecord& r, int maxDigits, bool amount, bool echo, std::string* data);
  static std::string sActiveFdks(const tStateRecord& r, int first);
  static std::string sMaskFdks(int mask);
  // Runs a session from the current state until the close state ends it;
  // 10, or the mode to change to.
  int iRunSession();
  // The idle worker of a "CR" or "@X" idle state: polls their start.
  int iRunEnhancedIdle();
  // The session of a contactless card the idle state took (its next state is set).
  int iStartContactlessSession();
  // A mode change requested between states (exit request, the host's mode
  // message, the operator); the next mode or 0.
  int iModeChangeBetweenStates();
  int iFindZeroStateNumber();
  void vWriteOpCode(int position, char letter);
  // The PIN entry on a plain PIN pad (its crypt state) and its PIN block.
  void vKeyboardPinEntry(const tStateRecord& r, int minLength, int maxLength);
  // The PIN block into the PIN buffers; on to the remote PIN next state.
  void vPinBlockReady(const tStateRecord& r, const char* block);
  void vLeaveService();

  volatile int32_t m_iExitRequest = 0;
  volatile int32_t m_iHostLineDown = 0;
  volatile int32_t m_iCustomerSession = 0;
  bool m_bSessionEnd = false;
  HANDLE m_hZeroStop;
  HANDLE m_hZeroDone;
  HANDLE m_hZeroThread = nullptr;

 public:
  // Called by printing.
  // Set by the in-service receipt-printer check when it re-initialises the
  // printer; a reported receipt printer event clears it.
  volatile int32_t m_iReceiptReinitMark = 0;
  // Set by the close state while it prints the joined deferred receipt pictures.
  volatile int32_t m_iCombinedReceiptPrint = 0;
  // The journal printer is at fault; a reported event of a device in order clears it.
  volatile int32_t m_iJournalFault = 0;

  // Called by the hub. The cash operation request: identifiers, operation
  // code (cassette and operation), amount and the last status; 1 when a
  // value does not fit its field.
  int iCreateCashOperationTransMsg(char* record, int cassette, int operation, int amount);
  // The supervisor transaction request from the supervisor tables; 1 when
  // the operation's table entry or its screen is missing.
  int iCreateSupervisorTransMsg(char* record, int cassette, int operation, int amount);
  void vSendReadyToHost();
  // TERM_OUTOFSERVICE without data to the host link program.
  void vSendOutOfServiceToHost();
  // Sends the DDC request record (reduced or full); the send's result, the
  // request's co-ordination number into mcn.
  int iSendTransRequestDDC(char* mcn);
  // Selects the cardless start state of a start key; false when refused.
  bool bSelectNoCardState(char key);
  // The self test of the devices (host command 53).
  void vDoSelfTest();
  // The camera check, then the rear screen's row of a device letter ('D'
  // card reader, 'E' dispenser, 'F' depository, 'G' receipt printer, 'H'
  // journal printer, 'L' PIN pad) from its status; other letters have none.
  void vRefreshDeviceRow(char letter);
  // With the camera fitted and host option 32 at 2 or 3: a change of the
  // camera fault mark goes to Device.ini [CAMERA] and to the host link
  // program; 1 when it reported one, else 0.
  int iUpdateCameraStatus();
  volatile int32_t m_iCameraFaultReported = 0;

  // Transaction request and close.
  // State 'I': builds and sends the request, waits for the host's reply
  // and runs it; 10 while the terminal stays in service.
  int vProcStateType09();
  // State 'J': prints what is left, returns or captures the card, shows
  // the close screen, clears the session and goes back to the idle state.
  int vProcStateType10();
  // The same procedures over a given state record.
  int iRunTransRequestState(const tStateRecord& state);
  int iRunCloseState(const tStateRecord& state);
  // DDC: a card the customer did not take after its return: the reader's
  // fitness "4081", then the card is captured; the capture's result.
  int iCaptureCardNotTaken();
  // Fills the request record from the buffers and the 'I' state's flags; 0.
  int iCreateTransactionRequestMsg(tTransRequestRecord* record);
  int iCreateTransactionRequestMsg(tTransRequestRecord* record, const tStateRecord& state);
  void vGetTransReqStateParams(int* screen, int* timeoutNext, int* failNext, int* timer, int* extension,
                               int* emvData, int* onlineRegardless);
  void vGetTransReqStateParams(const tStateRecord& state, int* screen, int* timeoutNext, int* failNext, int* timer,
                               int* extension, int* emvData, int* onlineRegardless);
  // Runs the request of the current 'I' state and waits for the answer,
  // which is parsed but left for the EMV completion to run; 0 answered,
  // 1443 when the state is not one or no answer came.
  int iEmvOnlineRequest(int* answerCode);
  // Builds and sends the request of state (buffer B's field from bufferB
  // when given); its co-ordination number into mcn; 0 sent.
  int iSendTransRequest(const tStateRecord& state, const char* bufferB, char* mcn);
  // The host's interactive transaction response (8,141 bytes): its screen
  // written and shown, its keys and timer kept for the answer; 0, or 1
  // when the record is unusable.
  int iParseInteractionMsg(const unsigned char* msg);
  // Waits (the response's timer) for one of its keys and sends the key in
  // buffer B of a new request of state; its co-ordination number into
  // mcn; 0 sent, 1 no key came or the send failed.
  int iReplyInteractionMsg(const tStateRecord& state, char* mcn);
  // Sends the request and waits up to timeoutMs for the reply: 6 reply run
  // (or only parsed when runReply is false), 11 enhanced reply, 0 time-out
  // or the wait ended by a mode message.
  int iSendRequestAndWaitReply(const tStateRecord& state, uint32_t timeoutMs, bool runReply = true);
  tStateRecord tGetCurrentStateRecord();
  // The transaction store's header of the current transaction; 1 without one, else 0.
  int iFillTransDetail(tTransStoreHeader* header);
  // The kind number the transaction store records (set by the deposit modules).
  int32_t m_iTransKind = 0;

  // The HLX EMV state procedures of the types '+', ';' and '/': in the
  // foreground (1) they set the next state; in the background (0) they
  // leave it and give the state they would go to in next.
  void vProcStateEMV_HLX_BeginIccInit(int state, int foreground, int* next);
  void vProcStateEMV_HLX_ReIccInit(int state, int foreground, int* next);
  void vProcStateEMV_HLX_CompleteAppInit(int state, int foreground, int* next);
  // The chip's start in the background and its joins.
  CParallelProcessEMV m_oParallelEMV{this};
  // Set by the begin-application-initialisation states; the idle state clears it.
  char m_bAppInitBegun = 0;
  // Set by the EMV completion once it went online; a new card transaction clears it.
  int32_t m_iOnlineDone = 0;

  // Request builder state, cleared by the transaction clean-up.
  char m_szPinBlock[256] = {};
  char m_szPinBlock2[256] = {};
  char m_szBufferU[256] = {};
  char m_szBufferV[256] = {};
  unsigned char m_acChipData[2560] = {};
  int32_t m_iChipDataLen = 0;
  int32_t m_bFirstPassAppSelect = 1;
  int32_t m_bFirstPassAppStart = 1;
  char m_acDDCInterData[2048] = {};
  // Copy of the PIN buffer kept for the reply; cleared when a reply has no next state.
  char m_szPinBufferCopy[256] = {};
  int32_t m_iForcedClose = 0;
  int32_t m_iCdmResetCount = 0;
  int32_t m_iCardb4CashResult = 0;
  // Serial of the request the running reply wait belongs to; a reply is run once.
  int32_t m_iRequestSerial = 0;
  int32_t m_iReplySerialRun = -1;
  int32_t m_iLanguageScreenOffset = 0;
  // The keys and the wait of the last interactive transaction response.
  char m_szInteractionKeys[33] = {};
  int32_t m_iInteractionSeconds = 0;
};
// Set when the SIU comes online again; the zero state sets the card light.
extern volatile int32_t g_iZeroStateLightRefresh;
