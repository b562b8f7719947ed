// A state field read with a bound check.
#pragma once

#include "states/CStateManager.h"

class CStateProcessor {
 public:
  static CStateProcessor& GetInstance();
  // value[index] of the record for index 0 to fieldCount - 1, else 255.
  int iGetFieldValue(const tStateRecord& record, int index) const;

 private:
  CStateProcessor() = default;
};
