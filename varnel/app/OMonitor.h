// Tells the outside monitor program a status value.
#pragma once

#include <cstdint>

class OMonitor {
 public:
  virtual ~OMonitor();
  // 1 when the monitor window took the message, 0 when it is missing or did not answer.
  int bNotifyMonitor(int32_t value);
};
