// Cash unit records shared by the cash unit model, the note mix, the logical
// cassettes, the dispenser adapter and the hub.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CdmRecords.h"

// tCashBox, tNotesAllot and tDispense are the dispenser library's records
// (CdmRecords.h).

// One logical cash box of the model: 44 bytes, packed.
#pragma pack(push, 1)
struct tCashBoxInfo {
  int32_t iLoaded;     // notes loaded
  int32_t iValue;      // denomination; 0: the unit is not present
  int32_t iRemaining;  // notes remaining
  int32_t iDispensed;
  int32_t iRejected;
  int32_t iRetracted;
  int32_t iNoteType;   // 1, 2, 3 ... from the money-box table; 0 none
  char cHopper;        // '1'..'8' (0xFF or 0 when none)
  char cStatus;        // '0' good, '1' low, '2' empty, '3' error, '4' missing, '7' full, '8' high
  char szId[6];
  char szCurrency[8];
};

// One money-box slot: 29 bytes, packed.
struct tMoneyBoxInfo {
  char szCurrency[10];
  int32_t iValue;
  char cReserved;
  char szUnitId[10];
  int32_t iNoteType;
};

// One entry of the dispenser adapter's cassette map: 15 bytes, packed.
struct tCdmBoxMap {
  char szId[6];
  char cHopper;
  int32_t iNoteType;
  int32_t iStatus;  // '0', '2' or '4'
};
#pragma pack(pop)
static_assert(sizeof(tCashBoxInfo) == 44);
static_assert(offsetof(tCashBoxInfo, cHopper) == 28 && offsetof(tCashBoxInfo, szId) == 30);
static_assert(sizeof(tMoneyBoxInfo) == 29);
static_assert(sizeof(tCdmBoxMap) == 15);

// Ids of 6 bytes compared as texts.
inline bool bSameId(const char* a, const char* b) { return std::strncmp(a, b, 6) == 0; }

// Shared device status code: [CARDREADER] StatusCodes and the front of the
// DDC status codes.
extern int deviceStatusCode;
// Automatic dispenser reset attempts.
extern int dispenserResetAttempts;
// Set when the dispenser reports a blocking code (15356-15360).
extern int g_iDispenserBlocked;
