// Barcode reader library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

class IBCR : public KIB_XfsDevice {
 public:
  IBCR() : KIB_XfsDevice("IBCR") {}
};
