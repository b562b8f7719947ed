// The cash-in facade: selects and drives the configured cash-in driver.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KIB_CDM_Ex.h"
#include "deposit/TransDetail.h"

class CashDepositImp {
 public:
  CashDepositImp();
  virtual ~CashDepositImp();
  // The facade of the process; null until device creation made one.
  static CashDepositImp* GetInstance();
  static void SetInstance(CashDepositImp* facade);

  // 1 between cash-in start and end.
  int GetCashInActive() const { return m_iCashInActive; }
  void SetCashInActive(int active) { m_iCashInActive = active; }
  // Sends the retract record to the check-out program.
  virtual int SendMsgToCheckOut();

 private:
  int m_iCashInActive;

  // Called by the hub and the configuration.
 public:
  // Refreshes the cash-in module's device status.
  void RefreshDeviceStatus();
  // The last direct cash deposit of the supply counters.
  void SetLastCashDepositDirect(int last);
  // Note maps of NoteDefinitions.ini: true when the id is known.
  bool bMapHostNoteToDevice(uint16_t hostId, uint32_t* deviceId);
  bool bMapDeviceNoteToHost(uint32_t deviceId, uint16_t* hostId);
  // The days a command file names and the cash module's device log.
  void GetLoadCRM7316LogDays(const char* file, int* days);
  int iLoadCRM7316Log(int days);
  // Reports the module's status character and data to the host link with
  // the status detail; 0 when nothing was reported, else 1.
  int SendUnsolicitedStatus(char status, const char* data, const char* statusDetail, int withFlag, int force);

  // Called by the dispenser adapter.
  // The device error remark for journal and receipt.
  void SetDeviceErrorText(const char* text) { m_strDeviceErrorText = text ? text : ""; }
  const std::string& GetDeviceErrorText() const { return m_strDeviceErrorText; }
  // Resets the cash-in module and retracts its notes; 0 done.
  int ReSetAndRetract(const char* caller, int flag, int a, int b, int c);
  // Retracts the notes the module holds; *out the notes retracted; 0 done.
  int Retract(const char* caller, int flag, int* out, int a, int b, int c, int d);
  // The device's note value to the host's note id.
  std::map<int, int> GetSpToHostNoteIdMap();
  // "NOTE SERIAL NO:" journal lines of three serial numbers each, with
  // [CIM] LogOcrInEJ and [CUSTOMIZE] FunctionOCR set.
  static void JournalNoteSerialNumbers(const _wfs_crm_cash_info_details* records, int count);
  // The receipt's "OCR:" text of the serial numbers, three a line, with
  // [CIM] LogOcrInReceipt above 0; else it is emptied.
  static void BuildOcrText(const _wfs_crm_cash_info_details* records, int count);
  static const std::string& GetOcrText();
  // One transaction-store entry per record (at most 1024) with
  // [CUSTOMIZE] NotesTrace set; the store's result, 0 when nothing was stored.
  static int InsertTransDetailRecord(const _wfs_crm_cash_info_details* records, int count);
  // The transaction-detail record of the current deposit.
  tTransDetail* GetTransDetail() { return &m_tTransDetail; }

  // Called by the DDC transaction request.
  // Non-zero while a cash deposit of this transaction is pending.
  int HasPendingDeposit();
  // Writes the cash-in supply counters.
  void WriteSupplyCounters();
  // The last-notes-deposited text ("%05d%05d%05d%05d").
  std::string GetLastNotesDeposited();

  // Called by the transaction reply.
  // The host declined the deposit: refunds the escrowed notes; 1 or 0.
  virtual int FuncRollback(int screen, int sendReady);
  // The host approved the deposit: stores the escrowed notes; 0, or the
  // device's code (-1316, -1326 ...).
  virtual int FuncCashInEnd(int screen);
  // 9001 when the last rollback or cash-in end answered the host itself.
  int GetFuncResult() const { return m_iFuncResult; }
  void SetFuncResult(int result) { m_iFuncResult = result; }

 private:
  std::string m_strDeviceErrorText;
  tTransDetail m_tTransDetail = {};
  int m_iFuncResult = 0;
};

// The cash-in module's recovery counter: the dispenser's note check adds 1
// after a recovery retract and clears it after a failed one.
extern int32_t g_iCimRecoverCount;

// 1 while the current transaction still has an abnormal-transaction record to write.
extern int32_t g_iAbnormalRecordPending;
// The cash-in code's value copied into the hub's deposit header.
extern int32_t g_iCashInSharedValue;
