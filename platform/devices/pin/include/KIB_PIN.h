// PIN pad library: the PIN pad device and its two key stores.
#pragma once

#include "KIB_XfsDevice.h"

class IPIN : public KIB_XfsDevice {
 public:
  IPIN() : KIB_XfsDevice("IPIN") {}
  explicit IPIN(const char* family) : KIB_XfsDevice(family) {}
};

// Key store of the plain PIN pad.
class OUserKey : public IPIN {
 public:
  OUserKey() : IPIN("OUserKey") {}
  int iGetStatus(tDevReturn* ret) { return GetStatus(ret); }
};

// Key store of the encrypting PIN pad.
class OEPPUserKey : public IPIN {
 public:
  OEPPUserKey() : IPIN("OEPPUserKey") {}
  int iGetStatus(tDevReturn* ret) { return GetStatus(ret); }
};
