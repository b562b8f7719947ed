// The card reader service object.
#pragma once

#include "XFS_IDC.h"

class IDC : public XFS_IDC {
 public:
  explicit IDC(int iCreateArg);
  ~IDC() override;
};
