// Item processing module library (cheques).
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

class IIPM : public KIB_XfsDevice {
 public:
  IIPM() : KIB_XfsDevice("IIPM") {}
};
