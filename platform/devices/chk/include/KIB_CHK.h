// Cheque reader library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// Adds nothing to the base beyond the family name "ICHK".
class ICHK : public KIB_XfsDevice {
 public:
  ICHK() : KIB_XfsDevice("ICHK") {}
};
