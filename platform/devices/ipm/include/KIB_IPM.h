// Item processing module library (cheques).
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// Status record of the item processing module.
struct _ipm_status_ : tDeviceStatusRecord<1270> {};
static_assert(sizeof(_ipm_status_) == 1270);

class IIPM : public KIB_XfsDevice {
 public:
  IIPM() : KIB_XfsDevice("IIPM") {}
  using KIB_XfsDevice::GetStatus;
  int GetStatus(tDevReturn* ret, _ipm_status_* status, int timeoutMs, int) {
    return iGetStatusRecord(ret, status, timeoutMs);
  }
};
