/*
 * State manager entry points that each hand their own name to the not-available helpers. GetState
 * first zeroes the caller's record, whatever the helper returns.
 */
#include "states/CStateManager.h"

#include <cstring>

#include "base/NotAvailable.h"

CStateManager& CStateManager::GetInstance() {
  static CStateManager* instance = new CStateManager();
  return *instance;
}

void CStateManager::vClear() { vNotAvailable("CStateManager::vClear"); }
int CStateManager::iLoadStateTables(int) { return iNotAvailable("CStateManager::iLoadStateTables", 0); }
int CStateManager::GetState(int, tStateRecord* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return iNotAvailable("CStateManager::GetState", -1);
}
