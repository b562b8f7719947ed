// The family's device operations are the common ones of the base; the bins
// are those the simulated hardware was given.
#include "KIB_IPM.h"

#include <cstring>

int IIPM::GetMediaBinInfo(_ipm_media_bin* bins, int* count, tDevReturn* ret, int) {
  const int rc = iResult("GetMediaBinInfo", ret);
  if (!count) return rc;
  if (rc != 0 || !bins) {
    *count = 0;
    return rc;
  }
  int n = 0;
  for (const _ipm_media_bin& bin : m_vecBins) {
    if (n >= *count) break;
    bins[n++] = bin;
  }
  *count = n;
  return 0;
}

int IIPM::GetCaps(tDevReturn* ret, _ipm_caps* caps, int) {
  const int rc = iResult("GetCaps", ret);
  if (caps) {
    std::memset(caps, 0, sizeof *caps);
    caps->bSharedWithCashIn = m_bSharedWithCashIn ? 1 : 0;
  }
  return rc;
}

void IIPM::SetMediaBins(const std::vector<_ipm_media_bin>& bins, bool sharedWithCashIn) {
  m_vecBins = bins;
  m_bSharedWithCashIn = sharedWithCashIn;
}
