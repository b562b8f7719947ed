// Receipt printer operations of the reply execution, built with the printer adapter.
#include "Hardware/DeviceAdapters.h"
#include "base/LOGMODULE/TLog.h"

// Logs the call and returns -1 without reading the device; iPrintStr, iCut and iPrintForm below do
// the same and ignore every argument.
int ReceiptPrinter::iGetStatus(tDevReturn*) {
  g_oTrace.vPrintError("ReceiptPrinter::iGetStatus NOT AVAILABLE\n");
  return -1;
}
int ReceiptPrinter::iPrintStr(unsigned, const char*, tDevReturn*, unsigned char, int) {
  g_oTrace.vPrintError("ReceiptPrinter::iPrintStr NOT AVAILABLE\n");
  return -1;
}
int ReceiptPrinter::iCut(tDevReturn*) {
  g_oTrace.vPrintError("ReceiptPrinter::iCut NOT AVAILABLE\n");
  return -1;
}
int ReceiptPrinter::iPrintForm(const char*, const char*, int, int, int, int, int, int, int, int, int) {
  g_oTrace.vPrintError("ReceiptPrinter::iPrintForm NOT AVAILABLE\n");
  return -1;
}
