// Printer library: the journal printer.
#pragma once

#include <string>

#include "DevReturn.h"

typedef void (*PtrEventProc)(int event, void* data, int length);

class OJournalPrnDev {
 public:
  OJournalPrnDev();
  virtual ~OJournalPrnDev();
  virtual int iGetStatus(tDevReturn* ret);
  virtual int iInit(tDevReturn* ret);
  int iPrintStr(int mode, const char* text, tDevReturn* ret);
  int iCloseDev(int flag);
  void vSetProcFun(PtrEventProc proc);

 private:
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
