// Barcode reader library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// Status record of the barcode reader.
struct wfs_bcr_status_ex : tDeviceStatusRecord<1156> {};
static_assert(sizeof(wfs_bcr_status_ex) == 1156);

class IBCR : public KIB_XfsDevice {
 public:
  IBCR() : KIB_XfsDevice("IBCR") {}
  using KIB_XfsDevice::GetStatus;
  int GetStatus(tDevReturn* ret, wfs_bcr_status_ex* status, int timeoutMs, int) {
    return iGetStatusRecord(ret, status, timeoutMs);
  }
};
