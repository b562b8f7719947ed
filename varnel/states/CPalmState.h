// The palm-vein state handler.
#pragma once

class CPalmState {
 public:
  static CPalmState& GetInstance();
  virtual ~CPalmState() = default;
  // Reports the palm-vein reader's status with the status character.
  void vReportStatus(char status);

 private:
  CPalmState() = default;
};
