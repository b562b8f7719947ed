// Dispenser operations of the reply execution, built with the dispenser adapter.
#include "Hardware/DeviceAdapters.h"
#include "base/LOGMODULE/TLog.h"

// Logs an error and reports failure without touching the device; the calls below do the same, with
// bHasShutter reporting no shutter.
bool OCDM::iDispense(tDispense*) {
  g_oTrace.vPrintError("OCDM::iDispense NOT AVAILABLE\n");
  return false;
}
bool OCDM::bDeliver() {
  g_oTrace.vPrintError("OCDM::bDeliver NOT AVAILABLE\n");
  return false;
}
bool OCDM::bIsMoneyTaken(unsigned) {
  g_oTrace.vPrintError("OCDM::bIsMoneyTaken NOT AVAILABLE\n");
  return false;
}
// On this false, IfNotesThenRetract clears its recovery counter and returns 1.
bool OCDM::bRetract(int, int*, int*, int*, void*) {
  g_oTrace.vPrintError("OCDM::bRetract NOT AVAILABLE\n");
  return false;
}
bool OCDM::bReject(int*) {
  g_oTrace.vPrintError("OCDM::bReject NOT AVAILABLE\n");
  return false;
}
// Unlike its neighbours, it returns 0 after logging.
int OCDM::iCloseShutter() {
  g_oTrace.vPrintError("OCDM::iCloseShutter NOT AVAILABLE\n");
  return 0;
}
bool OCDM::bHasShutter() {
  g_oTrace.vPrintError("OCDM::bHasShutter NOT AVAILABLE\n");
  return false;
}
