#include "Hardware/DeviceAdapters.h"

#include <cstring>

#include "base/LOGMODULE/TLog.h"

void ReceiptPrinter::vHandleEvent(int event, void*, int) { g_oTrace.vPrint("RECEIPT PRINTER EVENT %d\n", event); }
