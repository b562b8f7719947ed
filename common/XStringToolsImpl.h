// Logic shared by the narrow and the wide text class (internal to common/).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xstr {

// Counts characters up to the terminating zero; a null pointer counts as 0, so callers can treat
// null and empty arguments alike.
template <class C>
size_t Length(const C* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

template <class C>
bool InSet(C ch, const C* set) {
  for (; *set; ++set)
    if (*set == ch) return true;
  return false;
}

template <class S>
void TrimLeftChars(S& text, const typename S::value_type* set) {
  size_t i = 0;
  while (i < text.size() && InSet(text[i], set)) ++i;
  text.erase(0, i);
}

// The n > 0 check comes before text[n - 1], so a text made only of set characters ends empty
// without reading before its start.
template <class S>
void TrimRightChars(S& text, const typename S::value_type* set) {
  size_t n = text.size();
  while (n > 0 && InSet(text[n - 1], set)) --n;
  text.erase(n);
}

template <class C>
C ToUpper(C ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<C>(ch - 'a' + 'A') : ch;
}

template <class C>
C ToLower(C ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<C>(ch - 'A' + 'a') : ch;
}

// True when no character lies outside 0 to 9, so an empty text counts as all digits, while signs
// and spaces fail.
template <class S>
bool AllDigits(const S& text) {
  for (auto ch : text)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// Out is a vector of the text class built from a basic_string.
template <class T, class S>
void SplitText(const S& text, const typename S::value_type* delimiter, std::vector<T>& out) {
  // Clearing first means a vector passed in with old entries ends up holding only the new pieces.
  out.clear();
  size_t dlen = Length(delimiter);
  // A null or empty delimiter yields the whole text as a single piece.
  if (dlen == 0) {
    out.emplace_back(S(text));
    return;
  }
  S rest(text);
  // Each round cuts the leading piece and its delimiter off rest. Adjacent delimiters, or one at
  // the end, give empty pieces, so a;b; yields a, b and an empty third piece.
  for (;;) {
    size_t pos = rest.find(delimiter, 0, dlen);
    if (pos == S::npos) {
      out.emplace_back(rest);
      return;
    }
    out.emplace_back(rest.substr(0, pos));
    rest.erase(0, pos + dlen);
  }
}

template <class S>
bool ReplaceAll(S& text, const typename S::value_type* oldText, const typename S::value_type* newText) {
  size_t olen = Length(oldText);
  // An empty or null search text never matches, so the call returns false and changes nothing. A
  // null newText deletes each occurrence.
  if (olen == 0) return false;
  S repl = newText ? S(newText) : S();
  size_t pos = text.find(oldText, 0, olen);
  if (pos == S::npos) return false;
  while (pos != S::npos) {
    text.replace(pos, olen, repl);
    // The search resumes after the inserted text, so that text is never matched again. For aaaa
    // with aa to a: the first pass gives aaa, the search from 1 finds aa and gives aa, and the
    // search from 2 finds nothing.
    pos = text.find(oldText, pos + repl.size(), olen);
  }
  return true;
}

template <class S>
void RemoveChar(S& text, typename S::value_type ch) {
  size_t w = 0;
  for (size_t r = 0; r < text.size(); ++r)
    if (text[r] != ch) text[w++] = text[r];
  text.resize(w);
}

// While sub occurs, deletes the single character at its first occurrence.
template <class S>
void RemoveFirstCharOf(S& text, const typename S::value_type* sub) {
  size_t slen = Length(sub);
  if (slen == 0) return;
  // Each search restarts at 0, so a deletion can create a new match. For aab with ab: the a at 1
  // goes, giving ab; then the a at 0 goes, giving b.
  for (size_t pos = text.find(sub, 0, slen); pos != S::npos; pos = text.find(sub, 0, slen)) text.erase(pos, 1);
}

// Upper-cases the text, then reads it as hexadecimal.
template <class S>
uint32_t HexValue(S& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  // The text is upper-cased in place before parsing, so it stays upper-cased even when the error
  // value is returned.
  for (auto& ch : text) ch = ToUpper(ch);
  uint64_t sum = 0;
  for (auto ch : text) {
    int digit = -1;
    for (int d = 0; d < 16; ++d)
      if (ch == static_cast<typename S::value_type>(kDigits[d])) digit = d;
    // Any non-hex character, including a 0X prefix or a space, gives the all-ones value.
    if (digit < 0) return 0xFFFFFFFFu;
    sum = sum * 16 + static_cast<uint64_t>(digit);
    // Checking after each digit keeps the 64-bit sum from overflowing. 100000000 exceeds 32 bits
    // and returns the same all-ones value as a bad digit; leading zeros never raise the sum.
    if (sum > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  // An empty text skips the loop and returns 0.
  return static_cast<uint32_t>(sum);
}

// A va_list that can be passed by reference to helpers.
struct VaArgs {
  // va_list may be an array type on some platforms. Holding it in a struct gives ParseSpec and the
  // Take helpers one shared position, which each va_arg advances.
  va_list ap;
};

// One printf conversion, as read after its '%'.
struct FormatSpec {
  enum Size { kNone, kChar, kShort, kLong, kLongLong, kInt64, kIntMax, kSizeT, kPtrDiff, kLongDouble, kWide };
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  Size size = kNone;
  int conversion = 0;  // the conversion letter, 0 when the format ended
};

// Reads flags, width, precision and size prefix from p (just after '%').
// '*' takes its value from the argument list. Returns the position after the
// conversion letter (or the end of the format).
template <class C>
const C* ParseSpec(const C* p, FormatSpec& spec, VaArgs& args) {
  for (;; ++p) {
    if (*p == '-') spec.left = true;
    else if (*p == '+') spec.plus = true;
    else if (*p == ' ') spec.space = true;
    else if (*p == '0') spec.zero = true;
    else if (*p == '#') spec.alt = true;
    else break;
  }
  // A star reads the width from the next int argument, ahead of the conversion's own argument, in
  // printf order.
  if (*p == '*') {
    spec.width = va_arg(args.ap, int);
    if (spec.width < 0) {  // a negative width left-justifies
      spec.left = true;
      // Negating INT32_MIN would overflow, so it is clamped to INT32_MAX.
      spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
    }
    ++p;
  } else {
    // width starts at -1, so the first digit resets it to 0 before accumulating: 12 gives 1, then
    // 12.
    for (; *p >= '0' && *p <= '9'; ++p) spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*p - '0');
  }
  if (*p == '.') {
    ++p;
    spec.precision = 0;
    if (*p == '*') {
      spec.precision = va_arg(args.ap, int);
      if (spec.precision < 0) spec.precision = -1;  // as if none was given
      ++p;
    } else {
      for (; *p >= '0' && *p <= '9'; ++p) spec.precision = spec.precision * 10 + (*p - '0');
    }
  }
  // Two- and three-letter prefixes are tested before their one-letter starts, so hh and ll are not
  // read as h and l. I32 is consumed but leaves the size unchanged.
  if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
    spec.size = FormatSpec::kInt64;
    p += 3;
  } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
    p += 3;
  } else if (p[0] == 'h' && p[1] == 'h') {
    spec.size = FormatSpec::kChar;
    p += 2;
  } else if (p[0] == 'l' && p[1] == 'l') {
    spec.size = FormatSpec::kLongLong;
    p += 2;
  } else if (*p == 'h') {
    spec.size = FormatSpec::kShort;
    ++p;
  } else if (*p == 'l') {
    spec.size = FormatSpec::kLong;
    ++p;
  } else if (*p == 'w') {
    spec.size = FormatSpec::kWide;
    ++p;
  } else if (*p == 'j') {
    spec.size = FormatSpec::kIntMax;
    ++p;
  } else if (*p == 'z') {
    spec.size = FormatSpec::kSizeT;
    ++p;
  } else if (*p == 't') {
    spec.size = FormatSpec::kPtrDiff;
    ++p;
  } else if (*p == 'L') {
    spec.size = FormatSpec::kLongDouble;
    ++p;
  } else if (*p == 'F' || *p == 'N') {
    ++p;
  }
  spec.conversion = static_cast<int>(*p);
  // At the end of the format, p stays on the terminating zero, so the caller's loop stops there
  // and conversion is 0.
  return *p ? p + 1 : p;
}

inline bool IsIntegerConversion(int c) {
  return c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X';
}
inline bool IsFloatConversion(int c) {
  return c == 'e' || c == 'E' || c == 'f' || c == 'F' || c == 'g' || c == 'G' || c == 'a' || c == 'A';
}

// Takes one integer argument of the conversion's size, widened to 64 bits.
inline int64_t TakeSigned(const FormatSpec& spec, VaArgs& args) {
  switch (spec.size) {
    case FormatSpec::kLong: return va_arg(args.ap, int32_t);  // long is 32 bits in the formats
    case FormatSpec::kLongLong: return va_arg(args.ap, long long);
    case FormatSpec::kInt64: return va_arg(args.ap, int64_t);
    case FormatSpec::kIntMax: return va_arg(args.ap, intmax_t);
    case FormatSpec::kSizeT: return static_cast<int64_t>(va_arg(args.ap, size_t));
    case FormatSpec::kPtrDiff: return va_arg(args.ap, ptrdiff_t);
    // Short and char sizes read the promoted int and truncate it: with hh, 0x1FF becomes -1.
    case FormatSpec::kShort: return static_cast<short>(va_arg(args.ap, int));
    case FormatSpec::kChar: return static_cast<signed char>(va_arg(args.ap, int));
    default: return va_arg(args.ap, int);
  }
}

inline uint64_t TakeUnsigned(const FormatSpec& spec, VaArgs& args) {
  switch (spec.size) {
    case FormatSpec::kLong: return va_arg(args.ap, uint32_t);
    case FormatSpec::kLongLong: return va_arg(args.ap, unsigned long long);
    case FormatSpec::kInt64: return va_arg(args.ap, uint64_t);
    case FormatSpec::kIntMax: return va_arg(args.ap, uintmax_t);
    case FormatSpec::kSizeT: return va_arg(args.ap, size_t);
    case FormatSpec::kPtrDiff: return static_cast<uint64_t>(va_arg(args.ap, ptrdiff_t));
    case FormatSpec::kShort: return static_cast<unsigned short>(va_arg(args.ap, unsigned));
    case FormatSpec::kChar: return static_cast<unsigned char>(va_arg(args.ap, unsigned));
    default: return va_arg(args.ap, unsigned);
  }
}

inline long double TakeFloat(const FormatSpec& spec, VaArgs& args) {
  if (spec.size == FormatSpec::kLongDouble) return va_arg(args.ap, long double);
  return va_arg(args.ap, double);
}

// Formats one number of a conversion with the C library into narrow text.
std::string FormatNumber(const FormatSpec& spec, VaArgs& args);

}  // namespace xstr
