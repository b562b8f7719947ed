// The printf engine with the Windows C runtime's meanings.
#include "win32/format.h"

#include <cstring>

#include "platform/log.h"
#include "win32/codepage.h"

#undef sprintf
#undef vsprintf

namespace {

// Holds one conversion's flags, width, precision (-1 when none is given) and length modifier.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;
  enum Size { kDefault, kShort, kChar, k64, kNative, kLongDouble, kWide, kNarrow } size = kDefault;
};

// The zero flag puts zeros between prefix and body so the sign stays in front: width 6, prefix
// "-", body "42" gives "-00042". Without it, spaces go on the right when left-justified and on the
// left otherwise.
void Pad(std::string& out, const Spec& s, const std::string& prefix, const std::string& body, bool zeroOk) {
  size_t len = prefix.size() + body.size();
  size_t fill = s.width > 0 && static_cast<size_t>(s.width) > len ? static_cast<size_t>(s.width) - len : 0;
  if (s.left) {
    out += prefix + body;
    out.append(fill, ' ');
  } else if (s.zero && zeroOk) {
    out += prefix;
    out.append(fill, '0');
    out += body;
  } else {
    out.append(fill, ' ');
    out += prefix + body;
  }
}

// Digits are built most significant first by inserting at the front, so zero gives an empty body.
// The default minimum of one digit then makes it "0", while precision 0 leaves it empty. For
// example, %.3x of 10 gives "a", padded to "00a".
void Integer(std::string& out, const Spec& s, char conv, uint64_t magnitude, bool negative) {
  unsigned base = (conv == 'o') ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string body;
  for (uint64_t v = magnitude; v; v /= base) body.insert(body.begin(), digits[v % base]);
  size_t minDigits = s.precision < 0 ? 1 : static_cast<size_t>(s.precision);
  if (body.size() < minDigits) body.insert(0, minDigits - body.size(), '0');
  std::string prefix;
  if (conv == 'd' || conv == 'i') prefix = negative ? "-" : s.plus ? "+" : s.space ? " " : "";
  // 0x is added only for a non-zero value.
  if (s.alt && magnitude && base == 16) prefix = conv == 'X' ? "0X" : "0x";
  // The alternate octal form adds a leading 0 only when none is there, so zero at precision 0
  // prints "0".
  if (s.alt && base == 8 && (body.empty() || body[0] != '0')) body.insert(0, "0");
  Pad(out, s, prefix, body, s.precision < 0);  // a precision turns the zero flag off
}

void Text(std::string& out, const Spec& s, std::string text) {
  if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision)) text.resize(static_cast<size_t>(s.precision));
  Pad(out, s, "", text, true);
}

// A null pointer prints as "(null)"; otherwise the NUL-ended UTF-16 text goes through the ANSI
// code page.
std::string Wide(const char16_t* w) {
  if (!w) return "(null)";
  std::u16string t(w);
  return platform::FromWide(t, CP_ACP);
}

}  // namespace

namespace platform {

// Works on a copy of the list, so the caller's va_list is not advanced. Literal characters are
// copied; each % is parsed as flags, width, precision, size and conversion, in that order.
std::string FormatWindowsV(const char* fmt, va_list apIn) {
  std::string out;
  if (!fmt) return out;
  va_list ap;
  va_copy(ap, apIn);
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char* start = p++;
    Spec s;
    for (;; ++p) {
      if (*p == '-') s.left = true;
      else if (*p == '+') s.plus = true;
      else if (*p == ' ') s.space = true;
      else if (*p == '#') s.alt = true;
      else if (*p == '0') s.zero = true;
      else break;
    }
    if (*p == '*') {
      s.width = va_arg(ap, int);
      // A negative * width means left-justify at its absolute value.
      if (s.width < 0) {
        s.left = true;
        s.width = -s.width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') s.width = s.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      s.precision = 0;
      if (*p == '*') {
        // A negative * precision stays negative, and every later test treats that as no precision.
        s.precision = va_arg(ap, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') s.precision = s.precision * 10 + (*p++ - '0');
      }
    }
    // The longer prefixes are tested first: I64 before a lone I, ll before l, hh before h. I32
    // keeps the default 32-bit int.
    if (strncmp(p, "I64", 3) == 0) s.size = Spec::k64, p += 3;
    else if (strncmp(p, "I32", 3) == 0) p += 3;
    else if (*p == 'I' || *p == 'z' || *p == 't') s.size = Spec::kNative, ++p;
    else if (strncmp(p, "ll", 2) == 0) s.size = Spec::k64, p += 2;
    else if (strncmp(p, "hh", 2) == 0) s.size = Spec::kChar, p += 2;
    else if (*p == 'j') s.size = Spec::k64, ++p;
    else if (*p == 'h') s.size = Spec::kShort, ++p;
    else if (*p == 'l' || *p == 'w') s.size = Spec::kWide, ++p;  // 32-bit for numbers
    else if (*p == 'L') s.size = Spec::kLongDouble, ++p;
    char conv = *p;
    switch (conv) {
      case 'd':
      case 'i': {
        int64_t v;
        if (s.size == Spec::k64) v = va_arg(ap, long long);
        else if (s.size == Spec::kNative) v = va_arg(ap, intptr_t);
        else v = va_arg(ap, int);
        // h and hh read a whole int and then narrow it, so %hd of 70000 prints 4464.
        if (s.size == Spec::kShort) v = static_cast<short>(v);
        if (s.size == Spec::kChar) v = static_cast<signed char>(v);
        // Negating in unsigned arithmetic gives INT64_MIN's magnitude, 2^63, with no signed
        // overflow.
        Integer(out, s, conv, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), v < 0);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint64_t v;
        if (s.size == Spec::k64) v = va_arg(ap, unsigned long long);
        else if (s.size == Spec::kNative) v = va_arg(ap, uintptr_t);
        else v = va_arg(ap, unsigned int);
        if (s.size == Spec::kShort) v = static_cast<unsigned short>(v);
        if (s.size == Spec::kChar) v = static_cast<unsigned char>(v);
        Integer(out, s, conv, v, false);
        break;
      }
      case 'c':
      case 'C': {
        int v = va_arg(ap, int);
        // As in the Windows runtime, C is wide unless h is given, and c is wide only with l or w;
        // %s and %S below follow the same rule.
        bool wide = (conv == 'C' && s.size != Spec::kShort) || (conv == 'c' && s.size == Spec::kWide);
        char16_t w[2] = {static_cast<char16_t>(v), 0};
        Pad(out, s, "", wide ? Wide(w) : std::string(1, static_cast<char>(v)), true);
        break;
      }
      case 's':
      case 'S': {
        bool wide = (conv == 'S' && s.size != Spec::kShort) || (conv == 's' && s.size == Spec::kWide);
        if (wide) {
          Text(out, s, Wide(va_arg(ap, const char16_t*)));
        } else {
          const char* t = va_arg(ap, const char*);
          if (!t) t = "(null)";
          // Reads at most precision bytes, so the string needs no NUL within that length.
          size_t n = s.precision >= 0 ? strnlen(t, static_cast<size_t>(s.precision)) : strlen(t);
          Text(out, s, std::string(t, n));
        }
        break;
      }
      case 'p': {
        // Pointers print as upper-case hex with two digits per pointer byte, for example 16 on
        // 64-bit.
        Spec ps = s;
        ps.precision = static_cast<int>(sizeof(void*) * 2);
        Integer(out, ps, 'X', reinterpret_cast<uintptr_t>(va_arg(ap, void*)), false);
        break;
      }
      // The pointer is still consumed so later arguments stay in step.
      case 'n':
        (void)va_arg(ap, void*);  // Windows refuses %n; nothing is written
        break;
      // Floats go to the host snprintf with a rebuilt spec whose * width and precision are already
      // numbers. The 512-byte buffer caps the output at 511 characters.
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
        std::string spec = "%";
        if (s.left) spec += '-';
        if (s.plus) spec += '+';
        if (s.space) spec += ' ';
        if (s.alt) spec += '#';
        if (s.zero) spec += '0';
        if (s.width) spec += std::to_string(s.width);
        if (s.precision >= 0) spec += "." + std::to_string(s.precision);
        char buf[512];
        if (s.size == Spec::kLongDouble) {
          spec += 'L';
          spec += conv;
          snprintf(buf, sizeof buf, spec.c_str(), va_arg(ap, long double));
        } else {
          spec += conv;
          snprintf(buf, sizeof buf, spec.c_str(), va_arg(ap, double));
        }
        out += buf;
        break;
      }
      case '%':
        Pad(out, s, "", "%", true);
        break;
      // A format that ends inside a conversion is copied as written, and p steps back so the
      // loop's ++p lands on the NUL and stops.
      case '\0':
        out.append(start, p);
        --p;
        break;
      default:
        out.append(start, p + 1);  // unknown: kept as written
        break;
    }
  }
  va_end(ap);
  return out;
}

std::string FormatWindows(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = FormatWindowsV(fmt, ap);
  va_end(ap);
  return s;
}

}  // namespace platform

namespace {

// _snprintf_s / sprintf_s core: always NUL-ended within size.
int Secure(char* buffer, size_t size, size_t count, const char* fmt, va_list ap) {
  // _TRUNCATE limits the text to size - 1 characters. For example, size 8 and "hello world" store
  // "hello w" and return -1. A count below size cuts at count; a count of size or more fails
  // unless the text fits.
  if (!buffer || size == 0 || !fmt) return -1;
  std::string s = platform::FormatWindowsV(fmt, ap);
  size_t limit = count == _TRUNCATE ? size - 1 : count;
  if (count != _TRUNCATE && count >= size && s.size() >= size) {
    buffer[0] = 0;  // neither the text nor count fits: Windows' invalid parameter
    return -1;
  }
  size_t n = std::min(s.size(), limit);
  memcpy(buffer, s.data(), n);
  buffer[n] = 0;
  return n < s.size() ? -1 : static_cast<int>(n);
}

}  // namespace

// Text that does not fit fails outright with an empty buffer and a log line, rather than being
// cut.
int vsprintf_s(char* buffer, size_t size, const char* fmt, va_list ap) {
  if (!buffer || size == 0 || !fmt) return -1;
  std::string s = platform::FormatWindowsV(fmt, ap);
  if (s.size() >= size) {
    buffer[0] = 0;
    platform::LayerLog("sprintf_s: text of %zu characters does not fit %zu", s.size(), size);
    return -1;
  }
  memcpy(buffer, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size());
}

int sprintf_s(char* buffer, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vsprintf_s(buffer, size, fmt, ap);
  va_end(ap);
  return r;
}

// When the text fills count, nothing is NUL-ended. Count 5 and "hello" copy 5 bytes and return 5,
// while longer text returns -1. A null buffer is allowed only with count 0.
int _vsnprintf(char* buffer, size_t count, const char* fmt, va_list ap) {
  if (!fmt || (!buffer && count)) return -1;
  std::string s = platform::FormatWindowsV(fmt, ap);
  if (s.size() < count) {
    memcpy(buffer, s.c_str(), s.size() + 1);
    return static_cast<int>(s.size());
  }
  if (count) memcpy(buffer, s.data(), count);
  return s.size() == count ? static_cast<int>(count) : -1;
}

int _snprintf(char* buffer, size_t count, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = _vsnprintf(buffer, count, fmt, ap);
  va_end(ap);
  return r;
}

int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* fmt, va_list ap) {
  return Secure(buffer, size, count, fmt, ap);
}

int _snprintf_s(char* buffer, size_t size, size_t count, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = Secure(buffer, size, count, fmt, ap);
  va_end(ap);
  return r;
}

// Assumes a 1024-byte buffer and cuts to it, returning the length stored even when cut.
int wvsprintfA(LPSTR buffer, LPCSTR fmt, va_list ap) {
  if (!buffer) return 0;
  int r = Secure(buffer, 1024, _TRUNCATE, fmt, ap);
  return r < 0 ? static_cast<int>(strlen(buffer)) : r;
}

int wsprintfA(LPSTR buffer, LPCSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = wvsprintfA(buffer, fmt, ap);
  va_end(ap);
  return r;
}

// Overlong text is cut to size - 1 characters and logged; the length stored is returned. A null
// fmt yields an empty string.
int atm_vsprintf_n(char* buffer, size_t size, const char* fmt, va_list ap) {
  if (!buffer || size == 0) return -1;
  std::string s = platform::FormatWindowsV(fmt, ap);
  size_t n = s.size();
  if (n >= size) {
    n = size - 1;
    platform::LayerLog("sprintf: text of %zu characters cut to its buffer of %zu", s.size(), size);
  }
  memcpy(buffer, s.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int atm_sprintf_n(char* buffer, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = atm_vsprintf_n(buffer, size, fmt, ap);
  va_end(ap);
  return r;
}
