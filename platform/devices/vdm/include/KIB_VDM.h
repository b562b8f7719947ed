// Vendor-dependent mode library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// Adds only the "IVDM" family name to KIB_XfsDevice.
class IVDM : public KIB_XfsDevice {
 public:
  IVDM() : KIB_XfsDevice("IVDM") {}
};
