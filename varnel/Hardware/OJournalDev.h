// Varnel's object over the journal printer of the printer library.
#pragma once

#include <cstdint>

#include "KIB_PTR.h"

class OJournalDev {
 public:
  OJournalDev();
  virtual ~OJournalDev();
  int iInit(tDevReturn* ret);
  int iGetStatus(tDevReturn* ret);
  int iPrintStr(int mode, const char* text, tDevReturn* ret);

 private:
  OJournalPrnDev m_oJournal;
};

// The journal printer adapter; null when no journal printer is created.
extern OJournalDev* g_pJournalDev;
// 1 while the journal printer is not usable.
extern uint8_t g_bJournalPrinterFault;
