// The periodic device-information updater that power-up starts.
#pragma once

#include "XThread.h"

class CRegularUpdateDeviceInfo : public XThread {
 public:
  static CRegularUpdateDeviceInfo& GetInstance();
  // Reads [CUSTOMIZE] RegularUpdateDeviceInfoFlag and RegularUpdateDeviceInfoTime; true when the flag is 1.
  bool bReadConfig();
  int Svc() override;
};
