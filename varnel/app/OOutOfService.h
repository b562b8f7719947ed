// Out-of-service mode (terminal mode 2): the host link is up but the
// terminal serves no cardholder; runs the host commands allowed meanwhile.
#pragma once

#include <cstdint>

class OOutOfService {
 public:
  static OOutOfService& GetInstance();
  virtual ~OOutOfService() = default;
  // The next terminal mode (0 when Varnel ends).
  int iDoOutOfService();
  void vShowScreen();

  int32_t remoteMaintenance = 0;

 private:
  OOutOfService() = default;
  void vRefreshCardState();
  void vHandleCommand(int code);
  void vShowEntryScreen();
  int32_t m_iCardStateCopy = 0;
};
