// Varnel's object over the journal printer of the printer library: the
// printing calls of the journal, the reply execution and the maintenance,
// the paper state kept from the device events with the host status, the
// journal lines and the rear screen, and DDC picture-mode journal text.
#pragma once

#include <cstdint>
#include <mutex>

#include "KIB_PTR.h"
#include "print/IPrinterDev.h"
#include "print/ODDCPrinterCtrPrase.h"

class OJournalDev : public IPrinterDev {
 public:
  OJournalDev();
  ~OJournalDev() override;
  int iShutdownDev(int value);
  int iDevCall1(int value);
  int iGetStatus(tDevReturn* ret);
  int iInit(tDevReturn* ret);
  int iGetVersion(char* text);
  int iGetDevVersion(char* text);
  int iChangeLines(int lines, tDevReturn* ret);
  int iPrintStr(int mode, const char* text, tDevReturn* ret);
  int iPrintText(int mode, const char* text, tDevReturn* ret);
  int iCloseDev(int flag);
  void vSetProcFun(PtrEventProc proc);
  int iResumeJournal(int flag);
  int iSaveJournal(int flag);
  int iPrintJournalForm(const char* form, const char* media);

  void vHandleDevEvent(int event);
  void vReportEvent(const _ptr_status* status, int kind);

  OJournalPrnDev& Device() { return m_oJournal; }
  int32_t m_iPaperState;     // 0 normal, 1 paper low, 2 paper out, 3 not online
  int32_t m_iReportedState;  // the state last reported to the host

 private:
  void vSendStatus(char status);

  OJournalPrnDev m_oJournal;
  ODDCPrinterCtrPrase m_oPicJournal;
  std::mutex m_csPic;
};

// The journal printer's event procedure.
void JournalDevEventProc(int event, void* data, int length);

// The journal printer adapter; null when no journal printer is created.
extern OJournalDev* g_pJournalDev;
// 1 while the journal printer is not usable.
extern uint8_t g_bJournalPrinterFault;
