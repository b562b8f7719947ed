/*
 * Holds the process-wide cash-in facade pointer and the shared cash-in counters, and writes note
 * serial numbers to the journal. SetInstance stores the pointer that GetInstance returns; the
 * destructor clears it only when this object is the registered one.
 */
#include "deposit/CashDepositImp.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/OConfiguration.h"
#include "generic/OGeneric.h"

int32_t g_iAbnormalRecordPending = 0;
int32_t g_iCashInSharedValue = 0;
int32_t g_iCimRecoverCount = 0;

namespace {
CashDepositImp* g_pFacade = nullptr;
}

CashDepositImp::CashDepositImp() : m_iCashInActive(0) {}

CashDepositImp::~CashDepositImp() {
  if (g_pFacade == this) g_pFacade = nullptr;
}

CashDepositImp* CashDepositImp::GetInstance() { return g_pFacade; }

void CashDepositImp::SetInstance(CashDepositImp* facade) { g_pFacade = facade; }

int CashDepositImp::SendMsgToCheckOut() { return 0; }

void CashDepositImp::JournalNoteSerialNumbers(const _wfs_crm_cash_info_details* records, int count) {
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  if (!records || count <= 0 || static_cast<int>(GetPrivateProfileIntA("CIM", "LogOcrInEJ", 0, ini)) <= 0 ||
      static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", "FunctionOCR", 1, ini)) <= 0)
    return;
  std::string line;
  for (int i = 0; i < count; ++i) {
    const char* serial = records[i].szSerialNumber;
    // The serial may fill its array without a terminator, so its length is bounded by the field
    // size.
    const std::string number(serial, strnlen(serial, sizeof records[i].szSerialNumber));
    // A serial that would push the line past 512 characters is dropped. A line is written after
    // every third record and after the last one, so 5 records give one line of 3 serials and one
    // of 2.
    if (line.size() + number.size() + 1 <= 512) line += number + " ";
    if ((i + 1) % 3 == 0 || i + 1 == count) {
      g_oGeneric.vJournalMsg(16, "NOTE SERIAL NO: %s\n", line.c_str());
      line.clear();
    }
  }
}
