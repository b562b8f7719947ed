// The rear (operator) maintenance screen as the rest of the system sees it.
// A plain IDScreen is the null object of a terminal without a rear screen:
// every operation does nothing and answers a fixed value.
#pragma once

#include "DevReturn.h"

class IDScreen {
 public:
  IDScreen() = default;
  virtual ~IDScreen() = default;
  virtual int dwInit() { return 0; }
  virtual int vDoMaintenance(int) { return 0; }
  virtual void vUpdateDevStatus(int, int, void*) {}
  virtual void vSetDevStatus(int, int, const tDevReturn*) {}
  virtual void vSendSystemInfo(int) {}
  virtual void vClearCassettes() {}
  virtual void vRefreshSystemInfo() {}
  virtual void vSendLockFlash(int, int, int, int, int) {}
  virtual void vSendUnlockFlash(int, int, int) {}
  virtual void vSendUnlockFlashSuccess(int) {}
  virtual void vProcessCommand(int) {}
  virtual int vAddCashHostReply() { return 1; }
  virtual int vEnterRearSettlement() { return 0; }
  virtual void vShowMainWindow() {}
};
