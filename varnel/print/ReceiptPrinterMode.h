// The receipt printer's print mode as configured ([RPTR] PrintMode); the
// receipt printer object takes it when it is created.
#pragma once

#include <cstdint>

class ReceiptPrinterMode {
 public:
  static void vSetPrintMode(int32_t mode) { s_iPrintMode = mode; }
  static int32_t iGetPrintMode() { return s_iPrintMode; }

 private:
  static inline int32_t s_iPrintMode = 0;
};
