// Helpers of the additional devices: the rear-settlement state.
#pragma once

#include <atomic>

class OAdditionalDevHandle {
 public:
  static OAdditionalDevHandle& GetInstance();
  // Nonzero while a rear settlement runs.
  void vSetRearSetState(int state) { m_iRearSetState = state; }
  int iGetRearSetState() const { return m_iRearSetState; }

 private:
  std::atomic<int> m_iRearSetState{0};
};
