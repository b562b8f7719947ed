// Text conversion between the active ANSI code page, UTF-16 wide text and
// UTF-8. The free functions return new arrays that the caller frees with
// delete[]; a null input gives null.
#pragma once

#include <windows.h>

#include <string>

WCHAR* MultiByteToWide(const char* text, UINT codePage);
WCHAR* AnsiToWide(const char* text);
// count receives the number of wide characters including the terminator.
WCHAR* AnsiToWide(const char* text, int& count);
char* WideToMultiByte(const WCHAR* text, UINT codePage);
char* WideToAnsi(const WCHAR* text);
std::u16string Utf8ToWide(const std::string& utf8);
std::string Utf8ToAnsi(const std::string& utf8);

// Holders that own the converted text for a scope.
class CWideToUtf8 {
 public:
  explicit CWideToUtf8(const WCHAR* text);
  ~CWideToUtf8() { delete[] m_pszText; }
  CWideToUtf8(const CWideToUtf8&) = delete;
  CWideToUtf8& operator=(const CWideToUtf8&) = delete;
  const char* Bytes() const { return m_pszText; }
  int Count() const { return m_iChars; }

 private:
  int m_iChars = 0;
  char* m_pszText = nullptr;
};

class CAnsiToWide {
 public:
  explicit CAnsiToWide(const char* text) : m_pwszText(AnsiToWide(text)) {}
  ~CAnsiToWide() { delete[] m_pwszText; }
  CAnsiToWide(const CAnsiToWide&) = delete;
  CAnsiToWide& operator=(const CAnsiToWide&) = delete;
  const WCHAR* Text() const { return m_pwszText; }

 private:
  WCHAR* m_pwszText;
};

class CWideToAnsi {
 public:
  explicit CWideToAnsi(const WCHAR* text) : m_pszText(WideToAnsi(text)) {}
  ~CWideToAnsi() { delete[] m_pszText; }
  CWideToAnsi(const CWideToAnsi&) = delete;
  CWideToAnsi& operator=(const CWideToAnsi&) = delete;
  const char* Text() const { return m_pszText; }

 private:
  char* m_pszText;
};
