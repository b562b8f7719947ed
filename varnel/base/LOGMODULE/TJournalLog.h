// The electronic journal: entries routed by category to the journal file and
// the journal printer.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "base/LOGMODULE/TLog.h"

// A journal log is a TPrintLog, and TPrintLog's only constructor passes TLog a write lock of 1. So
// every line written through the inherited TLog methods goes through iWriteLine under its critical
// section, with the folder, name pattern and flags read from commonconfig.ini for the given name.
class TBaseJournalLog : public TPrintLog {
 public:
  TBaseJournalLog(const char* name, int journalMode, int printerPermission, int printerOn, int fileOn);
  ~TBaseJournalLog() override;

  virtual void vSetSwitches(int fileOn, int journalMode, int printerOn, int stamp);
  virtual bool bIsPrinterOn();
  virtual void vWriteDebug(const char* fmt, va_list args);
  virtual void vPrintFormatted(const char* fmt, va_list args);
  virtual void vWriteFile(const std::string& text);
  virtual void vPrintToPrinter(const std::string& text);
  virtual void vWrite(const char* fmt, va_list args, int printFlag);

  void vSetPrinterPermission(int permission) { m_iPrinterPermission = permission; }
  // The record of the entry being written (held under the log mutex).
  tJournalRecord& GetRecord() { return m_tJournalRecord; }

 private:
  void vSendToPrinter(const std::string& text);

  int m_iJournalMode;
  int m_iPrinterPermission;
  int m_iPrinterOn;
  int m_iFileOn;
  int m_iStamp;
};

// This is not itself a log: it writes through the TBaseJournalLog it points to, and keeps switches
// for the journal file and the journal printer in the two 30-byte tables below.
class TJournalLog {
 public:
  explicit TJournalLog(TBaseJournalLog* base);
  virtual ~TJournalLog();

  int bLoadSwitches(const char* iniFile, int printerFitted, int printFlag);
  void vWriteLog(int severity, int category, int stamp, const char* fmt, va_list args);
  void vLog(int category, const char* fmt, ...);
  void vLogRaw(int category, const char* fmt, ...);
  void vLogError(int category, const char* fmt, ...);
  void vLogWarning(int category, const char* fmt, ...);
  void vWriteDebug(const char* fmt, ...);

 private:
  // Gives back the file, printer and mode switches for one category through its three reference
  // parameters.
  void vSwitchesFor(int category, int& fileOn, int& printerOn, int& mode) const;

  TBaseJournalLog* m_pBase;
  uint8_t m_bPrinterFitted;
  uint8_t m_abEj[30];       // [EJ_LOG] switches, by key
  uint8_t m_abPrinter[30];  // [journalprinter_log] switches, by key
  uint8_t m_bJournalMode;
  uint8_t m_bPrintFlag;
};

extern TBaseJournalLog g_oEJData;
extern TBaseJournalLog g_oEJFile;
extern TBaseJournalLog g_oEJ;
extern TJournalLog g_oJournalEJData;
extern TJournalLog g_oJournalEJFile;
extern TJournalLog g_oJournal;
