/*
 * Both receipt calls only hand their name and -1 to iNotAvailable and return its result.
 */
#include "Hardware/DeviceAdapters.h"

#include "base/NotAvailable.h"

int ReceiptPrinter::iPrintStrEx(int, const char*, tDevReturn*, int) {
  return iNotAvailable("ReceiptPrinter::iPrintStrEx", -1);
}
int ReceiptPrinter::iCutRight(tDevReturn*) { return iNotAvailable("ReceiptPrinter::iCutRight", -1); }
