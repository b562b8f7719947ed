// The statement printer: statement jobs as raw text or as a picture printed
// through a form, a four-valued module status with the status fields of the
// device status file, status changes for the host (device 'V'), one reset
// after a fault and the device's events for the listeners.
#pragma once

#include <cstdint>

#include "KIB_PTR_Ex.h"

class StatementPrinter {
 public:
  StatementPrinter();
  ~StatementPrinter();

  void vLoadConfig();
  int iOpen(tDevReturn* result);
  int iClose();
  int iGetStatus(tDevReturn* result, _ptr_status* status);
  static int iUpdateDevStatus(char transStatus);
  void vReportStatusChange(char status);
  // 0 normal, 1 paper low, 2 paper out or fault.
  int iCheckStatus();
  int iPrint(tPrintContent* lines, int count, int cut);
  int iPrintForm(const char* media, const char* form, uint32_t mediaControl, const char* fields, int timeoutMs,
                 int offsetX, int offsetY, int resolution, int alignment, int paperSource);
  int iPrintRaw(const char* text);
  int iBuildImage(tPrintContent* lines, int count);
  int iGetRetractBins();
  static void vOnDeviceEvent(int event, void* data, int length);

  int32_t m_iModuleStatus;
  int32_t m_iPreModuleStatus;
  char m_szServiceName[56];
  int32_t m_iResetDone;
  int32_t m_iPrintMode;
  char m_szFormName[56];
  char m_szMediaName[56];
  // The result of the last print, form print or media control.
  tDevReturn m_atLastRet[kDevReturnEntries];

 private:
  static I_PTR* pDevice();
  static bool bConfigured();
  void vJournalLine(const char* what, const tDevReturn* result);
  void vEventStatus(int event);
};

extern StatementPrinter g_oStatementPrinter;
