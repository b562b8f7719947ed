// Cash-in module library: the cash-in module (also the coin acceptor and the bunch-cheque module).
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

class ICIM : public KIB_XfsDevice {
 public:
  ICIM() : KIB_XfsDevice("ICIM") {}
};
