// Extra devices named by the configuration. This terminal has no device
// class for them yet: start-up gets the not-available path.
#pragma once

class CDynamicDevice {
 public:
  static CDynamicDevice& GetInstance();
  virtual ~CDynamicDevice() = default;
  // The XFS settings of the extra devices.
  void vLoadConfig();
  void vInit();
  void vStartPipes();
  int iGetCount() const { return 0; }
};
