// The hub object: every Varnel subsystem reaches the host link program, the
// control application and the shared device services through it.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "generic/IAppPipeClient.h"

struct tJournalRecord;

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

class OGeneric {
 public:
  OGeneric();
  virtual ~OGeneric();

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

  IAppPipeClient* m_pAppPipe;
  std::mutex m_mtxLogEJ;  // one journal round trip at a time
};

extern OGeneric g_oGeneric;

// Pipe names of the maker's control application.
#define IPC_PIPE_NAME_KIB_APP_FOR_VARNEL "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL"
#define IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ"
