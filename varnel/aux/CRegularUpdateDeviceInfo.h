// The periodic device status push: when configured, the status record of
// every present device goes unasked to its peer program's pipe.
#pragma once

#include <cstdint>

#include "XThread.h"

class CRegularUpdateDeviceInfo : public XThread {
 public:
  static CRegularUpdateDeviceInfo& GetInstance();
  // Reads [CUSTOMIZE] RegularUpdateDeviceInfoFlag and RegularUpdateDeviceInfoTime.
  void vLoadSettings();
  // One cycle: each present device whose status read succeeds is pushed.
  void vPushAllStatus();
  int Svc() override;

  int32_t bEnabled = 0;
  int32_t iPeriodSec = 180;
};

// The card reader's status record (1036 bytes) read through its own library; 0 read.
int iReadCardReaderStatusRecord(void* record, int size);
