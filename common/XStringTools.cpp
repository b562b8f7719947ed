// The narrow text class.
#include "XStringTools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>

#include <windows.h>

#include "XStringToolsImpl.h"

using xstr::FormatSpec;
using xstr::VaArgs;

// The lead range lies inside the trail range, so a byte's role depends on its position; the scans
// below go left to right to decide it.
bool IsLeadByte(unsigned char ch) { return ch >= 0xB0 && ch <= 0xF7; }
bool IsTrailByte(unsigned char ch) { return ch >= 0xA1 && ch <= 0xFE; }

// It only reports and never stops the program, so each XASSERT is followed by its own guard that
// returns early.
void XReportAssert(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", expression, file, line);
}

namespace {

// Byte length of the character at i: 2 for a double-byte character, else 1.
size_t CharLength(const char* text, size_t size, size_t i) {
  // The i + 1 < size test keeps a lead byte at the very end from reading past the text; such a
  // byte counts as one character.
  if (i + 1 < size && IsLeadByte(static_cast<unsigned char>(text[i])) &&
      IsTrailByte(static_cast<unsigned char>(text[i + 1])))
    return 2;
  return 1;
}

// True when the set holds the character ch of len bytes (as a whole character).
bool SetHasChar(const char* set, const char* ch, size_t len) {
  // The set is walked in whole characters, so a single byte never matches the trail half of a pair
  // in the set: set "\xB0\xA1" and ch "\xA1" give n 2 against len 1, no match.
  size_t size = std::strlen(set);
  for (size_t i = 0; i < size;) {
    size_t n = CharLength(set, size, i);
    if (n == len && std::memcmp(set + i, ch, len) == 0) return true;
    i += n;
  }
  return false;
}

// Trims whole characters, so a double-byte character is never split.
void TrimByCharacters(std::string& text, const char* set, bool left, bool right) {
  // starts holds the byte offset of each character, and [first, last) is the kept range in
  // character indices; for "A" + "\xB0\xA1" + " " starts is {0,1,3}, and trimming " " on the right
  // moves last from 3 to 2, keeping bytes 0..2.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); i += CharLength(text.data(), text.size(), i)) starts.push_back(i);
  size_t first = 0, last = starts.size();
  auto lengthOf = [&](size_t k) { return (k + 1 < starts.size() ? starts[k + 1] : text.size()) - starts[k]; };
  if (left)
    while (first < last && SetHasChar(set, text.data() + starts[first], lengthOf(first))) ++first;
  if (right)
    while (last > first && SetHasChar(set, text.data() + starts[last - 1], lengthOf(last - 1))) --last;
  // When every character is trimmed, first and last both reach starts.size() and map to
  // text.size(), which gives the empty text.
  size_t begin = first < starts.size() ? starts[first] : text.size();
  size_t end = last < starts.size() ? starts[last] : text.size();
  text = text.substr(begin, end > begin ? end - begin : 0);
}

// The whole formatted text with the Windows C runtime's meanings ("%05s",
// "%I64d", "%S" for UTF-16 text); the estimate only sizes the reservation.
std::string FormatWithEstimate(const char* format, va_list args, int estimate) {
  // A low estimate only costs a reallocation, since FormatWindowsV builds the whole text itself;
  // working on a copy leaves the caller's args untouched.
  std::string text;
  text.reserve(static_cast<size_t>(estimate) + 1);
  VaArgs copy;
  va_copy(copy.ap, args);
  text += platform::FormatWindowsV(format, copy.ap);
  va_end(copy.ap);
  return text;
}

// Precision caps the text's length and width raises it: length 10, precision 4, width 6 gives 6.
int TextItemLength(int length, const FormatSpec& spec) {
  if (spec.precision >= 0 && length >= spec.precision) length = spec.precision;
  return length < spec.width ? spec.width : length;
}

}  // namespace

namespace xstr {

// The spec is turned back into a printf format with the widest length modifier, and the argument
// is taken already widened, so "%5.2x" is printed as "%5.2llx" with an unsigned long long.
std::string FormatNumber(const FormatSpec& spec, VaArgs& args) {
  std::string f = "%";
  if (spec.left) f += '-';
  if (spec.plus) f += '+';
  if (spec.space) f += ' ';
  if (spec.zero) f += '0';
  if (spec.alt) f += '#';
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  char buffer[64];
  auto print = [&](auto value) {
    // The first print goes to the 64-byte stack buffer; when snprintf reports a longer result, it
    // is printed again into a string of n + 1 bytes and the terminating zero is cut off. A
    // negative n gives the empty text.
    int n = std::snprintf(buffer, sizeof buffer, f.c_str(), value);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), f.c_str(), value);
    out.resize(static_cast<size_t>(n));
    return out;
  };
  int c = spec.conversion;
  if (c == 'd' || c == 'i') {
    f += "lld";
    return print(static_cast<long long>(TakeSigned(spec, args)));
  }
  if (IsIntegerConversion(c)) {
    f += "ll";
    f += static_cast<char>(c);
    return print(static_cast<unsigned long long>(TakeUnsigned(spec, args)));
  }
  if (IsFloatConversion(c)) {
    f += 'L';
    f += static_cast<char>(c);
    return print(TakeFloat(spec, args));
  }
  if (c == 'p') {
    f += 'p';
    return print(va_arg(args.ap, void*));
  }
  // Any other conversion gives the empty text without taking an argument.
  return std::string();
}

}  // namespace xstr

XStringTools::XStringTools(const char* text) : std::string(text ? text : "") {}

// A negative pos, a count of zero or less, or a pos at or past the end gives the empty text; count
// is clipped to what remains, so "ABCDE" with 3 and 10 gives "DE".
XStringTools::XStringTools(const char* text, int pos, int count) {
  size_t len = xstr::Length(text);
  if (pos < 0 || count <= 0 || static_cast<size_t>(pos) >= len) return;
  assign(text + pos, std::min(len - static_cast<size_t>(pos), static_cast<size_t>(count)));
}

XStringTools::XStringTools(const char* first, const char* last) {
  if (first && last > first) assign(first, last);
}

XStringTools::XStringTools(const std::string& text) : std::string(text) {}
XStringTools::XStringTools(std::string&& text) : std::string(std::move(text)) {}

XStringTools& XStringTools::operator=(const std::string& text) {
  std::string::operator=(text);
  return *this;
}

XStringTools& XStringTools::operator=(const char* text) {
  std::string::operator=(text ? text : "");
  return *this;
}

XStringTools& XStringTools::operator=(char ch) {
  std::string::operator=(ch);
  return *this;
}

// Text holding any double-byte pair takes the per-character path, so a trail byte that matches a
// set byte is not cut out of its character.
XStringTools& XStringTools::TrimRight(const char* set) {
  XASSERT(set != nullptr, "lpszTaget != NULL");
  if (!set) return *this;
  if (HasDoubleByte(c_str()))
    TrimByCharacters(*this, set, false, true);
  else
    xstr::TrimRightChars(*this, set);
  return *this;
}

XStringTools& XStringTools::TrimLeft(const char* set) {
  XASSERT(set != nullptr, "lpszTaget != NULL");
  if (!set) return *this;
  if (HasDoubleByte(c_str()))
    TrimByCharacters(*this, set, true, false);
  else
    xstr::TrimLeftChars(*this, set);
  return *this;
}

XStringTools& XStringTools::Trim(const char* set) {
  XASSERT(set != nullptr, "lpszTaget != NULL");
  if (!set) return *this;
  // The double-byte path trims both ends in one pass over the character starts.
  if (HasDoubleByte(c_str())) {
    TrimByCharacters(*this, set, true, true);
  } else {
    xstr::TrimLeftChars(*this, set);
    xstr::TrimRightChars(*this, set);
  }
  return *this;
}

XStringTools& XStringTools::MakeUpper() {
  // Each byte is mapped on its own, with no double-byte check, unlike the trims.
  for (auto& ch : *this) ch = xstr::ToUpper(ch);
  return *this;
}

XStringTools& XStringTools::MakeLower() {
  for (auto& ch : *this) ch = xstr::ToLower(ch);
  return *this;
}

bool XStringTools::IsDigit() const { return xstr::AllDigits(*this); }

std::vector<XStringTools> XStringTools::Split(const char* delimiter) const {
  std::vector<XStringTools> pieces;
  Split(delimiter, pieces);
  return pieces;
}

void XStringTools::Split(const char* delimiter, std::vector<XStringTools>& pieces) const {
  xstr::SplitText(static_cast<const std::string&>(*this), delimiter, pieces);
}

XStringTools& XStringTools::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args, 1);
  va_end(args);
  return *this;
}

XStringTools& XStringTools::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args, 2);
  va_end(args);
  return *this;
}

XStringTools& XStringTools::FormatV(const char* format, va_list args, int mode) {
  XASSERT(format != nullptr, "lpszFormat != NULL");
  if (!format) return *this;
  // The estimate and the formatting each read their own copy of args.
  std::string text = FormatWithEstimate(format, args, GetFormatLength(format, args));
  if (mode == 1)
    assign(text);
  else
    append(text);
  return *this;
}

// Uses the same ParseSpec as the stream formatter and takes each argument off a copy, so later
// specifiers read the right arguments; every item gets a size from its conversion and flags, added
// up in 64 bits.
int XStringTools::GetFormatLength(const char* format, va_list args) {
  if (!format) return 0;
  VaArgs a;
  va_copy(a.ap, args);
  int64_t total = 0;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      ++total;
      ++p;
      continue;
    }
    if (p[1] == '%') {
      ++total;
      p += 2;
      continue;
    }
    FormatSpec spec;
    p = xstr::ParseSpec(p + 1, spec, a);
    int width = spec.width < 0 ? 0 : spec.width;
    int precision = spec.precision < 0 ? 0 : spec.precision;
    int c = spec.conversion;
    int64_t item = 0;
    // With the Windows conventions, %S without a short size and %s with a long or wide size both
    // read UTF-16 text.
    bool wideText = (c == 'S' && spec.size != FormatSpec::kShort) ||
                    (c == 's' && (spec.size == FormatSpec::kLong || spec.size == FormatSpec::kWide));
    if (c == 'c' || c == 'C') {
      (void)va_arg(a.ap, int);
      // A character counts as 2 before width and precision; a null text counts as 6 and an empty
      // one as 1, so "%-8s" with "abc" counts 8.
      item = TextItemLength(2, spec);
    } else if (c == 's' || c == 'S') {
      const void* text = va_arg(a.ap, const void*);
      int length = 6;
      if (text)
        length = static_cast<int>(wideText ? xstr::Length(static_cast<const char16_t*>(text))
                                           : std::strlen(static_cast<const char*>(text)));
      item = TextItemLength(length < 1 ? 1 : length, spec);
    } else if (xstr::IsIntegerConversion(c)) {
      (void)xstr::TakeUnsigned(spec, a);
      // "%10.5d" counts max(32, 15), which is 32.
      item = std::max(32, width + precision);
    } else if (c == 'f' || c == 'F') {
      (void)xstr::TakeFloat(spec, a);
      item = std::max(128, precision + 312);
    } else if (xstr::IsFloatConversion(c)) {
      (void)xstr::TakeFloat(spec, a);
      item = std::max(128, width + precision);
    } else if (c == 'p') {
      (void)va_arg(a.ap, void*);
      item = std::max(32, width + precision);
    } else if (c == 'n') {
      (void)va_arg(a.ap, void*);
    } else {
      // An unknown conversion is reported and counts 0; a conversion of 0 stops the walk there.
      XASSERT(false, "FALSE");
      if (c == 0) break;
    }
    // The alternate form adds 2 to any item, the size of a prefix such as "0x".
    if (spec.alt) item += 2;
    total += item;
  }
  va_end(a.ap);
  // The 64-bit total is clamped so it fits in the int result.
  return total > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int>(total);
}

XStringTools& XStringTools::FormatStream(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatStreamV(format, args, 1);
  va_end(args);
  return *this;
}

XStringTools& XStringTools::FormatStreamV(const char* format, va_list args, int mode) {
  XASSERT(format != nullptr, "lpszFormat != NULL");
  if (!format) return *this;
  VaArgs a;
  va_copy(a.ap, args);
  std::ostringstream os;
  const std::ios_base::fmtflags plain = os.flags();
  for (const char* p = format; *p;) {
    if (*p != '%') {
      os.put(*p++);
      continue;
    }
    if (p[1] == '%') {
      os.put('%');
      p += 2;
      continue;
    }
    FormatSpec spec;
    p = xstr::ParseSpec(p + 1, spec, a);
    int c = spec.conversion;
    int width = spec.width < 0 ? 0 : spec.width;
    // The flags go back to the stream's first state for every item, so showpos, hex or a precision
    // cannot leak into the next one; zero fill with internal adjustment puts the zeros after the
    // sign.
    os.flags(plain);
    os.fill(spec.zero && !spec.left ? '0' : ' ');
    os << (spec.left ? std::left : (spec.zero ? std::internal : std::right));
    if (spec.plus) os << std::showpos;
    // The prefix is written before the width is set, and the width shrinks by 2: "%#06x" of 255
    // writes "0x", then "ff" zero-filled to 4, giving "0x00ff".
    if ((c == 'x' || c == 'X') && spec.alt) {
      os << (c == 'X' ? "0X" : "0x");
      width = width > 2 ? width - 2 : 0;
    }
    os.width(width);
    if (c == 'c') {
      os << static_cast<char>(va_arg(a.ap, int));
    } else if (c == 'd' || c == 'i') {
      os << xstr::TakeSigned(spec, a);
    } else if (c == 'u') {
      os << xstr::TakeUnsigned(spec, a);
    } else if (c == 'o') {
      os << std::oct << xstr::TakeUnsigned(spec, a);
    } else if (c == 'x' || c == 'X') {
      os << std::hex << (c == 'X' ? std::uppercase : std::nouppercase) << xstr::TakeUnsigned(spec, a);
    } else if (c == 'e' || c == 'f' || c == 'g') {
      // 'f' and 'g' are both printed in fixed notation; the precision defaults to 6.
      os << (c == 'e' ? std::scientific : std::fixed) << std::setprecision(spec.precision < 0 ? 6 : spec.precision)
         << static_cast<double>(xstr::TakeFloat(spec, a));
    } else if (c == 'p') {
      os << va_arg(a.ap, void*);
    } else if (c == 's') {
      const char* text = va_arg(a.ap, const char*);
      // A null text prints "(null)", and the precision cuts the text before the width is applied.
      std::string item = text ? text : "(null)";
      if (spec.precision >= 0 && item.size() > static_cast<size_t>(spec.precision)) item.resize(spec.precision);
      os << item;
    } else {
      XASSERT(false, "false");
      if (c == 0) break;
    }
  }
  va_end(a.ap);
  if (mode == 1)
    assign(os.str());
  else
    append(os.str());
  return *this;
}

uint32_t XStringTools::HexToInt() { return xstr::HexValue(*this); }

bool XStringTools::Replace(const char* oldText, const char* newText) { return xstr::ReplaceAll(*this, oldText, newText); }

XStringTools& XStringTools::Remove(char ch) {
  xstr::RemoveChar(*this, ch);
  return *this;
}

XStringTools& XStringTools::Remove(const char* text) {
  xstr::RemoveFirstCharOf(*this, text);
  return *this;
}

// Positions are 1-based: "1234567890" with '*', 3, 6 keeps "12", adds four '*' and then "7890"
// from offset 6; with fill 0 the same call gives "127890". A from or to that is not positive, or a
// from past the end, leaves the text unchanged.
XStringTools& XStringTools::MaskRange(char fill, int from, int to) {
  int length = static_cast<int>(size());
  if (from <= 0 || to <= 0 || length < from) return *this;
  std::string result = substr(0, static_cast<size_t>(from - 1));
  int count = to - from + 1;
  int room = length - static_cast<int>(result.size());
  if (count < 0 || count > room) count = room;
  if (fill != '\0') result.append(static_cast<size_t>(count), fill);
  int tail = length - to;
  int done = static_cast<int>(result.size()) + (fill == '\0' ? count : 0);
  if (tail > length - done) tail = length - done;
  if (tail > 0) result.append(*this, static_cast<size_t>(to), static_cast<size_t>(tail));
  assign(result);
  return *this;
}

// head and tail become positions head + 1 to size - tail: "ABCDEFGHIJ" with head 2 and tail 3
// becomes MaskRange(fill, 3, 7), giving "AB*****HIJ".
XStringTools& XStringTools::Mask(char fill, int head, int tail) {
  return MaskRange(fill, head + 1, static_cast<int>(size()) - tail);
}

XStringTools& XStringTools::Mask(const char* fill, int head, int tail) {
  if (!fill) return *this;
  // Only the first byte of fill is used.
  return Mask(fill[0], head, tail);
}

bool XStringTools::HasDoubleByte(const char* text) {
  if (!text) return false;
  // Every adjacent byte pair is tested, not a walk by characters; the text[i + 1] test stops
  // before the terminating zero.
  for (size_t i = 0; text[i] && text[i + 1]; ++i)
    if (IsLeadByte(static_cast<unsigned char>(text[i])) && IsTrailByte(static_cast<unsigned char>(text[i + 1])))
      return true;
  return false;
}
