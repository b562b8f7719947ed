// Varnel's adapters over the device libraries, as far as start-up, device
// creation, the device event procedure and the status file use them.
#pragma once

#include "DevReturn.h"
#include "KIB_CDM_Ex.h"
#include "KIB_PTR_Ex.h"

#include "Hardware/CCardReader.h"

struct tDispense;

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

  // Called by the reply execution.
 public:
  bool iDispense(tDispense* request);
  bool bDeliver();
  bool bIsMoneyTaken(unsigned timeoutMs);
  bool bRetract(int area, int* a, int* b, int* c, void* record);
  bool bReject(int* count);
  int iCloseShutter();
  bool bHasShutter();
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

  // Called by the reply execution.
 public:
  int iGetStatus(tDevReturn* ret);
  int iPrintStr(unsigned mode, const char* text, tDevReturn* ret, unsigned char charset, int flag);
  int iCut(tDevReturn* ret);
  int iPrintForm(const char* form, const char* media, int reserved, int value1, int value2, int mediaControl,
                 int reserved2, int reserved3, int reserved4, int withoutCurrentPicture, int printNow);
};
