/*
 * Keeps the reserved screen numbers in a process-wide singleton, read from the ReserverScrSetting
 * section of the given INI file.
 */
#include "aux/CPubVarMgr.h"

#include "base/ConfigIni.h"

CPubVarMgr& CPubVarMgr::GetInstance() {
  static CPubVarMgr instance;
  return instance;
}

void CPubVarMgr::vLoadSettings(const char* path) {
  // When a key is absent, it falls back to the same default as the member's initial value.
  m_iOfflineScr = cfgini::iGetInt(path, "ReserverScrSetting", "offlineScr", 1);
  m_iOOSScr = cfgini::iGetInt(path, "ReserverScrSetting", "OOSScr", 2);
  m_iSupervisorScr = cfgini::iGetInt(path, "ReserverScrSetting", "SupervisorScr", 3);
  m_iMoreTimeScr = cfgini::iGetInt(path, "ReserverScrSetting", "MoreTimeScr", 0);
}
