// MultiByteToWideChar / WideCharToMultiByte on iconv.
#include "win32/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// All three system aliases resolve to GetACP, so the ANSI, OEM and thread code pages are the same
// page here.
UINT Resolve(UINT codePage) {
  return (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) ? GetACP() : codePage;
}

// Any number not listed becomes "CP" plus the number; if iconv_open rejects that name, the caller
// gets kBadCodePage.
std::string CharsetOf(UINT codePage) {
  switch (codePage) {
    case CP_UTF8: return "UTF-8";
    case 936: return "CP936";
    case 54936: return "GB18030";
    case 950: return "BIG5";
    case 1200: return "UTF-16LE";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(codePage);
  }
}

// One iconv descriptor per direction and thread, kept for reuse.
iconv_t Descriptor(const std::string& to, const std::string& from) {
  // Wrapping the map in a thread_local object lets the thread's exit close every descriptor it
  // cached.
  struct Cache {
    std::map<std::string, iconv_t> map;
    ~Cache() {
      for (auto& e : map) iconv_close(e.second);
    }
  };
  thread_local Cache cached;
  auto& cache = cached.map;
  std::string key = to + "<" + from;
  auto it = cache.find(key);
  if (it != cache.end()) {
    // A reused descriptor is reset to its initial shift state, so nothing left over from an
    // earlier call carries into this one.
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  // Failures are not cached: an unknown charset goes back to iconv_open on each call and
  // (iconv_t)-1 is returned.
  if (cd != reinterpret_cast<iconv_t>(-1)) cache.emplace(key, cd);
  return cd;
}

enum class Result { kOk, kBadCodePage, kInvalid };

// Converts bytes through cd. A sequence iconv rejects is skipped (skip()
// gives how many input bytes) and replaced by the replacement bytes, unless
// strict. Sets *replaced when a replacement was made.
template <class SkipFn>
Result Convert(iconv_t cd, const char* in, size_t inLen, const std::string& replacement, bool strict, SkipFn skip,
               std::string* out, bool* replaced) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return Result::kBadCodePage;
  char* src = const_cast<char*>(in);
  size_t left = inLen;
  // Output passes through a 1024-byte buffer whose contents are appended after every iconv call,
  // including failed ones.
  char buf[1024];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    // E2BIG only means the buffer filled; its bytes were already appended, so the loop simply goes
    // on.
    if (errno == E2BIG) continue;
    if (strict) return Result::kInvalid;
    // An incomplete sequence at the end is one bad character.
    size_t n = errno == EINVAL ? left : std::min(left, skip(src, left));
    src += n;
    left -= n;
    out->append(replacement);
    if (replaced) *replaced = true;
    // Resets the shift state after a skip, so the bytes that follow decode from a clean state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buf;
  size_t room = sizeof buf;
  // Flushes any closing shift sequence the target charset needs.
  iconv(cd, nullptr, nullptr, &dst, &room);
  out->append(buf, static_cast<size_t>(dst - buf));
  return Result::kOk;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

Result Decode(UINT codePage, const char* in, size_t len, bool strict, std::u16string* out) {
  UINT cp = Resolve(codePage);
  std::string bytes;
  // The replacement is a single UTF-16 unit, stored as its two raw bytes: U+FFFD for UTF-8 input
  // and '?' for any other page.
  char16_t repl = cp == CP_UTF8 ? u'\xFFFD' : u'?';
  std::string replacement(reinterpret_cast<const char*>(&repl), sizeof repl);
  // When decoding, each rejected sequence skips one input byte, so every bad byte becomes its own
  // replacement.
  Result r = Convert(Descriptor("UTF-16LE", CharsetOf(cp)), in, len, replacement, strict,
                     [](const char*, size_t) { return size_t{1}; }, &bytes, nullptr);
  // The bytes iconv wrote are UTF-16LE, so their count is halved to give code units.
  out->assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  return r;
}

Result Encode(UINT codePage, const char16_t* in, size_t len, const std::string& defaultChar, std::string* out,
              bool* usedDefault) {
  UINT cp = Resolve(codePage);
  std::string replacement = cp == CP_UTF8 ? "\xEF\xBF\xBD" : defaultChar;
  // Skips a whole surrogate pair (4 bytes) when a high unit is followed by a low one, otherwise
  // one unit (2 bytes), so an unencodable pair yields a single default character.
  auto skip = [](const char* p, size_t left) -> size_t {
    char16_t c[2] = {0, 0};
    memcpy(c, p, std::min<size_t>(left, 4));
    return (left >= 4 && IsHigh(c[0]) && IsLow(c[1])) ? 4 : 2;
  };
  // len counts UTF-16 units, so the byte length is len * 2.
  return Convert(Descriptor(CharsetOf(cp), "UTF-16LE"), reinterpret_cast<const char*>(in), len * 2, replacement,
                 false, skip, out, usedDefault);
}

bool FailWith(DWORD code) {
  SetLastError(code);
  return false;
}

}  // namespace

UINT GetACP() {
  // ATM_ACP overrides the page when it parses to 1..65535; when it is unset or out of range the
  // result is 936.
  const char* env = std::getenv("ATM_ACP");
  if (env && *env) {
    long v = std::strtol(env, nullptr, 10);
    if (v > 0 && v < 65536) return static_cast<UINT>(v);
  }
  return 936;
}

int lstrlenW(LPCWSTR text) {
  if (!text) return 0;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength) {
  // A length of 0 or below -1, or a nonzero output size with no buffer, fails before any
  // conversion is tried.
  if (!multiByte || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 || (wideLength > 0 && !wide)) {
    FailWith(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1 means NUL-terminated, and the NUL is converted too, so "ab" with -1 counts 3 units.
  size_t len = multiByteLength == -1 ? strlen(multiByte) + 1 : static_cast<size_t>(multiByteLength);
  std::u16string out;
  Result r = Decode(codePage, multiByte, len, (flags & MB_ERR_INVALID_CHARS) != 0, &out);
  if (r == Result::kBadCodePage) return FailWith(ERROR_INVALID_PARAMETER), 0;
  if (r == Result::kInvalid) return FailWith(ERROR_NO_UNICODE_TRANSLATION), 0;
  // With wideLength 0 this is a size query: it returns the units needed and writes nothing.
  if (wideLength == 0) return static_cast<int>(out.size());
  // All or nothing: a buffer that is too small receives nothing.
  if (out.size() > static_cast<size_t>(wideLength)) return FailWith(ERROR_INSUFFICIENT_BUFFER), 0;
  memcpy(wide, out.data(), out.size() * sizeof(char16_t));
  return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideLength, LPSTR multiByte, int multiByteLength,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  // For UTF-8 the replacement is always U+FFFD, so passing defaultChar or usedDefaultChar is
  // rejected.
  if (!wide || wideLength == 0 || wideLength < -1 || multiByteLength < 0 || (multiByteLength > 0 && !multiByte) ||
      (Resolve(codePage) == CP_UTF8 && (defaultChar || usedDefaultChar))) {
    FailWith(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = wideLength == -1 ? static_cast<size_t>(lstrlenW(wide)) + 1 : static_cast<size_t>(wideLength);
  std::string out;
  bool used = false;
  // Only the first byte of defaultChar is used; without one the replacement is '?'.
  Result r = Encode(codePage, wide, len, defaultChar ? std::string(defaultChar, 1) : "?", &out, &used);
  // Encode never runs strict, so the only failure that can reach here is an unusable code page.
  if (r != Result::kOk) return FailWith(ERROR_INVALID_PARAMETER), 0;
  // usedDefaultChar is set even on a size query.
  if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  if (multiByteLength == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(multiByteLength)) return FailWith(ERROR_INSUFFICIENT_BUFFER), 0;
  memcpy(multiByte, out.data(), out.size());
  return static_cast<int>(out.size());
}

namespace platform {

std::u16string ToWide(const std::string& text, UINT codePage) {
  std::u16string out;
  // Errors are ignored: an unusable code page gives an empty result, and bad bytes become
  // replacements.
  Decode(codePage, text.data(), text.size(), false, &out);
  return out;
}

std::string FromWide(const std::u16string& text, UINT codePage) {
  std::string out;
  Encode(codePage, text.data(), text.size(), "?", &out, nullptr);
  return out;
}

std::string ConvertCodePage(const std::string& text, UINT fromCodePage, UINT toCodePage) {
  // Pages that are equal once aliases are resolved return the text unchanged, with no round trip
  // through UTF-16.
  if (Resolve(fromCodePage) == Resolve(toCodePage)) return text;
  return FromWide(ToWide(text, fromCodePage), toCodePage);
}

}  // namespace platform
