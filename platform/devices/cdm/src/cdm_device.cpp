#include "KIB_CDM_Ex.h"

#include <cstdio>


int ICDM::GetCashUnitInfo(tCashUnitInfo* units, int max, tDevReturn* ret, int timeoutMs) {
  if (GetStatus(ret, timeoutMs) != 0) return -1;
  const int count = m_tStatus.supply > 0 ? (m_tStatus.supply < max ? m_tStatus.supply : max) : 0;
  for (int i = 0; i < count; ++i) {
    units[i] = tCashUnitInfo{static_cast<char>('1' + i), '1', '0', 100, {}};
    snprintf(units[i].szName, sizeof(units[i].szName), "CASS%d", i + 1);
  }
  return count;
}
