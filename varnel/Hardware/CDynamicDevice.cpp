#include "Hardware/CDynamicDevice.h"

#include "base/NotAvailable.h"

CDynamicDevice& CDynamicDevice::GetInstance() {
  static CDynamicDevice instance;
  return instance;
}

void CDynamicDevice::vLoadConfig() { vNotAvailable("CDynamicDevice::vLoadConfig"); }

void CDynamicDevice::vInit() { vNotAvailable("CDynamicDevice::vInit"); }

// Without dynamic devices there is no pipe to start.
void CDynamicDevice::vStartPipes() {}
