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

// The transaction store's record of one operation: its header (filled by the
// in-service state) and one entry per note serial-number record.
#pragma pack(push, 1)
struct tTransStoreHeader {
  char szKind[5];       // "%d" of the transaction kind
  char szIdentity[13];  // the terminal's identity
  char szVersion[11];   // "00001"
  char szDate[9];       // "%04d%02d%02d"
  char szTime[7];       // "%02d%02d%02d"
  char szSerial[26];    // the transaction's serial number
  char szCounter[129];  // "%d" of the transaction counter
  char acZero[16];
  double dAmount;
  int32_t iReserved;
};
struct tTransStoreEntry {
  int32_t iIndex;
  int32_t iNoteId;
  char acZero[4];
  char szHeaderText[42];  // the header's text at byte 71
  char szFixed1[9];       // "00000"
  char szSerialNumber[33];
  char szFixed2[9];  // "11111111"
  char szText[263];  // the record's text at byte 99
};
#pragma pack(pop)
static_assert(sizeof(tTransStoreHeader) == 228 && offsetof(tTransStoreHeader, szIdentity) == 5 &&
              offsetof(tTransStoreHeader, szVersion) == 18 && offsetof(tTransStoreHeader, szDate) == 29 &&
              offsetof(tTransStoreHeader, szTime) == 38 && offsetof(tTransStoreHeader, szSerial) == 45 &&
              offsetof(tTransStoreHeader, szCounter) == 71 && offsetof(tTransStoreHeader, acZero) == 200 &&
              offsetof(tTransStoreHeader, dAmount) == 216 && offsetof(tTransStoreHeader, iReserved) == 224);
static_assert(sizeof(tTransStoreEntry) == 368 && offsetof(tTransStoreEntry, szHeaderText) == 12 &&
              offsetof(tTransStoreEntry, szFixed1) == 54 && offsetof(tTransStoreEntry, szSerialNumber) == 63 &&
              offsetof(tTransStoreEntry, szFixed2) == 96 && offsetof(tTransStoreEntry, szText) == 105);
