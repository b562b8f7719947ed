#include "Hardware/OJournalDev.h"

OJournalDev* g_pJournalDev = nullptr;
uint8_t g_bJournalPrinterFault = 0;

OJournalDev::OJournalDev() = default;
OJournalDev::~OJournalDev() = default;

int OJournalDev::iInit(tDevReturn* ret) { return m_oJournal.iInit(ret); }

int OJournalDev::iGetStatus(tDevReturn* ret) { return m_oJournal.iGetStatus(ret); }

int OJournalDev::iPrintStr(int mode, const char* text, tDevReturn* ret) {
  return m_oJournal.iPrintStr(mode, text, ret);
}
