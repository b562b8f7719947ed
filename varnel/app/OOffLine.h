// Off-line mode (terminal mode 4): tells the host link that the terminal is
// off-line and waits for the line or the host's first command.
#pragma once

#include <cstdint>

class OOffLine {
 public:
  static OOffLine& GetInstance();
  virtual ~OOffLine() = default;
  // The next terminal mode (never 4; 0 when Varnel ends).
  int iDoOffLine();
  // Starts the dial-up worker when the dial-up interval has passed.
  void vCheckDialUp();
  int iEntryCount() const { return m_iEntryCount; }
  void vShowOffLineScreen();

  volatile int64_t lastDialUpTime = 0;
  int32_t firstEntry = 1;

 private:
  OOffLine() = default;
  void vRideOutUpsPower();
  // The DDC dialect's device checks on leaving the mode.
  void vExitDdc(int next);
  int32_t m_iEntryCount = 0;
};
