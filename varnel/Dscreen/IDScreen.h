// The rear maintenance screen: the device table and the system information.
#pragma once

#include <cstddef>
#include <cstdint>

struct tDevReturn;

// The report's RET line is left out (CommonConfig.ini [CUSTOMIZE]
// DeleteRTNLine, read again with every report file).
extern int32_t g_iDeleteRTNLine;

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

  // Report templates. A report file of the configuration folder appended to
  // out without its empty and ';' comment lines, lines joined by CR LF;
  // false when it cannot be read or the text does not fit out.
  static bool bReadTextFile(char* out, size_t size, const char* name);
  // The parameter in square brackets right behind the first tag in text,
  // without its brackets; false when there is none or it is empty.
  static bool bGetTemplateTagParam(const char* tag, const char* text, char* out, size_t size);
  // Plain mode: the value appended to the report. Template mode: every tag
  // (with its parameter) replaced by the value, a blank for an empty one;
  // "<AbnormalInfo>" with a parameter ending in 1 hands the report's text
  // before the parameter back in value. False when a result does not fit
  // its buffer (the buffers are then left as they were).
  static bool bFillTemplateTag(const char* tag, char* value, size_t valueSize, char* report, size_t reportSize);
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
