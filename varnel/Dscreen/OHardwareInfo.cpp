/*
 * Holds the rear screen's 15 device rows and three state texts behind one mutex. The constructor
 * gives every row its index and default name. vInit can then rename rows 0 to 10 and replace the
 * state texts from the library's hardware table. Device threads store results and fitted flags
 * through the setters, and readers take whole row copies through bGetRow.
 */
#include "Dscreen/OHardwareInfo.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "OMScreenImp.h"
#include "base/LOGMODULE/TLog.h"

namespace {

// Indexed by row: row 7 is "Coin-Dispenser". Rows 11 to 14 keep these names, because vInit renames
// only ids 0 to 10.
constexpr const char* kDefaultNames[OHardwareInfo::kRows] = {
    "Dispenser", "Card Reader", "KeyPad",     "JNL-Printer",  "REC-Printer",  "Envelope Deposit", "Deposit", "Coin-Dispenser",
    "Single-deposit", "Barcode", "Rf-Reader", "Safe Deposit", "Finger Print", "Coin-Deposit",     "Check"};
constexpr const char* kDefaultStates[3] = {"Normal", "Error", ""};

}  // namespace

OHardwareInfo::OHardwareInfo() {
  // Zeroes every code, fitted flag and result record before the names are written.
  std::memset(m_aRows, 0, sizeof m_aRows);
  for (int i = 0; i < kRows; ++i) {
    m_aRows[i].iIndex = i;
    std::snprintf(m_aRows[i].szName, sizeof m_aRows[i].szName, "%s", kDefaultNames[i]);
  }
  for (int i = 0; i < 3; ++i) std::snprintf(m_aszStateText[i], sizeof m_aszStateText[i], "%s", kDefaultStates[i]);
}

void OHardwareInfo::vInit(OMScreenImp& screen, bool defaultLanguage) {
  // Without a description the rows keep their default names.
  std::vector<_HARDWARE_TABLE> table;
  try {
    // A non-zero result or an exception leaves every row as it was. The table is fetched before
    // the lock, so the mutex is not held during the library call.
    if (screen.GetHardWare(table) != 0) return;
  } catch (...) {
    g_oTrace.vPrintError("[ERROR] EXCEPTION WHILE OHardwareInfo::vInit()\n");
    return;
  }
  std::lock_guard<std::mutex> lock(m_mtx);
  for (const _HARDWARE_TABLE& entry : table) {
    // One byte more than the field, so the copy ends in NUL even when the field is full. "%.49s"
    // then fits the 50-byte names.
    char text[sizeof entry.szText + 1] = {};
    std::memcpy(text, defaultLanguage || !entry.szText[0] ? entry.szDefault : entry.szText, sizeof entry.szText);
    if (!text[0]) continue;
    // Ids 11 to 49 and ids above 52 are ignored.
    if (entry.iId >= 0 && entry.iId <= 10)
      std::snprintf(m_aRows[entry.iId].szName, sizeof m_aRows[entry.iId].szName, "%.49s", text);
    else if (entry.iId >= 50 && entry.iId <= 52)
      std::snprintf(m_aszStateText[entry.iId - 50], sizeof m_aszStateText[0], "%.49s", text);
  }
}

void OHardwareInfo::vSetDevResult(int row, int code, const tDevReturn* ret) {
  if (row < 0 || row >= kRows) return;
  std::lock_guard<std::mutex> lock(m_mtx);
  m_aRows[row].iCode = code;
  // A null record keeps the row's previous record.
  if (ret) std::memcpy(m_aRows[row].aRet, ret, sizeof m_aRows[row].aRet);
}

void OHardwareInfo::vSetEnabled(int row, bool enabled) {
  if (row < 0 || row >= kRows) return;
  std::lock_guard<std::mutex> lock(m_mtx);
  m_aRows[row].bEnabled = enabled ? 1 : 0;
}

bool OHardwareInfo::bGetRow(int row, tDevRow* out) const {
  if (row < 0 || row >= kRows || !out) return false;
  std::lock_guard<std::mutex> lock(m_mtx);
  *out = m_aRows[row];
  return true;
}

const char* OHardwareInfo::pszStateText(int which) const {
  return which >= 0 && which < 3 ? m_aszStateText[which] : "";
}
