// Out-of-service mode (terminal mode 2): the host link is up but the
// terminal serves no cardholder; runs the host commands allowed meanwhile.
#pragma once

#include <cstdint>
#include <functional>

class OOutOfService {
 public:
  static OOutOfService& GetInstance();
  virtual ~OOutOfService() = default;
  // The next terminal mode (0 when Varnel ends).
  int iDoOutOfService();

  // Host key loading (CNTR_LOADKEY): 0 done; a failure when empty.
  std::function<int()> loadKey;
  int32_t remoteMaintenance = 0;

 private:
  OOutOfService() = default;
  void vRefreshCardState();
  int32_t m_iCardStateCopy = 0;
};
