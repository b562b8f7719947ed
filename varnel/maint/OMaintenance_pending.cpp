/*
 * Maintenance key stubs that only trace that they are not available: sending returns 1 and reading
 * returns the character code 27.
 */
#include "maint/OMaintenance.h"

#include "base/LOGMODULE/TLog.h"

int OMaintenance::iSendMaintKey(char) {
  g_oTrace.vPrint("OMaintenance::iSendMaintKey NOT AVAILABLE\n");
  return 1;
}

char OMaintenance::cGetMaintKey(int, int) {
  g_oTrace.vPrint("OMaintenance::cGetMaintKey NOT AVAILABLE\n");
  return 27;
}
