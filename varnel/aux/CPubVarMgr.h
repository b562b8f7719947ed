// Public screen settings: the reserved screens of the waiting modes.
#pragma once

class CPubVarMgr {
 public:
  static CPubVarMgr& GetInstance();
  virtual ~CPubVarMgr() = default;
  // Reads [ReserverScrSetting] of CommonConfig.ini.
  void vLoadSettings(const char* commonConfigPath);
  int GetOfflineScr() const { return m_iOfflineScr; }
  int GetOOSScr() const { return m_iOOSScr; }
  int GetSupervisorScr() const { return m_iSupervisorScr; }
  int GetMoreTimeScr() const { return m_iMoreTimeScr; }

 private:
  int m_iOfflineScr = 1;
  int m_iOOSScr = 2;
  int m_iSupervisorScr = 3;
  int m_iMoreTimeScr = 0;
};
