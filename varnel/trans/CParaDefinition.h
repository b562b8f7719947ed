// The host's enhanced parameter definitions ([HLXENPARAM] m01..m04).
#pragma once

class CParaDefinition {
 public:
  static CParaDefinition& GetInstance();
  virtual ~CParaDefinition() = default;
  // The ZEPConfig.ini that holds the parameters.
  void vSetConfigPath(const char* path);
  // Option 0-22: its bit is set.
  bool bIsOptionSet(int option);

 private:
  CParaDefinition() = default;
};
