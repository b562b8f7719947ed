// The screen-update field of a transaction reply, split into screen files,
// and the screen texts read back from them.
#pragma once

#include <windows.h>

#include <cstdint>

class OZEPScreen {
 public:
  OZEPScreen() = default;
  virtual ~OZEPScreen();
  // The reply's screen-update field without its first four characters.
  void vProcessScreenUpdate(const char* text);
  // The text after the last cursor position of a screen: 0 found, 1 none.
  int iGetScreenText(int number, char* buffer);
  // 0 when screen n is a template (begins with ESC).
  int iGetDepositTemplate(int number, char* buffer);
  void GetScreenRect(RECT* rect) const;

  int32_t m_iTop = 0;
  int32_t m_iLeft = 0;
  int32_t m_iWidth = 640;
  int32_t m_iHeight = 480;
  float m_fVerticalScale = 1.0f;
  float m_fHorizontalScale = 1.0f;
};

extern OZEPScreen g_oZEPScreen;
