// The execution of the host's transaction reply: the reply intake, the
// function-command interpreter and its kernel functions (dispense,
// present, print, card, deposit, coin).
#pragma once

#include <windows.h>

#include <cstdint>
#include <new>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "trans/TransRecords.h"

enum { NEXT_MSG = 9001, NEXT_CMD = 9002 };

// One function command of the reply.
struct tFUNCCMD {
  char cFuncType;
  int32_t iScreen;  // -1 when the command carries none
  int32_t iAux;
  tFUNCCMD* pNext;
};

// One printed line.
struct tPrintLine {
  int32_t iPicture;
  std::string sText;
  int32_t iCodePage, iHeight, iWidth, iWeight, iDistance, iIsUtf8, iCharSet;
  std::string sFace;
  int32_t iWordSpace;
  int32_t iLineSpace;
  int32_t iAttribute;
};

constexpr int kMaxLinesPerBlock = 250;
constexpr int kMaxReplyLines = 255;

// One print block of the reply.
struct tPRINTDATA {
  char cPrinter;  // '1' journal, '4' second buffer, '2' or '8' receipt
  std::vector<tPrintLine> lines;  // at most kMaxLinesPerBlock
  int32_t iComplete;
  tPRINTDATA* pNext;
};

// The parsed reply.
struct tReplyInfo {
  int32_t iNextState;
  int32_t aiNotes[8];
  int32_t aiCoins[8];
  int32_t iSerial;
  tFUNCCMD* pFuncCmd;
  tPRINTDATA* pPrintData;
  char cCardRetain;  // '0' return, '1' retain, '2' handled
  char* acTrack3;
  char* acReserved;
  char* acTrack1;
  char* acTrack2;
  char acDDCFunction[1025];
  char acSupply[40];
};

class OProcFunction {
 public:
  static OProcFunction& GetInstance();
  virtual ~OProcFunction();

  // Reply intake: 0, or 102 when an allocation failed.
  int iSetFuncCmdMsg(tTransReplyRecord* reply);
  void vFreeFuncCmdMsg();
  void vSetCardRetainFlag(char c) { m_tReplyInfo.cCardRetain = c; }
  char cGetCardRetainFlag() const { return m_tReplyInfo.cCardRetain; }
  void vReorderDispenseBeforeEject();
  // The date, time and masked account number a printed text carries, by
  // the [CUSTOMIZE] formats of the selector ('1', '3', '4', 'b'), into the
  // transaction-detail records of the deposit and the cheque modules.
  void vGetTimeAccount(const char* text, char selector);
  // The reply's serial number into the same records; the hub's transaction
  // counter goes up when the serial differs from the last one.
  static void vRecordReplySerial(int serial);

  // Interpreter: NEXT_CMD when the list ran to its end and a next state was set.
  int iParseFuncCmdMsg();
  int iGetKernelFuncType(char id, unsigned char* out258);
  void vShowFuncCmdScreen(int screen);
  void vTransactionChain(char id, int nextState);
  void vSendReadyToHost();

  // Kernel functions.
  int iProcFuncType08(char next);
  int ProcFuncType09();
  int iRetractNotes(const char* reason);
  void vProcMaxRetract();
  int iProcFuncType01();
  int iProcFuncType01_Ex();
  int iProcFuncType01_Form();
  int iProcFuncPrintJournal();
  int iPrintByType(char printer, const tPRINTDATA& block, int useAttributes);
  void vPrintProc(char printer, const char* text, int flag);
  int iProcFuncEjectCard();
  int iProcFuncDeposit();
  int ProcFuncType23();
  int ProcFuncType26();
  int ProcFuncType30();
  int iProcFuncType31(const char* data);
  int ProcFuncType31();
  int iProcFuncType32();
  int iProcFuncType33();
  int iProcFuncType34();
  int iProcFuncType35();
  int iProcFuncType38();
  int iProcFuncType65(int screen);
  // Pays the reply's coins (present mode 1: the only or first payout, 0:
  // after presented notes); 1 when the reply must end with the next message.
  int iCoinDispense(int presentMode);
  // Reads the coin hoppers and journals their states (device 11, the coin
  // dispenser).
  void vGetCoinHopperStatus(int device);
  // The error type of a failed coin dispense: a hopper position 1 to 8, 10
  // for a device error, 13 for coins left in the transport or a jam.
  void vGetCoinDispenseErrorType(int result, const int32_t* requested, const int32_t* dispensed, int& type);
  // The current coin dispense information: "%04d" per hopper and "%020d"
  // totals into the data-pool buffers.
  void vSetCoinDispenseInfo(const int32_t* requested, const int32_t* dispensed, long long amount);
  int iGetEnvelopePrnData(char* out, int outSize, int selector);
  // The notes' serial-number (OCR) text as the last line of the last
  // receipt block, when there is one and the block has room.
  void vAppendOcrLine();
  // Prints a copy of the receipt blocks on the receipt thread.
  void vStartPrintThread();
  // Waits for the background receipt print to end.
  void vJoinPrintThread();

  // Receipt rows of a form file: each row's text with '"' and control
  // characters escaped.
  static std::string sEscapeFormText(const std::string& text);
  // The '@' line breaks of a customization text as CR LF.
  static std::string sExpandLineBreaks(const std::string& text);
  // The text cut into lines of at most limit characters (CR LF kept).
  static std::string sWrapText(const std::string& text, int limit);

  tFUNCCMD* m_pCurFuncCmd = nullptr;
  tReplyInfo m_tReplyInfo{};
  int32_t m_iFuncCmdCounter = 1;
  int32_t m_iNoteTypeCount = 4;
  int32_t m_iCoinTypeCount = 4;
  // EMV response block.
  int32_t m_iARCLength = 0;
  unsigned char m_acARC[2] = {};
  int32_t m_iIADLength = 0;
  unsigned char m_acIAD[16] = {};
  int32_t m_iScriptLength = 0;
  unsigned char m_acScript[256] = {};
  char m_szAUC[28] = {};
  int32_t m_iCardBeforeCash = 0;
  int32_t m_iCurrentScreen = 0;
  int32_t m_iCardScreen = -1;
  int32_t m_iCashScreen = -1;
  char m_bSendReady = 1;
  char m_szJournalText[2048] = {};
  char m_szSecondText[2048] = {};
  unsigned char m_acExtra[1041] = {};
  int32_t m_iSameSerial = 0;
  int32_t m_iPrevSerial = -1;
  // Per reply.
  int32_t m_bNotesDispensed = 0;
  int32_t m_bCoinsPaid = 0;
  // Coins paid per hopper by the last coin dispense (index 0 is hopper '1').
  int32_t m_aiCoinHopperCount[8] = {};
  int32_t m_bDispenseFailed = 0;
  int32_t m_bPrintFailed = 0;
  int32_t m_bReceiptPrinted = 0;
  int32_t m_iExistNextState = 0;
  // Set once the reply has run; a reply runs once.
  int32_t m_iExecuted = 1;
  int32_t m_bDispenseRan = 0;
  int32_t m_bPresentRan = 0;
  int32_t m_iAdaTextState = 0;
  int32_t m_iAdaFileState = 0;
  std::string m_sAdaText;
  // The form file of the form print.
  char m_szFormFile[300] = "C:\\XFS\\FORM\\RPTR\\ZEPReceiptForm.WFM";

 private:
  OProcFunction();
  int iBuildFuncCmdList(const char* text);
  int iBuildPrintData(const tTransReplyRecord* reply);
  void vFreePrintData();
  int iRunKernelFunc(char kernel, char next, bool& dispensed, bool& presented);
  void vDispenseFault(char next);
  // The cash-in end of the coin module or the cash-in facade; its result.
  int iCashInEnd(int screen);
  // The reply result of a cash-in end (or refund) that returned result.
  int iCashInResult(int result, bool refund);
  std::vector<const tPRINTDATA*> vReceiptBlocks(bool withComplete) const;
  int iPrintReceiptBlocks(const std::vector<tPRINTDATA>& blocks, bool extended);

  CRITICAL_SECTION m_csReceipt;
  std::thread m_printThread;
  unsigned char m_acDispense[868] = {};
};
