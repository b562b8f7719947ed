// Printer library: the printer device class (receipt, statement, cheque and
// fingerprint printers) and the receipt printer's consumer device.
#pragma once

#include "KIB_XfsDevice.h"

class I_PTR : public KIB_XfsDevice {
 public:
  I_PTR() : KIB_XfsDevice("I_PTR") {}
  explicit I_PTR(const char* family) : KIB_XfsDevice(family) {}
};

class OConsumerPrnDev : public I_PTR {
 public:
  OConsumerPrnDev() : I_PTR("OConsumerPrnDev") {}
};
