// The rear maintenance screen: the device table and the system information.
#pragma once

struct tDevReturn;

class IDScreen {
 public:
  virtual ~IDScreen() = default;
  // A device row with its result and record, sent to the screen.
  virtual void vUpdateDevStatus(int row, int result, const tDevReturn* ret);
  // A device row without sending.
  virtual void vSetDevStatus(int row, int status, const tDevReturn* ret);
  virtual void vSendSystemInfo(int flag);
};

class ODScreen : public IDScreen {
 public:
  // The rear maintenance screen object of the rear-screen mode.
  static IDScreen* oGetInstance();
};
