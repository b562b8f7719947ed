// The state tables of the host and the local folder.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
// One state of the state table.
struct tStateRecord {
  char acType[2];
  int32_t aiValue[128];
  char acText[512];
  int32_t iNumber;
  int32_t iFieldCount;
};
#pragma pack(pop)
static_assert(sizeof(tStateRecord) == 1034);

class CStateManager {
 public:
  static CStateManager& GetInstance();
  virtual ~CStateManager() = default;
  // Clears the loaded table.
  void vClear();
  // Loads the state files of the host folder (0) or the local folder (1); 0.
  int iLoadStateTables(int which);
  // A copy of the state's record (the default close state when missing); 0.
  int GetState(int number, tStateRecord* out);

 private:
  CStateManager() = default;
};
