// Per-type supply counter entries of the status file and the check that a
// cassette can still pay out.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "base/NotAvailable.h"

// Returns 1 only when a cash dispenser is configured and no box at a dispense position has status
// '0', '1', '7' or '8'. It returns 0 when there is no dispenser or when an exception is thrown, so
// neither case is reported as a missing cassette.
int OGeneric::bNoAvailableCassette() {
  try {
    if (!g_oConfiguration.m_iCashDispenser) return 0;
    tCashBoxInfo boxes[32] = {};
    OCashBox::GetInstance().vGetAllCashBox(boxes);
    for (const tCashBoxInfo& box : boxes) {
      if (!OCashBox::bIsDispensePosition(box)) continue;
      // The first usable box ends the scan, so the journal line below is written only when every
      // dispense box failed this test.
      if (box.cStatus == '0' || box.cStatus == '1' || box.cStatus == '7' || box.cStatus == '8') return 0;
    }
    vJournalMsg(0, "NO AVAILABLE CASSETTE\n");
    return 1;
  } catch (...) {
    return 0;
  }
}

// Adds this run's counts to the five stored counters of one key. The stored value is five 5-digit
// fields, one per type 1 to 5. With unit records, each type takes the value at 16 of the unit with
// that number. Otherwise it takes an int from the first 27-byte allot record whose byte 26 is that
// type's digit. The result is 1 whether or not a key is given.
int iUpdateSupplyCounterEntry(const tCashBox* records, int count, const char* key, const void* allotTable, int mode) {
  if (!key) return 1;
  const char* file = g_oConfiguration.m_szDevicePath;
  char entry[64] = {};
  GetPrivateProfileStringA("SupplyCounters", key, "0000000000000000000000000", entry, sizeof entry, file);
  int counts[5] = {};
  // A shorter entry is treated as absent, and every counter starts from zero.
  if (strlen(entry) >= 20) {
    for (int t = 0; t < 5; ++t) {
      char digits[6] = {};
      memcpy(digits, entry + 5 * t, 5);
      counts[t] = atoi(digits);
    }
  }
  for (int t = 1; t <= 5; ++t) {
    if (records) {
      tCashBox unit;
      if (bLookUpCashUnitByNumber(t, &unit, records, count)) counts[t - 1] += unit.iValueAt(16);
    } else if (allotTable) {
      const unsigned char* table = static_cast<const unsigned char*>(allotTable);
      for (int i = 0; i < count; ++i) {
        const unsigned char* rec = table + 27 * i;
        if (rec[26] != '0' + t) continue;
        int32_t value = 0;
        // The int is copied out because the record offset is not aligned. Mode 1 reads bytes 22 to
        // 25; any other mode reads bytes 18 to 21.
        memcpy(&value, rec + (mode == 1 ? 22 : 18), sizeof value);
        counts[t - 1] += value;
        break;
      }
    }
  }
  char text[40] = {};
  // Each counter wraps to five digits, so 100003 is written as "00003".
  for (int t = 0; t < 5; ++t) snprintf(text + 5 * t, sizeof text - 5 * t, "%05d", counts[t] % 100000);
  WritePrivateProfileStringA("SupplyCounters", key, text, file);
  return 1;
}

// The type character plus 16 is searched for among the upper-cased letters, so type '1' (49) looks
// for 'A' (65) in any case. A found slot gets a 5-digit count, and a positive count also sets its
// flag character to '1'. If the type is not listed, nothing changes.
void OGeneric::vSetTypeCount(char type, const char* typeLetters, int count, char* countText, char* flagText) {
  if (!typeLetters || !countText || !flagText) return;
  std::string letters = typeLetters;
  for (char& c : letters) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  const size_t p = letters.find(static_cast<char>(type + 16));
  if (p == std::string::npos) return;
  // The count text holds five characters per type letter.
  if (strlen(countText) < 5 * letters.size()) return;
  char five[16];
  snprintf(five, sizeof five, "%05d", count % 100000);
  memcpy(countText + 5 * p, five, 5);
  if (count > 0 && p < strlen(flagText)) flagText[p] = '1';
}

namespace {
// The unit name (text from byte 31 of the record), bounded by the record.
std::string sUnitName(const tCashBox& unit) {
  // The name is read only up to the record's end, so a name with no terminator cannot run past the
  // unit.
  const char* name = reinterpret_cast<const char*>(&unit) + 31;
  return std::string(name, strnlen(name, sizeof(tCashBox) - 31));
}
}  // namespace

void OGeneric::vSetEncashment() {
  if (g_oConfiguration.bIsDDC()) return;
  tCashBox units[32] = {};
  int count = 0;
  // A count of -1 makes vWriteEncashment journal the failure and write nothing.
  if (!OCashBox::GetInstance().bGetAllMoneyBoxInfoWithType(&count, units, 0)) count = -1;
  vWriteEncashment(units, count);
}

void OGeneric::vWriteEncashment(const tCashBox* units, int count) {
  if (count < 0) {
    vJournalWarning(1, "Get cash box information failed\n");
    g_oTrace.vPrint("Get cash box information failed\n");
    return;
  }
  std::string remaining, rejected, retracted, denominations;
  char field[16];
  for (int i = 0; i < count && i < 32; ++i) {
    const tCashBox& unit = units[i];
    const std::string name = sUnitName(unit);
    // Units named RET or AC_A, unit number '0', and units with a zero value at 4 are left out of
    // all four lists.
    if (name == "RET" || name == "AC_A" || unit.cNumber == '0' || unit.iValueAt(4) == 0) continue;
    // CashInfo holds every remaining count first, then every rejected count, then every retracted
    // count. Two units with 12 and 7 remaining start it with "00120007".
    snprintf(field, sizeof field, "%04d", unit.iValueAt(8) % 10000);
    remaining += field;
    snprintf(field, sizeof field, "%04d", unit.iValueAt(16) % 10000);
    rejected += field;
    snprintf(field, sizeof field, "%04d", unit.iValueAt(20) % 10000);
    retracted += field;
    snprintf(field, sizeof field, "%06d", unit.iValueAt(4) % 1000000);
    denominations += field;
  }
  const char* file = g_oConfiguration.m_szDevicePath;
  WritePrivateProfileStringA("Encashment", "CashInfo", (remaining + rejected + retracted).c_str(), file);
  WritePrivateProfileStringA("Encashment", "Denomination", denominations.c_str(), file);
  SYSTEMTIME st;
  GetLocalTime(&st);
  char stamp[40];
  // Month, day and two-digit year are written directly followed by the time, with no separator.
  snprintf(stamp, sizeof stamp, "%02d/%02d/%02d%02d:%02d:%02d", st.wMonth, st.wDay, (st.wYear - 2000) % 100, st.wHour,
           st.wMinute, st.wSecond);
  WritePrivateProfileStringA("Encashment", "DateTime", stamp, file);
}

void OGeneric::vSetCashInSupplyCounters() {
  tCashBox cashIn[32] = {};
  tCashBox retract = {};
  bool hasRetract = false;
  OCashBox& boxes = OCashBox::GetInstance();
  int cashInCount = 0;
  // Without cash-in, the cash-in count stays 0 and no retract unit is passed.
  if (g_oConfiguration.m_iCashIn) {
    boxes.bGetCIMBoxInfo(cashIn, &cashInCount);
    int found = -1;
    boxes.bGetCIMRetractBoxInfo(&retract, &found);
    hasRetract = found >= 0;
  }
  tCashBox all[32] = {};
  int allCount = 0;
  if (!boxes.bGetAllMoneyBoxInfoWithType(&allCount, all, 0)) allCount = 0;
  vWriteCashInSupplyCounters(cashIn, cashInCount, hasRetract ? &retract : nullptr, all, allCount);
}

void OGeneric::vWriteCashInSupplyCounters(const tCashBox* cashIn, int cashInCount, const tCashBox* retractUnit,
                                          const tCashBox* all, int allCount) {
  const bool hasRetract = retractUnit != nullptr;
  // The copy lets an absent retract unit read as all zeros.
  const tCashBox retract = hasRetract ? *retractUnit : tCashBox{};
  // Both counts are clamped to 0..32, the size of the callers' arrays.
  if (cashInCount < 0) cashInCount = 0;
  if (cashInCount > 32) cashInCount = 32;
  if (allCount < 0) allCount = 0;
  if (allCount > 32) allCount = 32;
  char field[16];
  // Both lambdas write into one shared buffer. Each returns its own string, so several calls in
  // one expression stay correct.
  auto five = [&field](int value) {
    snprintf(field, sizeof field, "%05d", value % 100000);
    return std::string(field);
  };
  auto two = [&field](int value) {
    snprintf(field, sizeof field, "%02d", value % 100);
    return std::string(field);
  };
  // A two-digit box count comes first, then one five-digit field per box. Two boxes holding 5 and
  // 30 give "020000500030".
  std::string toCashboxes = two(cashInCount);
  int inserted = 0;
  for (int i = 0; i < cashInCount; ++i) {
    toCashboxes += five(cashIn[i].iValueAt(8));
    inserted += cashIn[i].iValueAt(12);
  }
  std::string toDrums;
  int drums = 0;
  for (int i = 0; i < allCount; ++i) {
    // Only units whose value at 4 is at least 1 count as drums and are added to the prefix count.
    if (all[i].iValueAt(4) < 1) continue;
    ++drums;
    toDrums += five(all[i].iValueAt(62));
  }
  const char* file = g_oConfiguration.m_szDevicePath;
  const char* section = "SupplyCounters";
  WritePrivateProfileStringA(section, "NumOfRetractNotes", hasRetract ? five(retract.iValueAt(8)).c_str() : "00000", file);
  WritePrivateProfileStringA(section, "NumOfNotesToCashboxs", toCashboxes.c_str(), file);
  // The coin counters and the L3 and L2 inserted counters are always written as zeros.
  WritePrivateProfileStringA(section, "NumOfRetractCoins", "00000", file);
  WritePrivateProfileStringA(section, "NumOfCoinsToCashboxs", "00", file);
  WritePrivateProfileStringA(section, "NumOfNotesToDrums", (two(drums) + toDrums).c_str(), file);
  WritePrivateProfileStringA(section, "NumOfL4NotesInserted", five(inserted).c_str(), file);
  WritePrivateProfileStringA(section, "NumOfL3NotesInserted", "00000", file);
  WritePrivateProfileStringA(section, "NumOfL2NotesInserted", "00000", file);
}


namespace {
char cInvalidStatus() {
  // SendMSGWhenInvalid defaults to 1, which gives '0'. A zero value in the common config gives
  // '3'.
  return GetPrivateProfileIntA("CUSTOMIZE", "SendMSGWhenInvalid", 1, g_oConfiguration.m_szCommonConfigPath) ? '0' : '3';
}
}  // namespace

char OGeneric::cDrumSupplyStatus(char status) {
  switch (status) {
    // Status '5' maps the same way as '0'. Any status not listed maps to '0'.
    case '0': case '5': return '1';
    case '1': return '2';
    case '2': return '3';
    case '3': return cInvalidStatus();
    case '7': return '4';
    default: return '0';
  }
}

char OGeneric::cRetractSupplyStatus(char status) {
  switch (status) {
    // Here '0', '1', '2' and '5' all collapse to '1', and '7' becomes '3' rather than '4' as for
    // drums.
    case '0': case '1': case '2': case '5': return '1';
    case '3': return cInvalidStatus();
    case '7': return '3';
    default: return '0';
  }
}
