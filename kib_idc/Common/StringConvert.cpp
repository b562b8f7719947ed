#include "Common/StringConvert.h"

WCHAR* MultiByteToWide(const char* text, UINT codePage) {
  if (text == nullptr) return nullptr;
  int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (n <= 0) n = 1;
  WCHAR* out = new WCHAR[n]();
  if (MultiByteToWideChar(codePage, 0, text, -1, out, n) <= 0) out[0] = 0;
  out[n - 1] = 0;
  return out;
}

WCHAR* AnsiToWide(const char* text) { return MultiByteToWide(text, GetACP()); }

WCHAR* AnsiToWide(const char* text, int& count) {
  WCHAR* out = AnsiToWide(text);
  if (out != nullptr) count = lstrlenW(out) + 1;
  return out;
}

char* WideToMultiByte(const WCHAR* text, UINT codePage) {
  if (text == nullptr) return nullptr;
  int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) n = 1;
  char* out = new char[n]();
  if (WideCharToMultiByte(codePage, 0, text, -1, out, n, nullptr, nullptr) <= 0) out[0] = 0;
  out[n - 1] = 0;
  return out;
}

char* WideToAnsi(const WCHAR* text) { return WideToMultiByte(text, GetACP()); }

std::u16string Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return std::u16string();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string Utf8ToAnsi(const std::string& utf8) {
  std::u16string wide = Utf8ToWide(utf8);
  CWideToAnsi ansi(wide.c_str());
  return ansi.Text() != nullptr ? std::string(ansi.Text()) : std::string();
}

CWideToUtf8::CWideToUtf8(const WCHAR* text) {
  if (text == nullptr) return;
  int length = lstrlenW(text);
  if (length == 0) return;
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return;
  m_pszText = new char[n];
  m_iChars = WideCharToMultiByte(CP_UTF8, 0, text, length, m_pszText, n, nullptr, nullptr);
  if (m_iChars < 0) m_iChars = 0;
}
