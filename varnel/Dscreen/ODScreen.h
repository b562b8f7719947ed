// The rear maintenance screen object.
#pragma once

#include "Hardware/IDScreen.h"

class ODScreen {
 public:
  static IDScreen* oGetInstance();
};
