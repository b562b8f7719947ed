// The printer interface through which the DDC control-sequence parser and
// the transaction code print forms and cut the paper.
#pragma once

#include "DevReturn.h"

class IPrinterDev {
 public:
  virtual ~IPrinterDev() = default;
  // 0 success. mediaControl 0 means 21; 16 asks for a print that is not cut.
  virtual int iPrintForm(const char* /*form*/, const char* /*media*/, int /*reserved*/, int /*value1*/,
                         int /*value2*/, int /*mediaControl*/, int /*reserved*/, int /*reserved*/, int /*reserved*/,
                         int /*withoutCurrentPicture*/, int /*printNow*/) {
    return 0;
  }
  virtual int iCut(tDevReturn* /*result*/) { return 0; }
};
