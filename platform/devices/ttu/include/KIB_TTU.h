// Text terminal unit library.
#pragma once

#include <string>

#include "KIB_XfsDevice.h"

class TextTerminal : public KIB_XfsDevice {
 public:
  TextTerminal() : KIB_XfsDevice("TextTerminal") {}
  int UnInit() { return iResult("UnInit", nullptr); }
  // Recorded in the device log; the text is kept as the terminal's screen.
  int ClearScreen(tDevReturn* ret) {
    m_strScreen.clear();
    return iKeep(iResult("ClearScreen", ret), ret);
  }
  int ShowString(const char* text, int x, int y, bool flag, tDevReturn* ret) {
    (void)x;
    (void)y;
    (void)flag;
    const int rc = iKeep(iResult("ShowString", ret), ret);
    if (rc == 0 && text) m_strScreen = text;
    return rc;
  }
  // The result of the last call.
  int GetError(tDevReturn* ret) {
    if (ret) *ret = m_tLast;
    return m_tLast.iLogicCode;
  }
  const std::string& strScreen() const { return m_strScreen; }

 private:
  int iKeep(int rc, const tDevReturn* ret) {
    if (ret) m_tLast = *ret;
    else m_tLast = tDevReturn{};
    if (!ret) m_tLast.iLogicCode = rc;
    return rc;
  }
  tDevReturn m_tLast{};
  std::string m_strScreen;
};
