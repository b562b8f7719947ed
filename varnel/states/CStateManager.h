// The state table: one record per state number, handed out as copies.
#pragma once

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct tStateRecord {
  char type;
  char type2;
  int32_t value[128];
  char fieldText[128][4];
  int32_t stateNumber;
  int32_t fieldCount;
};
#pragma pack(pop)
static_assert(sizeof(tStateRecord) == 1034);

class CStateManager {
 public:
  static CStateManager& GetInstance();
  virtual ~CStateManager() = default;
  tStateRecord GetState(int number);
  std::string sStateNumToName(int number);
  int iStateNameToNum(const char* name);

 private:
  CStateManager() = default;
};
