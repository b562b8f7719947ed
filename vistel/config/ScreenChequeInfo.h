// The cheque list shown on screens, read from the INI-format file that the
// main application writes during a cheque deposit.
#pragma once

#include <cstdint>
#include <string>

struct tScreenCheque {
  char16_t szSN[64];
  char16_t szBackImage[256];
  char16_t szFrontImage[256];
  char16_t szDerivedAmount[32];
  char16_t szEnteredAmount[32];
};

struct tScreenChequeInfo {
  tScreenCheque aCheques[50];
  uint16_t wCount;
  uint16_t wTotalCount;
  char16_t szTotalAmount[32];
  uint16_t wTotalInserted;
  uint16_t wTotalPage;
  uint16_t wCurrentPageIndex;
  uint16_t wMaxItemFromOnePage;
  char16_t szCurrentPageIndexString[32];
};

// Clears the record and fills it from the file; a null path leaves it untouched.
void vLoadScreenChequeInfo(tScreenChequeInfo* info, const char* path);
