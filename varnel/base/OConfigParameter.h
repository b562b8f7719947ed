// Where each configuration file or folder lies, by index (0-15).
#pragma once

#include <string>

class OConfigParameter {
 public:
  static OConfigParameter& GetInstance();
  virtual ~OConfigParameter();

  std::string strGetPath(int index);
  std::string strGetRootPath();

  // Rebuilds from another program path (tests; the default is the running program).
  void vSetProgramPath(const std::string& programPath);

 private:
  OConfigParameter();
  std::string m_astrPath[17];
  std::string m_strRoot;
  std::string m_strProgram;
};
