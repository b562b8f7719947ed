#pragma once
// The supervisor screens and the supervisor transaction table, loaded on
// entry to maintenance mode and read by the supervisor transaction request.
#include <cstdint>

struct tSupervisorScreenEntry {
  char szOpCode[9];
  char szText1[8];
  char szText2[8];
};

struct tSupervisorScreen {
  char szName[4];
  int32_t iEntryCount;
  char szTrack1[79];
  char szTrack2[40];
  char szTrack3[107];
  int32_t iDigit;
  int32_t iNumber;
  int32_t aiNumbers[10];
  int32_t aiDigits[10];
  tSupervisorScreenEntry aEntries[11];
  int32_t aiAmountFlags[10];
};

// iType -1 ends the table.
struct tSupervisorTrans {
  int32_t iType;
  char szScreen[4];
  int32_t iIndex;
};
static_assert(sizeof(tSupervisorTrans) == 12);

constexpr int kSupervisorScreens = 11;
constexpr int kSupervisorTransEntries = 32;

extern tSupervisorScreen g_atSupervisorScreens[kSupervisorScreens];
extern tSupervisorTrans g_atSupervisorTrans[kSupervisorTransEntries];

// Empties both tables (every transaction entry of type -1).
void vClearSupervisorTables();
