// One row of the check-out service's transaction-detail table, kept by the
// cash-in facade and the cheque deposit for the current deposit: 6344 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct tTransDetail {
  char acUnused[4];
  char szTime[32];
  char szType[8];
  char szSEQ[8];
  char szPAN[32];
  char szAccount[32];
  char szTotalAmount[32];
  char szNotes[32];
  char szNoCheck[8];
  char szMicrAmount[6144];
  char szCassette[8];
  int32_t iPrintFlag;
};
#pragma pack(pop)
static_assert(sizeof(tTransDetail) == 6344);
static_assert(offsetof(tTransDetail, szTime) == 4 && offsetof(tTransDetail, szSEQ) == 44 &&
              offsetof(tTransDetail, szAccount) == 84 && offsetof(tTransDetail, szMicrAmount) == 188 &&
              offsetof(tTransDetail, szCassette) == 6332 && offsetof(tTransDetail, iPrintFlag) == 6340);
