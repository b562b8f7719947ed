// Cash dispenser library: the dispenser and the coin dispenser.
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// One cash unit as the library reports it.
struct tCashUnitInfo {
  char cNumber;   // unit number character '1'..'8'
  char cType;     // unit type character
  char cStatus;   // '0' fine, '1' low, '2' empty ...
  int32_t iCount;
  char szName[16];  // unit name ("CASS1" ...)
};

class ICDM : public KIB_XfsDevice {
 public:
  ICDM() : KIB_XfsDevice("ICDM") {}
  explicit ICDM(const char* family) : KIB_XfsDevice(family) {}
  // Up to max units into units; the number of units, or -1 on a fault.
  int GetCashUnitInfo(tCashUnitInfo* units, int max, tDevReturn* ret, int timeoutMs = 180000);
};

// The dispenser's own class.
class IKIB_CDM : public ICDM {
 public:
  IKIB_CDM() : ICDM("IKIB_CDM") {}
};
