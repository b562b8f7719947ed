// Text conversions between code pages, UTF-8 and wide (UTF-16) text.
#pragma once

#include <windows.h>

#include <string>

// New zero-terminated texts, released by the caller with delete[]; null for a null input.
WCHAR* MultiByteToWide(const char* text, UINT codePage);
char* WideToMultiByte(const WCHAR* text, UINT codePage);
char* WideToMultiByte(const WCHAR* text);  // the system's ANSI code page

std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);
std::string CodePageToUtf8(const std::string& text, UINT codePage);
std::string Utf8ToCodePage(const std::string& text, UINT codePage);
std::string Utf8ToAnsi(const std::string& text);
std::u16string CodePageToWide(const std::string& text, UINT codePage);
std::string WideToCodePage(const std::u16string& text, UINT codePage);

// The UTF-8 form of a UTF-16 text.
class Utf8Text {
 public:
  explicit Utf8Text(const WCHAR* text);
  ~Utf8Text();
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  const char* Data() const { return m_pBuffer; }
  int Length() const { return m_iLength; }

 private:
  char* m_pBuffer = nullptr;
  int m_iLength = 0;
};
