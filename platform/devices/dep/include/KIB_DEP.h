// Envelope depository library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// Status record of the envelope depository.
struct _dep_status : tDeviceStatusRecord<1042> {};
static_assert(sizeof(_dep_status) == 1042);

class IDEP : public KIB_XfsDevice {
 public:
  IDEP() : KIB_XfsDevice("IDEP") {}
  using KIB_XfsDevice::GetStatus;
  int GetStatus(tDevReturn* ret, _dep_status* status, int timeoutMs, int) {
    return iGetStatusRecord(ret, status, timeoutMs);
  }
};
