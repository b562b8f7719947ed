/*
 * vBroadcastDeviceEventNoData ignores its arguments and only traces NOT AVAILABLE.
 */
#include "base/LOGMODULE/TLog.h"
#include "generic/OGeneric.h"

void OGeneric::vBroadcastDeviceEventNoData(int, const std::vector<std::string>&) {
  g_oTrace.vPrint("OGeneric::vBroadcastDeviceEventNoData NOT AVAILABLE\n");
}
