// The cash-in facade: selects and drives the configured cash-in driver.
#pragma once

#include <cstdint>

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
};

// 1 while the current transaction still has an abnormal-transaction record to write.
extern int32_t g_iAbnormalRecordPending;
// The cash-in code's value copied into the hub's deposit header.
extern int32_t g_iCashInSharedValue;
