// The palm-vein state handler.
#pragma once

#include <cstdint>

class CPalmState {
 public:
  static CPalmState& GetInstance();
  virtual ~CPalmState() = default;
  // Reports the palm-vein reader's status with the status character.
  void vReportStatus(char status);
  // Kernel function '+' of a reply: the palm-vein step over the words of
  // the reply's extra data block; NEXT_CMD or NEXT_MSG.
  int iProcReplyStep(const uint16_t* words, int count);

 private:
  CPalmState() = default;
};
