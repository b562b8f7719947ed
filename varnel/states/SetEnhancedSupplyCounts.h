// The command of CNTR_CLEARENHANCEDSUPPLYCOUNTS: built, run once, destroyed.
#pragma once

class SetEnhancedSupplyCounts {
 public:
  virtual ~SetEnhancedSupplyCounts() = default;
  int iExecute();
};
