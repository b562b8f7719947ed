// The receipt printer's guidance light: on (flashing) when a receipt is
// presented, off again after a time-out, on a worker thread of its own.
#pragma once

#include <cstdint>

class CRcptSiuManager {
 public:
  static CRcptSiuManager* GetInstance();
  virtual ~CRcptSiuManager() = default;
  void vLightOn();
  // 1 starts the switch-off worker, 0 switches the light off now.
  void vSetLightTimer(int start);
  void vResetTimer();
  void vInitTimeout();
  // 0 running, 1 expired, 2 switched off.
  int iCheckTimeout();
  void vSetState(int state) { m_iState = state; }
  // Ends the switch-off worker's wait as its time-out would.
  void vSetDone() { if (m_iState == 0) m_iState = 1; }
  void vStartOffTimer();
  void vLightOff();
  int iGetTimeout() const { return m_iTimeout; }

 private:
  CRcptSiuManager() = default;
  volatile int64_t m_llStartTime = 0;
  volatile int64_t m_llCheckTime = 0;
  volatile int m_iState = 0;
  int m_iDdcDefaultTimeout = 10;
  int m_iTimeout = 0;
};

// The switch-off worker; returns at once when one already runs.
unsigned RcptLightOffProc(void*);
// 1 while a switch-off worker runs.
extern volatile int g_iRcptLightWorkers;
