// Camera picture points: the settings the configuration hands over.
#pragma once

#include <string>

class OPicPoints {
 public:
  static OPicPoints& GetInstance();
  virtual ~OPicPoints() = default;
  // Ignored when null or empty.
  void vSetConfigPath(const char* path) {
    if (path && *path) m_strConfigPath = path;
  }
  void vLoadSettings();
  void vSetCameraUse(int use) { m_iUseCamera = use; }
  int IsCameraEnabled() const { return m_iUseCamera; }
  const std::string& strConfigPath() const { return m_strConfigPath; }
  // Starts the camera agent when CameraDev (of zepConfig) is 1 or 3; 0.
  int iStartCameraAgent(const char* installRoot, const char* zepConfig);
  // Ends the agent this object started; 1.
  int iStopCameraAgent();

 private:
  std::string m_strConfigPath;
  int m_iUseCamera = 0;
  bool m_bLoaded = false;
  void* m_hAgentProcess = nullptr;
  void* m_hAgentThread = nullptr;
};
