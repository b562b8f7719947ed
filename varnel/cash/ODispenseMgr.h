// The dispense result check of a dispenser without a shutter: snapshots of
// the dispense request before the dispense and after a failed one, compared
// and reported to the host as device status.
#pragma once

#include <cstdint>

#include "cash/CashUnits.h"

class ODispenseMgr {
 public:
  ODispenseMgr() = default;
  virtual ~ODispenseMgr() = default;
  // which 0: before the dispense; 1: after it.
  void vSaveDispenseTable(const tDispense* table, int which);
  void vSetCheckBypass(int32_t bypass) { m_iBypass = bypass; }
  bool bIsDispenseComplete() const;
  // 1 when the dispense is taken as successful, 0 otherwise.
  int32_t iHandleDispenseResult(int32_t failed, char* text);
  // Set when the Ready after presenting may carry the recycler data.
  int32_t m_bRecyclerReady = 0;

 private:
  tDispense m_before = {};
  tDispense m_after = {};
  int32_t m_iBypass = 1;
};

extern ODispenseMgr g_oDispenseMgr;
