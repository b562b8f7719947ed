// Camera library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// Status record of the camera.
struct _CAM_status : tDeviceStatusRecord<1074> {};
static_assert(sizeof(_CAM_status) == 1074);

class ICAM : public KIB_XfsDevice {
 public:
  ICAM() : KIB_XfsDevice("ICAM") {}
  using KIB_XfsDevice::GetStatus;
  // Zeroes the record and sets only its device word: 4 when GetStatus fails, otherwise the
  // simulated device state.
  int GetStatus(tDevReturn* ret, _CAM_status* status, int timeoutMs, int) {
    return iGetStatusRecord(ret, status, timeoutMs);
  }
};
