// Cash unit records shared by the cash unit model, the logical cassettes and
// the hub.
#pragma once

#include <cstdint>
#include <cstring>

// Cash unit record of the device libraries as the cash unit model reads it:
// 66 bytes. Fields used: the 32-bit counts at bytes 4 (count), 8
// (remaining), 12, 16, 20 and 62, the type digit at 28, the status
// character at 29, the unit name from 31 and the type letter at 38.
struct tCashBox {
  char cNumber;
  char acData[65];

  int32_t iValueAt(int offset) const {
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(this) + offset, sizeof v);
    return v;
  }
  void vSetValueAt(int offset, int32_t v) { std::memcpy(reinterpret_cast<char*>(this) + offset, &v, sizeof v); }
  char cTypeDigit() const { return acData[27]; }
  char cStatus() const { return acData[28]; }
};
static_assert(sizeof(tCashBox) == 66);

// One logical cash box of the model: 44 bytes.
struct tCashBoxInfo {
  int32_t iLoaded;     // byte 0
  int32_t iValue;      // byte 4: denomination value
  int32_t iRemaining;  // byte 8
  int32_t iDispensed;  // byte 12
  int32_t iRejected;   // byte 16
  int32_t iRetracted;  // byte 20
  char cNumber;        // unit number character
  char cType;          // '1' notes, '2' reject, '6' retract
  char cStatus;        // '0' good, '1' low, '2' empty, '4' fault, '7' full
  char szName[17];
};
static_assert(sizeof(tCashBoxInfo) == 44);

// Shared device status code: [CARDREADER] StatusCodes and the front of the
// DDC status codes.
extern int deviceStatusCode;
// Automatic dispenser reset attempts.
extern int dispenserResetAttempts;
// Set when the dispenser reports a blocking code (15356-15360).
extern int g_iDispenserBlocked;
