// Cash box operations of the reply execution, built with the cash-unit model.
#include "base/LOGMODULE/TLog.h"
#include "cash/OCashBox.h"

int OCashBox::iInitCashBox() {
  g_oTrace.vPrintError("OCashBox::iInitCashBox NOT AVAILABLE\n");
  return 1;
}
int OCashBox::iAllotDispenseNotes(const int*, int, tDispense*) {
  g_oTrace.vPrintError("OCashBox::iAllotDispenseNotes NOT AVAILABLE\n");
  return 1;
}
