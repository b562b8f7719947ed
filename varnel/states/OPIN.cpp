/*
 * Keeps the PIN echo text in a singleton; setting always wipes the previous text first, so a
 * shorter text leaves nothing behind.
 */
#include "states/OPIN.h"

#include <cstdio>

#include "trans/TransUtil.h"

OPIN& OPIN::GetInstance() {
  static OPIN* instance = new OPIN();
  return *instance;
}

void OPIN::vSetPinText(const char* text) {
  vClearPinText();
  if (text) snprintf(m_szPinText, sizeof m_szPinText, "%s", text);
}

void OPIN::vClearPinText() { vWipeMemory(m_szPinText, sizeof m_szPinText); }
