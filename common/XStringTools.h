// Text classes of the whole system: a narrow (code-page) text and its wide
// (UTF-16) twin, each a standard string with tool members.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// Byte tests of a GB2312 double-byte character (lead 0xB0..0xF7, trail 0xA1..0xFE).
bool IsLeadByte(unsigned char ch);
bool IsTrailByte(unsigned char ch);

// Reports a broken precondition (a programming error) on standard error and
// lets the caller go on with its safe result.
void XReportAssert(const char* expression, const char* file, int line);
#define XASSERT(cond, text)                                   \
  do {                                                        \
    if (!(cond)) XReportAssert(text, __FILE__, __LINE__);     \
  } while (0)

class XStringTools : public std::string {
 public:
  XStringTools() = default;
  XStringTools(const char* text);
  XStringTools(const char* text, int pos, int count);
  XStringTools(const char* first, const char* last);
  XStringTools(const std::string& text);
  XStringTools(std::string&& text);
  XStringTools(const XStringTools&) = default;
  XStringTools(XStringTools&&) = default;
  XStringTools& operator=(const XStringTools&) = default;
  XStringTools& operator=(XStringTools&&) = default;
  XStringTools& operator=(const std::string& text);
  XStringTools& operator=(const char* text);  // null gives the empty text
  XStringTools& operator=(char ch);

  XStringTools& TrimRight(const char* set);
  XStringTools& TrimLeft(const char* set);
  XStringTools& Trim(const char* set);
  XStringTools& MakeUpper();
  XStringTools& MakeLower();
  bool IsDigit() const;

  // Pieces between the delimiters, empty pieces kept; an empty or null
  // delimiter gives the whole text as the only piece.
  std::vector<XStringTools> Split(const char* delimiter) const;
  void Split(const char* delimiter, std::vector<XStringTools>& pieces) const;

  // printf-style formatting (mode 1 replaces, any other mode appends).
  XStringTools& Format(const char* format, ...);
  XStringTools& AppendFormat(const char* format, ...);
  XStringTools& FormatV(const char* format, va_list args, int mode);
  // Upper bound of the formatted length (an estimate; FormatV never relies on
  // it to stay inside its buffer).
  static int GetFormatLength(const char* format, va_list args);
  // Formatting through a text stream (mode 1 replaces, otherwise appends).
  XStringTools& FormatStream(const char* format, ...);
  XStringTools& FormatStreamV(const char* format, va_list args, int mode);

  // Value of the text as hexadecimal digits; 0xFFFFFFFF for a character that
  // is not a hex digit or a value beyond 32 bits. Upper-cases the text.
  uint32_t HexToInt();
  // Replaces every occurrence of old by new; false when none was found.
  bool Replace(const char* oldText, const char* newText);
  XStringTools& Remove(char ch);
  XStringTools& Remove(const char* text);
  // Replaces the characters at 1-based positions from..to by fill; a fill of
  // 0 removes them instead.
  XStringTools& MaskRange(char fill, int from, int to);
  // Keeps head and tail characters and fills those between.
  XStringTools& Mask(char fill, int head, int tail);
  XStringTools& Mask(const char* fill, int head, int tail);

  static bool HasDoubleByte(const char* text);
  static bool ContainsDoubleByte(const char* text) { return HasDoubleByte(text); }
};

// The name the libraries give the narrow text class.
typedef XStringTools stringx;

class XStringToolsW : public std::u16string {
 public:
  XStringToolsW() = default;
  XStringToolsW(const char16_t* text);
  XStringToolsW(const char16_t* text, int pos, int count);
  XStringToolsW(const char16_t* first, const char16_t* last);
  XStringToolsW(const std::u16string& text);
  XStringToolsW(std::u16string&& text);
  XStringToolsW(const XStringToolsW&) = default;
  XStringToolsW(XStringToolsW&&) = default;
  XStringToolsW& operator=(const XStringToolsW&) = default;
  XStringToolsW& operator=(XStringToolsW&&) = default;
  XStringToolsW& operator=(const std::u16string& text);
  XStringToolsW& operator=(const char16_t* text);
  XStringToolsW& operator=(char16_t ch);

  XStringToolsW& TrimRight(const char16_t* set);
  XStringToolsW& TrimLeft(const char16_t* set);
  XStringToolsW& Trim(const char16_t* set);
  XStringToolsW& MakeUpper();
  XStringToolsW& MakeLower();
  bool IsDigit() const;
  bool IsNumeric() const { return IsDigit(); }

  std::vector<XStringToolsW> Split(const char16_t* delimiter) const;
  void Split(const char16_t* delimiter, std::vector<XStringToolsW>& pieces) const;

  // printf-style formatting with the wide conventions: %s and %ls take a wide
  // (char16_t) text, %S and %hs a narrow one; %c a wide character, %C a narrow.
  XStringToolsW& Format(const char16_t* format, ...);
  XStringToolsW& AppendFormat(const char16_t* format, ...);
  XStringToolsW& FormatV(const char16_t* format, va_list args, int mode);
  // Length of the formatted text (never less than the real length).
  static int iFormattedLength(const char16_t* format, va_list args);
  static int GetFormatLength(const char16_t* format, va_list args) { return iFormattedLength(format, args); }
  XStringToolsW& FormatStream(const char16_t* format, ...);
  XStringToolsW& FormatStreamV(const char16_t* format, va_list args, int mode);

  uint32_t HexToInt();
  bool Replace(const char16_t* oldText, const char16_t* newText);
  XStringToolsW& Remove(char16_t ch);
  XStringToolsW& Remove(const char16_t* text);

  static bool HasDoubleByte(const char* text) { return XStringTools::HasDoubleByte(text); }
};
