// Text conversions between code pages, UTF-8 and wide (UTF-16) text.
#include "StringConvert.h"

#include "XStringTools.h"

// Passing -1 makes the size count the terminator. The buffer is one larger and zero-filled, so a
// failed conversion (n of 0) still returns an empty text, not null.
WCHAR* MultiByteToWide(const char* text, UINT codePage) {
  if (text == nullptr) return nullptr;
  int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  WCHAR* out = new WCHAR[n + 1]();
  if (n > 0) MultiByteToWideChar(codePage, 0, text, -1, out, n);
  return out;
}

char* WideToMultiByte(const WCHAR* text, UINT codePage) {
  if (text == nullptr) return nullptr;
  int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  char* out = new char[n + 1]();
  if (n > 0) WideCharToMultiByte(codePage, 0, text, -1, out, n, nullptr, nullptr);
  return out;
}

char* WideToMultiByte(const WCHAR* text) { return WideToMultiByte(text, CP_ACP); }

// The explicit length keeps embedded zero bytes and counts no terminator. An empty input, or a
// conversion that fails, gives an empty result.
std::u16string CodePageToWide(const std::string& text, UINT codePage) {
  if (text.empty()) return std::u16string();
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  // The second call's count is used, so a failure at that point still leaves a consistent,
  // possibly empty, string.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string WideToCodePage(const std::u16string& text, UINT codePage) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::u16string Utf8ToWide(const std::string& text) { return CodePageToWide(text, CP_UTF8); }
std::string WideToUtf8(const std::u16string& text) { return WideToCodePage(text, CP_UTF8); }
// Conversion between two code pages always goes through UTF-16 in two steps.
std::string CodePageToUtf8(const std::string& text, UINT codePage) {
  return WideToUtf8(CodePageToWide(text, codePage));
}
std::string Utf8ToCodePage(const std::string& text, UINT codePage) {
  return WideToCodePage(Utf8ToWide(text), codePage);
}
std::string Utf8ToAnsi(const std::string& text) { return Utf8ToCodePage(text, CP_ACP); }

Utf8Text::Utf8Text(const WCHAR* text) {
  // The count includes the terminator. For example, "ab" gives n=3 and a Length of 2. An n of 1 or
  // less means an empty text or a failure; Data then stays null and Length 0.
  int n = text ? WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr) : 0;
  XASSERT(n > 1, "Utf8Text of an empty text");
  if (n <= 1) return;
  m_pBuffer = new char[n]();
  WideCharToMultiByte(CP_UTF8, 0, text, -1, m_pBuffer, n, nullptr, nullptr);
  m_iLength = n - 1;
}

Utf8Text::~Utf8Text() { delete[] m_pBuffer; }
