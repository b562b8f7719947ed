#include "cash/OHostDevInfo.h"

#include <windows.h>

#include <cstring>

#include "base/OConfiguration.h"

OHostDevInfo g_oHostDevInfo;

// Finds a host cash unit by its first six id characters and returns the status character at the
// configured hopper position.
const tHostCashUnit* OHostDevInfo::pFindCashUnit(const char* id) const {
  if (!id) return nullptr;
  char wanted[7] = {};
  std::strncpy(wanted, id, 6);
  // The stored count is clamped to 0 through kMaxUnits.
  const int count = m_iCount < 0 ? 0 : m_iCount > kMaxUnits ? kMaxUnits : m_iCount;
  for (int i = 0; i < count; ++i) {
    const tHostCashUnit& unit = m_aUnits[i];
    if (strncmp(unit.szId, wanted, sizeof unit.szId) == 0) return &unit;
  }
  return nullptr;
}

char OHostDevInfo::cGetCashUnitStatus(const char* id) const {
  const tHostCashUnit* unit = pFindCashUnit(id);
  // An unknown id gives '0'.
  if (!unit) return '0';
  // HopperPos is 1-based: the default 2 reads acStatus[1].
  const int position = GetPrivateProfileIntA("CDM", "HopperPos", 2, g_oConfiguration.m_szCommonConfigPath) - 1;
  // A position outside the status characters has no digit.
  if (position < 0 || position >= static_cast<int>(sizeof unit->acStatus)) return '0';
  return unit->acStatus[position];
}
