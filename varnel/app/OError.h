// Exception and device-failure reports, and the terminal's network error codes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "DevReturn.h"

class OError {
 public:
  OError();
  virtual ~OError();

  int vLogException(const char* place, const char* message, int32_t code);
  int vLogDevReturn(const tDevReturn* entries);
  int32_t iMapSocketError(int socketError);
  // Puts a fixed exception prefix in place of resource string 148.
  void vSetExceptionPrefix(const char* prefix);

 private:
  // Resource string 148 of the resource library, at most 255 characters.
  std::string strExceptionPrefix();

  std::string m_strPrefix;
  bool m_bPrefixSet = false;
  std::once_flag m_onceResource;
  HMODULE m_hResource = nullptr;
  int32_t m_iLastCode;
  int32_t m_iLastThird;
};

extern OError g_oError;
