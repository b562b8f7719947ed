// Printer library: the journal printer. Over the simulated terminal (family
// "OJournalPrnDev" of sim::Devices and sim::Printers): what it prints goes
// into "<runtime>/printers/journal.txt".
#pragma once

#include <string>

#include "DevReturn.h"
#include "KIB_PTR_Ex.h"

typedef void (*PtrEventProc)(int event, void* data, int length);

class OJournalPrnDev {
 public:
  OJournalPrnDev();
  virtual ~OJournalPrnDev();
  virtual int iShutdown(int value);
  virtual int iDevCall1(int value);
  // Status: entry 0's logical code the device result, its second code the
  // paper state (0 normal, 1 low, 2 out).
  virtual int iGetStatus(tDevReturn* ret);
  virtual int iInit(tDevReturn* ret);
  virtual int iGetVersion(char* text);     // 256 bytes
  virtual int iGetDevVersion(char* text);  // 256 bytes

  int iPrintStr(int mode, const char* text, tDevReturn* ret);
  int iChangeLines(int lines, tDevReturn* ret);
  int iCloseDev(int flag);
  void vSetProcFun(PtrEventProc proc);
  int ResumeJournal(int flag);
  int SaveJournal(int flag);
  int PrintForm(tDevReturn* ret, const char* form, const char* media, const char* fields, int timeoutMs, int a, int b,
                int mediaControl, int c, int d, int e);
  // The raw status (its I_PTR part); -41 when it cannot be read.
  int GetStatus(tDevReturn* ret, _ptr_status* status, int timeoutMs, int flag);

  // Simulated hardware: the event procedure gets a printer event.
  void RaiseEvent(int event);

 private:
  int iPrint(const char* operation, const std::string& text, tDevReturn* ret);
  PtrEventProc m_pProc;
};

// Control of the simulated journal printer, for tests and the demo.
namespace ptr_sim {
// Nonzero: the printer reports that logical code and prints nothing.
void SetJournalFault(int logicalCode);
// The paper state the status reports in its second word: 0 full, 1 low, 2 out.
void SetJournalPaper(int paper);
// Path of the file that receives what the journal printer prints.
std::string JournalOutputPath();
}  // namespace ptr_sim
