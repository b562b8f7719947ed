// Text terminal unit library.
#pragma once

#include "KIB_XfsDevice.h"

class TextTerminal : public KIB_XfsDevice {
 public:
  TextTerminal() : KIB_XfsDevice("TextTerminal") {}
  int UnInit() { return iResult("UnInit", nullptr); }
};
