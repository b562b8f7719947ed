// The rear maintenance screen: the device table and the system information.
#pragma once

#include <cstdint>

struct tDevReturn;

// The do-nothing screen of a terminal without a rear screen.
class IDScreen {
 public:
  virtual ~IDScreen() = default;
  // Loads the screen description and registers the callbacks once.
  virtual uint32_t dwInit();
  // A device row with its result and record, sent to the screen.
  virtual void vUpdateDevStatus(int row, int result, const tDevReturn* ret);
  // A device row without sending.
  virtual void vSetDevStatus(int row, int status, const tDevReturn* ret);
  virtual void vSendSystemInfo(int flag);
};

class ODScreen : public IDScreen {
 public:
  // Rear-screen mode 2 or 3: the rear screen; otherwise the do-nothing one.
  static IDScreen* oGetInstance();
  uint32_t dwInit() override;
  void vUpdateDevStatus(int row, int result, const tDevReturn* ret) override;
  void vSetDevStatus(int row, int status, const tDevReturn* ret) override;
  void vSendSystemInfo(int flag) override;
};
