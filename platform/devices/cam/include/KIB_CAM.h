// Camera library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

class ICAM : public KIB_XfsDevice {
 public:
  ICAM() : KIB_XfsDevice("ICAM") {}
};
