// Card dispenser library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// Adds nothing to the base beyond the family name "ICRD".
class ICRD : public KIB_XfsDevice {
 public:
  ICRD() : KIB_XfsDevice("ICRD") {}
};
