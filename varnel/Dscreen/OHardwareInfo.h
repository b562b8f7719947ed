// The device rows of the rear screen: per device its result code, name,
// whether it is fitted, and the last device result record.
#pragma once

#include <cstdint>
#include <mutex>

#include "DevReturn.h"

class OMScreenImp;

struct tDevRow {
  int32_t iIndex;
  int32_t iCode;
  char szName[50];
  int32_t bEnabled;
  tDevReturn aRet[kDevReturnEntries];
};
static_assert(sizeof(tDevReturn) * kDevReturnEntries == 2176);

class OHardwareInfo {
 public:
  static constexpr int kRows = 15;
  OHardwareInfo();

  // Row names (ids 0-10) and the state texts (ids 50-52) from the library's
  // hardware table: the localised text unless the language is the default
  // one; an empty localised text keeps the default text.
  void vInit(OMScreenImp& screen, bool defaultLanguage);
  // Stores the code and, when given, the 2176-byte record in the row.
  void vSetDevResult(int row, int code, const tDevReturn* ret);
  void vSetEnabled(int row, bool enabled);
  // A copy of the row; false for a row out of range.
  bool bGetRow(int row, tDevRow* out) const;
  // State texts: 0 normal, 1 error, 2 the third one.
  const char* pszStateText(int which) const;

 private:
  mutable std::mutex m_mtx;
  tDevRow m_aRows[kRows];
  char m_aszStateText[3][50];
};
