// The host-to-terminal converter: every host message goes through ProcMsg,
// which identifies it, accepts, holds or refuses it for the terminal mode,
// and hands it to the processor of its class.
#pragma once

#include <memory>
#include <string>

#include "HLXDefs.h"
#include "TermToCntr.h"

// 1 normally, 0 while the held messages are processed.
extern volatile int g_nRecvEnabled;

class CCntrToTerm {
 public:
  CCntrToTerm();
  virtual ~CCntrToTerm();
  CCntrToTerm(const CCntrToTerm&) = delete;
  CCntrToTerm& operator=(const CCntrToTerm&) = delete;

  class CTransReply {
   public:
    int UnpackTransReplyMsg(char* msg, tTransReplyRecord* record, int send);
    int CheckSelMacforTransReply(const char* msg);
    int GetLastSerialNumber(char* msg, int* serial, int checkMac = 1);
    int MacStepFailed() const { return m_bMacStepFailed; }

   private:
    int CheckFullMac(char* msg, const char* function, const char* noMacEvent);
    int UnpackPrintGroups(const char* field6, tTransReplyRecord* record, const char* msg);
    int UnpackEmvField(const char* field, int mode, tTransReplyRecord* record, const char* msg);
    void UnpackBField(const char* data, tTransReplyRecord* record);
    void UnpackCField(const char* data, tTransReplyRecord* record, const char* msg);
    void UnpackDField(const char* data, tTransReplyRecord* record);
    int UnpackPalmField(const char* field, tTransReplyRecord* record, const char* msg);
    int m_bHeaderAdded = 0;
    int m_bEmvFieldSeen = 0;
    int m_bMacStepFailed = 0;
    const char* m_pszEmvEvent = "";
  };

  class CTermCmd {
   public:
    int UnpackTermCmdMsg(char* msg, char* code, char* modifier, char* data, int checkMac = 1);
  };

  class CEMVCmd {
   public:
    // Appends count EMV tags of the hexadecimal text to out; the bytes read, or 0.
    static int ReadTagList(int count, const char* text, std::string& out);
    int UnpackEMVCurrency(char* msg);
    int UnpackEMVTransType(char* msg);
    int UnpackEMVLanguage(char* msg);
    int UnpackEMVTerminal(char* msg);
    // failedEntry names the entry being read (255 before the first).
    int UnpackEMVAIDs(char* msg, int* failedEntry);
    int UnpackEMVAIDsWincor(char* msg);

   private:
    int UnpackEMVMapping(char* msg, bool currency);
  };

  class CEJCmd {
   public:
    // The acknowledged position (0 when none); 0, -14 or -13.
    int ProcAckAndEnable(const char* msg, int* position);
    int ProcAckAndStop(const char* msg, int* position);
    int UnpackEJOptionsLoad(const char* msg);

   private:
    int ReadAck(const char* msg, int* position, const char* function);
  };

  class CCustomisation {
   public:
    CCustomisation();
    int UnpackStateLoad(char* msg);
    int UnpackFITLoad(char* msg);
    int UnpackScreenLoad(char* msg);
    // Writes the keyboard map entries of one screen; always 0.
    int SaveKeyboardData(const char* keyboardData, const char* screenName);
    int UnpackParamLoad(char* msg);
    int UnpackEnParamLoad(char* msg);
    int UnpackKeyLoad(char* msg);
    int UnpackExKeyLoad(char* msg);
    int UnpackMACFieldLoad(char* msg);
    // Slot 1-8 of the selection the last MAC field selection load left.
    static const char* MacSelectionSlot(int slot);
    int UnpackInterTransResp(char* msg);
    int UnpackCassetteMapLoad(char* msg);
    int UnpackConfigIDLoad(char* msg);
    int UnpackDateTimeLoad(char* msg);
    int UnpackXMLLoad(char* msg);
    // Closes a stateless parameter list left open.
    static void ResetParamList();
    tCntrKeyMsg m_keyMsg;

   private:
    int MacTrailerStep(char* msg, int selection, const char* function, bool infoEntries, const char* noMacText,
                       const char* noMacEvent);
  };

  int ProcMsg(char* msg, int fromHold);
  int GetCmdCode(char* msg);
  int CheckAccept(int code);
  // The command code, or a negative code after its entry and the reject.
  int IdentifyOrReject(char* msg, const char* function);

  void ProcTermCmd(char* msg, int fromHold);
  void ProcCustDataCmd(char* msg);
  void ProcTransReply(char* msg);
  void ProcEJCmd(char* msg);
  void ProcEncashment(char* msg);
  void ProcEMVCfgCmd(char* msg);

  int ProcRemoteKeyCmd(char code, char modifier, const char* data);
  int ProcRecyclerCmd(char code, char modifier, const char* data);
  int CashInNoteIDConfigure(const char* data);

  // The hold queue (one for the process).
  void TryHoldMsg(const char* msg);
  void ProcHoldMsg();
  void ClearHoldMsg();
  static int HoldQueueSize();

  // Stores kept across messages.
  static void SetLastSendReady(int n);
  static int SetLastTransactionSn(int n);
  static int ClearLastDispense();
  static void SetOption(int number, int value, const char* file);
  static void SetTimer(int number, int value, const char* file, int inSeconds);

  // The timers and options of the stateless parameter list, into [HLXENPARAM].
  static void ProcStatelessParam();

  static int GetPreModeColumn(int preMode);
  static int GetPreModeRejectCode(int msgId);

  int LastCmdCode() const { return m_nLastCmdCode; }

  CTransReply m_TransReply;
  CTermCmd m_TermCmd;
  CCustomisation m_Customisation;
  CEMVCmd m_EMVCmd;
  CEJCmd m_EJCmd;

 private:
  int m_nEJFlag = 0;
  CTermToCntr m_TermToCntr;
  int m_nLastCmdCode = -1;
  int m_nFromHold = 0;  // the message comes from the hold queue: its MAC was checked already
  // The transaction reply record, made once and kept for the next reply, so
  // that its pages are not handed back and faulted in again for each reply.
  std::unique_ptr<tTransReplyRecord> m_pReplyRecord;
};

// Set by the extended key load: the ready status is due after the key change.
extern int g_nSendReadyAfterExKey;

// Transaction state reset after a reply that cannot be used; returns 0.
int ResetReplyState(int lastSendReady, int transactionSerial);

// A copy of a host message for the logs: card data in chip data, palm data
// and the MAC trailer are masked.
std::string MaskHostMessage(const char* msg);
// Key data of a key load hidden, everything else as received.
std::string MaskKeyData(const char* msg);
// A received message as the communication log shows it: masked under
// [Options] LogMask, and never with key data.
std::string ComLogText(const char* msg);

// State and FIT files of the HLX configuration folder.
void StateFilePath(const char* number, char* out, int size);
void FitFilePath(const char* number, char* out, int size);
