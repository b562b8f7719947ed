/*
 * Defines a function-local static CRcptSiuManager as the instance, and vSetDone and vSetLightTimer
 * bodies that only write a trace line.
 */
#include "Hardware/CRcptSiuManager.h"

#include "base/LOGMODULE/TLog.h"

CRcptSiuManager& CRcptSiuManager::GetInstance() {
  static CRcptSiuManager manager;
  return manager;
}

void CRcptSiuManager::vSetDone() { g_oTrace.vPrint("CRcptSiuManager::vSetDone NOT AVAILABLE\n"); }

void CRcptSiuManager::vSetLightTimer(int) { g_oTrace.vPrint("CRcptSiuManager::vSetLightTimer NOT AVAILABLE\n"); }
