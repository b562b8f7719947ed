/*
 * Writes a "NOT AVAILABLE" trace line for a named function and returns the given failure value.
 */
#include "base/NotAvailable.h"

#include "base/LOGMODULE/TLog.h"

int iNotAvailable(const char* name, int failure) {
  g_oTrace.vPrint("%s NOT AVAILABLE\n", name);
  return failure;
}

// The 0 failure value is returned by iNotAvailable and then discarded.
void vNotAvailable(const char* name) { iNotAvailable(name, 0); }
