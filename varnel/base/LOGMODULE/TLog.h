// Trace logs: one text log as a series of daily files, and the small record
// files of abnormal transactions, captured cards and EDC data.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#pragma pack(push, 1)
// The record of one journal entry, sent to the control application.
struct tJournalRecord {
  char acUnused[6];
  int32_t iSeverity;
  int32_t iCategory;
  int32_t iPrinterOn;
  int32_t iFileOn;
  int32_t iStamp1Present;
  int32_t iStamp2Present;
  char acStamp1[128];
  char acStamp2[128];
  char acText[16192];
  SYSTEMTIME tTime;
  char acLogName[64];
  char acFileName[128];
  char acFullPath[772];
};
#pragma pack(pop)
static_assert(sizeof(tJournalRecord) == 17458);
static_assert(offsetof(tJournalRecord, acText) == 286);
static_assert(offsetof(tJournalRecord, tTime) == 16478);
static_assert(offsetof(tJournalRecord, acFullPath) == 16686);

// One cash unit of an abnormal transaction.
struct tAbnormalUnit {
  int32_t iUnitNo;
  char acType[4];
  int32_t iValue;
  int32_t iCount;
  char acCurrency[4];
};

// An abnormal end of a dispense, deposit or cheque transaction.
struct tAbnormalTransRecord {
  char acCardNo[30];
  int32_t iKind;  // 0 dispense, 1 deposit, 2 coin dispense, 3 bunch cheque, 4 IPM bunch cheque
  tAbnormalUnit aUnits[200];
  char acDetail[4000];
  int32_t iUnitCount;
  char acCode[5];
  int32_t iFirstCount;
  int32_t iSecondCount;
  int32_t iTotal;
  char acReason[512];
};

class TLog {
 public:
  TLog(const char* name, int writeLock);
  virtual ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  void vPrint(const char* fmt, ...);
  void vPrintCode(int code, const char* fmt, ...);
  void vPrintCodeV(int code, const char* fmt, va_list args);
  void vPrintNo(int no, const char* fmt, ...);
  void vPrintV(const char* fmt, va_list args, int noStamp);
  void vPrintRaw(const char* fmt, ...);
  void vPrintText(const char* fmt, ...);
  void vWriteText(const char* text);
  void vPrintHex(const unsigned char* data, unsigned size);
  void vPrintError(const char* fmt, ...);
  void vPrintErrorCode(int code, const char* fmt, ...);
  void vPrintWarning(const char* fmt, ...);
  void vPrintWarningCode(int code, const char* fmt, ...);

  int bOpenLogFile(int depth);
  void strGetLogFileName(std::string& out, const SYSTEMTIME& st);
  int iWriteLine(const char* text);

  static void vMaskCardNo(char* text);
  static char cScrambleChar(int byte);
  static void vScrambleText(std::string& text);
  int IsLogEncrypt() const { return m_iLogEncrypt; }

  void vWriteAbnormalRecord(const tAbnormalTransRecord& record);
  void vWriteTimeoutRecord(const char* cardNo, const char* text1, const char* text2);
  void vWriteCardCapturedRecord(char* cardNo);
  void vWriteEdcRecord(const char* text);

  // The log mutex: entries of the journal subclass hold it for a whole entry.
  DWORD dwLockLog();
  void vUnlockLog();
  const char* GetName() const { return m_szName; }
  const char* GetFileName() const { return m_szFileName; }
  const char* GetFullPath() const { return m_szFullPath; }
  const char* GetFolder() const { return m_szFolder; }

 protected:
  FILE* m_pRecordFile;
  tJournalRecord m_tJournalRecord;

 private:
  void vPrintStamped(const char* lead, const char* fmt, va_list args);
  void vPrintErrorOrWarning(const char* lead, int code, bool withCode, const char* fmt, va_list args);
  void vAppendRecord(const char* path, const std::string& text);
  static std::string strStamp(const SYSTEMTIME& st);

  std::once_flag m_onceMutex;
  HANDLE m_hLogMutex;
  char m_szName[260];
  char m_szFileName[260];
  char m_szFullPath[260];
  FILE* m_pFile;
  int m_iOpen;
  int m_iUnicodeLog;
  int m_iLogFileOperation;
  char m_szOpenDate[9];
  CRITICAL_SECTION m_csWrite;
  CRITICAL_SECTION m_csAbnormal;
  CRITICAL_SECTION m_csCaptured;
  char m_szFolder[260];
  int m_iFlush;
  int m_iWriteLock;
  int m_iLogEncrypt;
  char m_szNamePattern[254];
};

class TPrintLog : public TLog {
 public:
  explicit TPrintLog(const char* name);
  ~TPrintLog() override;
};

extern TPrintLog g_oTrace;
extern TPrintLog g_oIcc;
extern TPrintLog g_oCam;
