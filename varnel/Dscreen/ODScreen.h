// The rear maintenance screen.
#pragma once

#include "DevReturn.h"

class IDScreen {
 public:
  virtual ~IDScreen() = default;
  // Updates one device row (4 receipt printer, 3 journal printer) without sending it.
  virtual void vSetDevStatus(int row, int code, const tDevReturn* result) = 0;
  virtual void vSendSystemInfo(int page) = 0;
};

class ODScreen {
 public:
  static IDScreen* oGetInstance();
};
