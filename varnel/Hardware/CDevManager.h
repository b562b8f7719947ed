// The dispenser manager's fields that the hub reads.
#pragma once

#include <cstdint>

class CDevManager {
 public:
  static CDevManager& GetInstance();
  virtual ~CDevManager() = default;
  // Set by the dispenser's event handling when the host answered a notes
  // message; the hub clears it before each request.
  volatile int32_t m_iNotesAnswerFlag = 0;

 private:
  CDevManager() = default;
};
