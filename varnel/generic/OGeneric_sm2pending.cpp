// Hub services of the reply execution, built with the hub.
#include "base/LOGMODULE/TLog.h"
#include "generic/OGeneric.h"

// Each member here ignores its arguments and traces a NOT AVAILABLE error. The members that return
// int return 1.
int OGeneric::iReviewReplyWithApp(tTransReplyRecord*) {
  g_oTrace.vPrintError("OGeneric::iReviewReplyWithApp NOT AVAILABLE\n");
  return 1;
}
void OGeneric::SetNextState(const char*) { g_oTrace.vPrintError("OGeneric::SetNextState NOT AVAILABLE\n"); }
void OGeneric::SetFuncType(char) { g_oTrace.vPrintError("OGeneric::SetFuncType NOT AVAILABLE\n"); }
int OGeneric::iNotifyAppKernelChar(char) {
  g_oTrace.vPrintError("OGeneric::iNotifyAppKernelChar NOT AVAILABLE\n");
  return 1;
}
int OGeneric::iNotifyAppKernelResult(char, int) {
  g_oTrace.vPrintError("OGeneric::iNotifyAppKernelResult NOT AVAILABLE\n");
  return 1;
}
// OGeneric_ocrpending.cpp defines this same member too, so only one of the two files can be linked
// into a build.
void OGeneric::vSaveOCRImageInfo(const char*, const void*, int) {
  g_oTrace.vPrintError("OGeneric::vSaveOCRImageInfo NOT AVAILABLE\n");
}
