// Item processing module library (cheques).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KIB_XfsDevice.h"

// Status record of the item processing module.
struct _ipm_status_ : tDeviceStatusRecord<1270> {};
static_assert(sizeof(_ipm_status_) == 1270);

#pragma pack(push, 1)
// One media bin: its id, name, type (2 retract), status word (1 fine,
// 2 full, 3 high, 5 missing, other: error), its two counts and capacity.
struct _ipm_media_bin {
  char szId[6];
  char szName[32];
  uint16_t usType;
  uint16_t usStatus;
  int32_t iCount;       // items put in since the bin was emptied
  int32_t iInBin;       // items the bin holds
  int32_t iCapacity;
};

// Capabilities: the flag at byte 4 is set when the bins are also the cash-in
// module's units.
struct _ipm_caps {
  uint16_t wClass;
  uint16_t fwType;
  uint16_t bSharedWithCashIn;
  char acReserved[58];
};
#pragma pack(pop)
static_assert(sizeof(_ipm_media_bin) == 54 && offsetof(_ipm_caps, bSharedWithCashIn) == 4);

class IIPM : public KIB_XfsDevice {
 public:
  IIPM() : KIB_XfsDevice("IIPM") {}
  using KIB_XfsDevice::GetStatus;
  int GetStatus(tDevReturn* ret, _ipm_status_* status, int timeoutMs, int) {
    return iGetStatusRecord(ret, status, timeoutMs);
  }
  // Up to *count bins; *count becomes the number written.
  int GetMediaBinInfo(_ipm_media_bin* bins, int* count, tDevReturn* ret, int timeoutMs);
  int GetCaps(tDevReturn* ret, _ipm_caps* caps, int timeoutMs);

  // Simulated hardware: the module's bins and its shared-units flag.
  void SetMediaBins(const std::vector<_ipm_media_bin>& bins, bool sharedWithCashIn);

 private:
  std::vector<_ipm_media_bin> m_vecBins;
  bool m_bSharedWithCashIn = false;
};
