// The application-manager helper library: stops companion programs by name.
#pragma once

class OWardelImp {
 public:
  OWardelImp();
  virtual ~OWardelImp();
  OWardelImp(const OWardelImp&) = delete;
  OWardelImp& operator=(const OWardelImp&) = delete;

  // Ends every running process that this terminal started whose program
  // name matches (without regard to case, ".exe" optional); no other
  // process is touched. The flag is taken as the callers pass it (1) and
  // changes nothing. 1 when at least one process was ended, else 0.
  int bKillProcess(const char* pszProcessName, int iFlag);
};
