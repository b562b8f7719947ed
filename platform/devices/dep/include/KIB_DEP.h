// Envelope depository library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

class IDEP : public KIB_XfsDevice {
 public:
  IDEP() : KIB_XfsDevice("IDEP") {}
};
