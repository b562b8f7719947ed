// The result record of every device library call: 8 entries of 272 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct tDevReturn {
  int32_t iLogicCode;  // 0 success
  int32_t iPhyCode;
  int32_t iHardware;
  int32_t iType;  // error class
  char acDevReturn[128];
  char acDescription[128];
};
static_assert(sizeof(tDevReturn) == 272);
static_assert(offsetof(tDevReturn, acDescription) == 144);

constexpr int kDevReturnEntries = 8;
