/*
 * Provides the device-push singleton accessor. The configuration read and the thread body forward
 * to iNotAvailable with 0.
 */
#include "aux/CRegularUpdateDeviceInfo.h"

#include "base/NotAvailable.h"

CRegularUpdateDeviceInfo& CRegularUpdateDeviceInfo::GetInstance() {
  static CRegularUpdateDeviceInfo* instance = new CRegularUpdateDeviceInfo();
  return *instance;
}

bool CRegularUpdateDeviceInfo::bReadConfig() {
  // bReadConfig is true only when iNotAvailable returns non-zero.
  return iNotAvailable("CRegularUpdateDeviceInfo::bReadConfig", 0) != 0;
}

int CRegularUpdateDeviceInfo::Svc() { return iNotAvailable("CRegularUpdateDeviceInfo::Svc", 0); }
