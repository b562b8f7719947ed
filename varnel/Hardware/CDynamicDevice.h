// Extra devices named by the configuration. This terminal has no device
// class for them yet: start-up gets the not-available path.
#pragma once

class CDynamicDevice {
 public:
  static CDynamicDevice& GetInstance();
  virtual ~CDynamicDevice() = default;
  void vInit();
  void vStartPipes();
  int iGetCount() const { return 0; }
};
