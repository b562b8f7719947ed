// printf-family formatting with the Windows C runtime's meanings, where they
// differ from glibc's:
// - a '0' flag pads every conversion with zeros, texts too: "%05s" of "12" is "00012";
// - "%I64d", "%I64u", "%I64x" take 64-bit numbers, "%Id" a native-sized one;
// - "%ld", "%lu", "%lx" take 32-bit numbers (LONG/DWORD), as long is on Windows;
// - "%S" and "%ls" take wide (char16_t, UTF-16) text, "%C" and "%lc" a wide
//   character; they are written in CP_ACP;
// - "%p" writes the pointer as upper-case hex digits without "0x";
// - "%n" writes nothing.
//
// Texts that cross a wire or a file are formatted through these. Product code
// calls them by their Windows names: sprintf_s, vsprintf_s, _snprintf,
// _vsnprintf, _snprintf_s, _vsnprintf_s, wsprintfA. Plain sprintf and vsprintf
// also take these meanings (macros below); given an array they never write
// past it (the text is cut, ended with NUL, and the layer log says so).
// snprintf, vsnprintf, printf and fprintf are glibc's, with C99 meanings.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "types.h"

#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif

namespace platform {
// The whole formatted text, with the meanings above.
std::string FormatWindowsV(const char* fmt, va_list ap);
std::string FormatWindows(const char* fmt, ...);
}  // namespace platform

// NUL-ended; when the text does not fit: buffer[0] = 0 and -1.
int sprintf_s(char* buffer, size_t size, const char* fmt, ...);
int vsprintf_s(char* buffer, size_t size, const char* fmt, va_list ap);
// At most count characters; the NUL only when the text is shorter than count.
// Returns the length, or -1 when the text was cut (Windows' _snprintf).
int _snprintf(char* buffer, size_t count, const char* fmt, ...);
int _vsnprintf(char* buffer, size_t count, const char* fmt, va_list ap);
// At most count characters (or what fits with _TRUNCATE), always NUL-ended;
// -1 when cut. With a count that does not fit the buffer: buffer[0] = 0, -1.
int _snprintf_s(char* buffer, size_t size, size_t count, const char* fmt, ...);
int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* fmt, va_list ap);
// At most 1024 characters with the NUL, as Windows' wsprintf.
int wsprintfA(LPSTR buffer, LPCSTR fmt, ...);
int wvsprintfA(LPSTR buffer, LPCSTR fmt, va_list ap);
#define wsprintf wsprintfA
#define wvsprintf wvsprintfA

// The array forms of the secure functions, as the Windows C++ runtime has them.
template <size_t N>
int sprintf_s(char (&buffer)[N], const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vsprintf_s(buffer, N, fmt, ap);
  va_end(ap);
  return r;
}
template <size_t N>
int vsprintf_s(char (&buffer)[N], const char* fmt, va_list ap) {
  return vsprintf_s(buffer, N, fmt, ap);
}
template <size_t N>
int _snprintf_s(char (&buffer)[N], size_t count, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = _vsnprintf_s(buffer, N, count, fmt, ap);
  va_end(ap);
  return r;
}

// sprintf / vsprintf with the Windows meanings; size is the array's when known.
int atm_sprintf_n(char* buffer, size_t size, const char* fmt, ...);
int atm_vsprintf_n(char* buffer, size_t size, const char* fmt, va_list ap);
template <class T>
constexpr size_t atm_buffer_size(const T&) {
  if constexpr (std::is_array_v<T>)
    return sizeof(T);
  else
    return SIZE_MAX;
}
namespace std {
using ::atm_sprintf_n;
using ::atm_vsprintf_n;
}  // namespace std
#define sprintf(buffer, ...) atm_sprintf_n(buffer, atm_buffer_size(buffer), __VA_ARGS__)
#define vsprintf(buffer, ...) atm_vsprintf_n(buffer, atm_buffer_size(buffer), __VA_ARGS__)
