/*
 * Provides the hub-called OEPPKey operations, each returning iNotAvailable's result with its own
 * failure value: -1 for the int methods and '?' from cGetKey. iCryptData also sets any output
 * length to 0 first.
 */
#include "app/DeviceGlobals.h"

#include "base/NotAvailable.h"

int OEPPKey::iCryptData(const char*, int, const char*, const unsigned char*, int, const unsigned char*, int,
                        unsigned char*, unsigned* outLength, tDevReturn*) {
  if (outLength) *outLength = 0;
  return iNotAvailable("OEPPKey::iCryptData", -1);
}
char OEPPKey::cGetKey(const char*, double, int, int) { return static_cast<char>(iNotAvailable("OEPPKey::cGetKey", '?')); }
int OEPPKey::iEnableKey(const char*, int) { return iNotAvailable("OEPPKey::iEnableKey", -1); }
int OEPPKey::iStopKeyInput() { return iNotAvailable("OEPPKey::iStopKeyInput", -1); }
