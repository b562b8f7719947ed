/*
 * A single shared statement printer whose status update is handed to iNotAvailable with -1.
 */
#include "print/StatementPrinter.h"

#include "base/NotAvailable.h"

StatementPrinter& StatementPrinter::GetInstance() {
  static StatementPrinter* instance = new StatementPrinter();
  return *instance;
}

int StatementPrinter::iUpdateDevStatus(char) { return iNotAvailable("StatementPrinter::iUpdateDevStatus", -1); }
