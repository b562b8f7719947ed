// Records of the cash dispenser library that the cash unit model shares:
// the cash unit and the dispense request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
// One cash unit: 66 bytes.
struct tCashBox {
  char acCurrency[4];
  int32_t iValue;       // denomination
  int32_t iCount;       // notes remaining
  int32_t iLoaded;      // initial count
  int32_t iDispensed;
  int32_t iRejected;
  int32_t iRetracted;
  char cNumber;         // hopper digit
  char cStatus;         // status character '0' good ... '4' missing
  uint8_t ucCuStatus;   // 0 OK, 1 FULL, 2 HIGH, 3 LOW, 4 EMPTY, 5 INOP, 6 MISSING, 7 NOVAL, 8 NOREF, 9 MANIP
  char szId[6];
  uint8_t ucType;       // 0 recycling, 2 retract, 3 recycling count, 6 reject, 240 bill, 255 cash-in
  char szTypeText[20];
  int32_t iCapacity;
  int32_t iCashInCount;

  int32_t iValueAt(int offset) const {
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(this) + offset, sizeof v);
    return v;
  }
  void vSetValueAt(int offset, int32_t v) { std::memcpy(reinterpret_cast<char*>(this) + offset, &v, sizeof v); }
};

// One entry of a dispense request: 27 bytes.
struct tNotesAllot {
  char szId[6];
  char acCurrency[4];
  int32_t iRequested;
  int32_t iDispensed;
  int32_t iRejected;
  char cHopper;
  char acReserved[4];
};

// The dispense request: a header and 32 entries.
struct tDispense {
  int32_t iHeader;
  tNotesAllot aNotes[32];
};

#pragma pack(pop)
static_assert(sizeof(tCashBox) == 66);
static_assert(offsetof(tCashBox, cNumber) == 28 && offsetof(tCashBox, szId) == 31 &&
              offsetof(tCashBox, ucType) == 37 && offsetof(tCashBox, iCapacity) == 58);
static_assert(sizeof(tNotesAllot) == 27 && offsetof(tNotesAllot, iRequested) == 10 &&
              offsetof(tNotesAllot, cHopper) == 22);
static_assert(sizeof(tDispense) == 868);
