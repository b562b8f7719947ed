// The rear maintenance screen: the device table and the system information.
#pragma once

#include <cstdint>

struct tDevReturn;

// The do-nothing screen of a terminal without a rear screen: every operation
// does nothing, and those with a result give a fixed one, so callers never
// ask whether a rear screen is there.
class IDScreen {
 public:
  virtual ~IDScreen() = default;
  // Loads the screen description and registers the callbacks once.
  virtual uint32_t dwInit();
  // The operator's maintenance on the rear screen, with the operator
  // password time-out (-1 none); returns when the operator leaves it.
  virtual int vDoMaintenance(int passwordTimeout);
  // A device row with its result and record, sent to the screen.
  virtual void vUpdateDevStatus(int row, int result, const tDevReturn* ret);
  // A device row without sending.
  virtual void vSetDevStatus(int row, int status, const tDevReturn* ret);
  virtual void vSendSystemInfo(int flag);
  // Clears the cash-in and item cassettes shown on the rear screen.
  virtual void vClearCassettes();
  virtual void vRefreshSystemInfo();
  virtual void vSendLockFlash(const char* cmd, const char* retContext, int sid, const char* retCode,
                              const char* screenType);
  virtual void vSendUnlockFlash(const char* cmd, const char* retContext, int sid);
  virtual void vSendUnlockFlashSuccess(const char* cmd);
  virtual void vProcessCommand(int command);
  // The host's confirmation of an operator's cash-unit clear; non-zero lets
  // the clear go ahead.
  virtual int vAddCashHostReply();
  // Non-zero when the operator starts a rear settlement.
  virtual int vEnterRearSettlement();
  virtual void vShowMainWindow();
};

class ODScreen : public IDScreen {
 public:
  // Rear-screen mode 2 or 3: the rear screen; otherwise the do-nothing one.
  static IDScreen* oGetInstance();
  uint32_t dwInit() override;
  int vDoMaintenance(int passwordTimeout) override;
  void vUpdateDevStatus(int row, int result, const tDevReturn* ret) override;
  void vSetDevStatus(int row, int status, const tDevReturn* ret) override;
  void vSendSystemInfo(int flag) override;
  void vClearCassettes() override;
  void vRefreshSystemInfo() override;
  void vSendLockFlash(const char* cmd, const char* retContext, int sid, const char* retCode,
                      const char* screenType) override;
  void vSendUnlockFlash(const char* cmd, const char* retContext, int sid) override;
  void vSendUnlockFlashSuccess(const char* cmd) override;
  void vProcessCommand(int command) override;
  int vAddCashHostReply() override;
  int vEnterRearSettlement() override;
  void vShowMainWindow() override;
};
