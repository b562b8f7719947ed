// The terminal-to-host sender: builds the host messages HLX answers with and
// sends every one through iSendData.
#pragma once

#include <string>

// State of the last transaction request and reply, shared by both halves.
extern int g_bChipDataSent;         // the last request carried chip data
extern int g_bReplyChipDataRecv;    // the reply carried chip data
extern int g_bReplyArcRecv;         // the reply's chip data carried an ARC
extern int g_bChipDataNotRequired;  // the request expects no chip data back
extern char g_cLastTopOfReceipt;
extern char g_cLastMCN;
extern char g_szLastAmount[13];     // the amount of the last transaction request

// An outgoing host message as the logs show it: card, PIN, biometric data and the MAC hidden.
std::string MaskTermMessage(const char* msg);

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
  // Encryptor data ("23") for a status other than '0'; '0' rejects with -60.
  void SendEEKCLoaded(const char* statusText);
  // The encashment data message ("51"); nothing for a buffer below 32 bytes.
  static void CreateMsg_Encashment(char* buf, int size);
  void SendSupervisorModeChange(int entered);
  void SendTerminalState(char statusId, char modifier);
  void SendRecyclerTermState();
  void SendNotesId(const char* text);
  void SendEncashment();
  void SendDataLoadStatus(int code);
  int IsEncryptorReady();

  // The LUNO field (with the machine number when [atm] securitydata is set).
  static std::string LunoField();
  static int GetRejectQualifier(int code, char* qualifier, int* value);

 private:
  // Sends and logs: logCopy (when [Options] LogMask) unless the review rewrote the message.
  void SendAndLog(char* buf, int size, const char* logCopy = nullptr);
  void SendReadyMsg(const std::string& msg, const std::string& log, int bufSize);
  std::string m_str;
};
