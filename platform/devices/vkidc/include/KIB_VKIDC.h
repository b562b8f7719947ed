// Contactless card reader library.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

class IVKIDC : public KIB_XfsDevice {
 public:
  IVKIDC() : KIB_XfsDevice("IVKIDC") {}
};
