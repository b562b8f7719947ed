// State machine services that the request and close states use and that
// are built with the state dispatcher.
#include <cstdio>

#include "base/LOGMODULE/TLog.h"
#include "states/CStateManager.h"
#include "states/OInService.h"

CStateManager& CStateManager::GetInstance() {
  static CStateManager* instance = new CStateManager();
  return *instance;
}

// The default close record.
tStateRecord CStateManager::GetState(int number) {
  g_oTrace.vPrintError("CStateManager::GetState NOT AVAILABLE\n");
  tStateRecord r{};
  r.type = 'J';
  r.value[0] = number == -999 ? 2 : 999;
  r.value[2] = r.value[3] = r.value[4] = r.value[6] = 999;
  r.value[7] = 255;
  r.stateNumber = -999;
  return r;
}

std::string CStateManager::sStateNumToName(int) {
  g_oTrace.vPrintError("CStateManager::sStateNumToName NOT AVAILABLE\n");
  return std::string();
}

int CStateManager::iStateNameToNum(const char*) {
  g_oTrace.vPrintError("CStateManager::iStateNameToNum NOT AVAILABLE\n");
  return -1;
}

void OInService::vSetNextState(int) { g_oTrace.vPrintError("OInService::vSetNextState NOT AVAILABLE\n"); }

int OInService::iGetCurrentState() {
  g_oTrace.vPrintError("OInService::iGetCurrentState NOT AVAILABLE\n");
  return -1;
}
