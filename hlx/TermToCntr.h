// The terminal-to-host sender: builds the host messages HLX answers with and
// sends every one through iSendData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// State of the last transaction request and reply, shared by both halves.
extern int g_bChipDataSent;         // the last request carried chip data
extern int g_bReplyChipDataRecv;    // the reply carried chip data
extern int g_bReplyArcRecv;         // the reply's chip data carried an ARC
extern int g_bChipDataNotRequired;  // the request expects no chip data back
extern char g_cLastTopOfReceipt;
extern char g_cLastMCN;
extern char g_szLastAmount[13];     // the amount of the last transaction request

// The solicited header ("22"); with the selective MAC its fields go into macData.
std::string SolicitedHeader(char descriptor, std::string* macData = nullptr);
// The unsolicited header ("12").
std::string UnsolicitedHeader();
// Appends the MAC field of a solicited message: 1 appended, 0 not.
int InsertSolicitedMac(std::string& msg, const std::string& macData, int bufSize);

// A device's status as Varnel keeps it in device.ini.
struct tDevStatusRecord {
  uint32_t present;
  char deviceid[16];
  char transstatus[256];
  char errseverity[64];
  char diagstatus[256];
  char supplystatus[64];
  char extra[256];
};
void InitDevStatus(tDevStatusRecord* rec);

// The device table: product, sysdisk, cardreader ... Fingerprint.
constexpr int kDeviceTableSize = 26;

// [SUPPLYCOUNTERS] of device.ini as the terminal state pieces read them.
struct tSupplyCounters {
  char tsn[64];
  char totalTransactionCount[64];
  char notesRemained[64];
  char notesRejected[64];
  char totalNotesDispensed[64];
  char lastNotesDispensed[64];
  char notesDeposited[64];
  char cardsCaptured[64];
  char envelopesDeposited[64];
  char bnaCounters[64];
  char coinsRemained[64];
  char coinsRejected[64];
  char totalCoinsDispensed[64];
  char lastCoinsDispensed[64];
  char totalCoinsDeposited[64];
  char bnaCassetteCounts[512];
};
static_assert(sizeof(tSupplyCounters) == 1472);

struct tDepositCounters {
  char cashInTrans[10];
  char retractNotes[10];
  char notesToCashboxes[256];
  char retractCoins[20];
  char coinsToCashboxes[64];
  char notesToDrums[64];
  char l4Inserted[10];
  char l3Inserted[10];
  char l2Inserted[10];
  char notesCashIn[50];
};
static_assert(sizeof(tDepositCounters) == 504);

// An outgoing host message as the logs show it: card, PIN, biometric data and the MAC hidden.
std::string MaskTermMessage(const char* msg);
// A message refused before it was sent, as the error record shows it.
std::string MaskRefusedMessage(const char* msg);

class CTermToCntr {
 public:
  virtual ~CTermToCntr() = default;

  // 1 refused (first character not a digit), 0 discarded or suppressed, else the network's result.
  int iSendData(int r1, int r2, int r3, char* msg, int len, int timeoutMs, int bufSize);

  // The transaction request (class "11") of a 14,935-byte request record.
  // mask 1 builds the copy for the logs. 1 built, 0 a needed MAC was not given.
  class CTransReq {
   public:
    static int CreateTransReqMsg(const unsigned char* record, char* out, int size, int mask);
    // The cassette operation request: the reduced request of a supervisor cash operation.
    struct CassetteOperation {};
    static int CreateTransReqMsg(CassetteOperation, const unsigned char* record, char* out, int size, int mask);
  };
  void SendOperationRequest(const void* record, int length);
  // Builds, sends and logs the request; the network's result. A shorter record is zero-filled.
  int SendTransactionRequest(const void* record, int length);

  // Ready messages with the chip completion data Varnel left in ZEPConfig.ini.
  void SendReady(int variant);
  void SendReadyWincor(const char* extra);
  void SendReadyRecycle(const char* extra);
  // The completion data and its masked copy; empties LASTCOMPLETIONDATA. Always 1.
  static int GetCompletionData(std::string& data, std::string& masked);
  void SendReadyOnly(int variant);
  // Rejects the last host command: a specific reject for -10, or for a
  // specific rejection code when [HLXENPARAM] o12 is set; else a plain reject.
  void SendReject(int code, const char* extra = nullptr) { SendSolicitedStatus(code, extra); }
  void SendSolicitedStatus(int code, const char* text);
  void SendPowerUp();
  void SendExecuteResult(char unused, char result, const char* text);
  void SendWincorCashInStatus(const char* text);
  void SendSafeCameraChange(const char* text);
  // Terminal state reports Varnel starts: notes definition, recycler status and supply counters.
  void SendNotesDefinition(const char* text);
  void SendRecyclerStatus(const char* text);
  void SendRecyclerSupplyCounter(const void* record, int length);
  // Encryptor data ("23") for a status other than '0'; '0' rejects with -60.
  void SendEEKCLoaded(const char* statusText);
  // The encashment data message ("51"); nothing for a buffer below 32 bytes.
  static void CreateMsg_Encashment(char* buf, int size);
  void SendSupervisorModeChange(int entered);
  void SendTerminalState(char statusId, char modifier);
  // The deposit counters message ('F' 'r' '4').
  void SendRecyclerTermState();
  void SendDepositCounters();
  static void ReadDepositCounters();
  static std::string DepositCountersMessage();

  // The device table and the supply counters of device.ini, re-read before each terminal state message.
  static void LoadDeviceTable();
  static const tDevStatusRecord& TableRecord(const char* name);
  static const tSupplyCounters& SupplyCounters();
  // The terminal state message: 1 built, 0 the whole-message MAC was not given.
  static int CreateMsg_TermStat(char statusId, char modifier, std::string& msg, size_t size, bool withMac = true);
  static std::string TermStatePiece(char statusId, char modifier, size_t room);
  static std::string ConfigInfo(int layout);
  static std::string ReleaseInfo();
  static int GetProductVersion(char* out, int size);
  static void FormatReleaseText(std::string& text);
  static std::string SupplyCountersPiece();
  static std::string EnhancedSupplyCountersPiece();
  static std::string HardwareFitness();
  static std::string HardwareConfig();
  static std::string SuppliesStatus();
  static std::string NoteDefinitions(size_t room);
  static std::string DateTimePiece();
  void SendNotesId(const char* text);
  void SendEncashment();
  // The next journal block (and the acknowledgement wait); without arguments only the wait.
  void SendEJData(int useGiven, int givenSize);
  void SendEJData();
  void SendDataLoadStatus(int code);
  // 1 unless the encryptor's severity begins with 4 or its transaction status with 3.
  static int IsEncryptorReady(char* severity = nullptr);
  // One device's record by its letter: 0 for a letter without a section (record unchanged).
  static int ReadDeviceStatus(char letter, tDevStatusRecord* rec);
  // [MLPDEPOSIT] devicedescriptor, at most 3 characters (default "w").
  static int GetCashInIdentifier(char out[4]);
  // The device status messages: 1 built, 0 no record for the identifier.
  static int CreateSolicitedDevFault(char id, std::string& msg, std::string& masked);
  static int CreateUnsolicitedDevFault(char id, std::string& msg);
  static int CreateUnsolicitedDevStatus(char id, std::string& msg);
  void SendDevFault(char letter, char mode);
  void SendWincorCIMStatus();
  // The sensor detail text of device.ini, and the safe door message that carries it for status '6'.
  static std::string SensorDetails();
  // The sensor status piece ("KA"), with the details when [HLXENPARAM] o24 is 2 and they fit the room.
  static std::string SensorStatus(size_t room);
  void SendSafeDoorChange(const char* statusText);

  // The LUNO field (with the machine number when [atm] securitydata is set).
  static std::string LunoField();
  static int GetRejectQualifier(int code, char* qualifier, int* value);

 private:
  // Sends and logs: logCopy (when [Options] LogMask) unless the review rewrote the message.
  void SendAndLog(char* buf, int size, const char* logCopy = nullptr);
  void SendStateReport(char kind, const char* text);
  void SendText(const std::string& msg);
  void SendReadyMsg(const std::string& msg, const std::string& log, int bufSize);
  void SendReadyWithExtra(const char* extra, bool wincor);
  std::string m_str;
};
