// The periodic device status push: when configured, the status record of
// every present device goes unasked to its peer program's pipe.
#pragma once

#include <atomic>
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
  // Ends the push before the devices it reads are released (program exit).
  void vStopPush();

  int32_t bEnabled = 0;
  int32_t iPeriodSec = 180;

 private:
  std::atomic<bool> m_bStop{false};
  HANDLE m_hWake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

// The card reader's status record (1036 bytes) read through its own library; 0 read.
int iReadCardReaderStatusRecord(void* record, int size);
// The contactless reader's status record (1036 bytes); -1 without the reader.
int iReadRFReaderStatusRecord(void* record, int size);
