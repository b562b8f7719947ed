// Finger-vein reader library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// Adds nothing to the base beyond the family name "IFVEIN".
class IFVEIN : public KIB_XfsDevice {
 public:
  IFVEIN() : KIB_XfsDevice("IFVEIN") {}
};
