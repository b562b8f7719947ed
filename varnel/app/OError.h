// Exception and device-failure reports, and the terminal's network error codes.
#pragma once

#include <cstdint>
#include <string>

#include "DevReturn.h"

class OError {
 public:
  OError();
  virtual ~OError();

  int vLogException(const char* place, const char* message, int32_t code);
  int vLogDevReturn(const tDevReturn* entries);
  int32_t iMapSocketError(int socketError);
  // The text of the resource library's exception prefix (string 148).
  void vSetExceptionPrefix(const char* prefix);

 private:
  std::string m_strPrefix;
  int32_t m_iLastCode;
  int32_t m_iLastThird;
};

extern OError g_oError;
