// The buffer-manipulation states of the DDC dialect ('@E' ... '@Q'): they
// compare, copy, load, shift and add the shared buffers and set the next
// state; none shows a screen or waits.
#pragma once

#include "states/CStateManager.h"

class OBufferStates {
 public:
  static OBufferStates& GetInstance();
  virtual ~OBufferStates() = default;
  // The enhanced type index (18-21, 24-29) of a '@' type letter; -1 for none.
  static int iTypeIndex(char letter);
  // Runs the handler of the index on the current state.
  void vProcess(int typeIndex);

  void vProcStateType_aE(const tStateRecord& r);
  void vProcStateType_aF(const tStateRecord& r);
  void vProcStateType_aG(const tStateRecord& r);
  void vProcStateType_aH(const tStateRecord& r);
  void vProcStateType_aL(const tStateRecord& r);
  void vProcStateType_aM(const tStateRecord& r);
  void vProcStateType_aN(const tStateRecord& r);
  void vProcStateType_aO(const tStateRecord& r);
  void vProcStateType_aP(const tStateRecord& r);
  void vProcStateType_aQ(const tStateRecord& r);

 private:
  OBufferStates() = default;
};
