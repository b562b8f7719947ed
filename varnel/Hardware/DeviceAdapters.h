// Varnel's adapters over the device libraries, as far as start-up, device
// creation, the device event procedure and the status file use them.
#pragma once

#include "DevReturn.h"
#include "KIB_CDM_Ex.h"
#include "KIB_PTR_Ex.h"

#include "Hardware/CCardReader.h"

// Cash dispenser adapter.
class OCDM {
 public:
  OCDM();
  virtual ~OCDM();
  IKIB_CDM* pGetDev() { return &m_oDev; }
  void vSetProcFun(DevEventProc proc) { m_oDev.SetProcFun(proc); }
  bool bClose();
  int iGetLastStatusCode() const { return m_iLastStatusCode; }
  const tDevReturn* pGetDevStatus() const { return m_atRet; }
  void vHandleCashUnitEvent(int event, void* data, int length);
  // Set at the end of start-up.
  int m_iStartupComplete;
  int m_iBinFull;

 private:
  IKIB_CDM m_oDev;
  int m_iLastStatusCode;
  tDevReturn m_atRet[kDevReturnEntries];
};

// DVR adapter: the action its thread runs next (6 ends the thread).
class ODVRObject {
 public:
  virtual ~ODVRObject() = default;
  void vSetAction(int action) { m_iAction = action; }
  int m_iAction = 0;
};

// Receipt printer over the printer library's consumer device.
class ReceiptPrinter {
 public:
  virtual ~ReceiptPrinter() = default;
  OConsumerPrnDev* pGetDev() { return &m_oDev; }
  int iClose() { return m_oDev.CloseDevice(180000, nullptr); }
  void vHandleEvent(int event, void* data, int length);

 private:
  OConsumerPrnDev m_oDev;

  // Called by the hub.
 public:
  int iPrintStrEx(int mode, const char* text, tDevReturn* ret, int flag);
  int iCutRight(tDevReturn* ret);
};
