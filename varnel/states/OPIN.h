// The PIN text of the last PIN entry: the echo of the entry (the PIN pad
// keeps the digits), kept for the transaction request until the
// transaction clean-up wipes it.
#pragma once

class OPIN {
 public:
  static constexpr int kTextSize = 256;
  static OPIN& GetInstance();
  // Keeps up to 255 characters of text; null keeps an empty text.
  void vSetPinText(const char* text);
  const char* pszGetPinText() const { return m_szPinText; }
  void vClearPinText();

 private:
  OPIN() = default;
  char m_szPinText[kTextSize] = {};
};
