#include "Hardware/CDynamicDevice.h"

#include "base/LOGMODULE/TLog.h"

CDynamicDevice& CDynamicDevice::GetInstance() {
  static CDynamicDevice instance;
  return instance;
}

void CDynamicDevice::vInit() { g_oTrace.vPrint("DYNAMIC DEVICES NOT AVAILABLE.\n"); }

void CDynamicDevice::vStartPipes() {}
