// Message boxes, recorded shut-down, machine facts and CRT string names.
#include "win32/misc.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/log.h"
#include "platform/runtime.h"
#include "win32/clock.h"

namespace {

// Read by ExitWindowsEx; atomic, so it may be set from another thread while a shut-down is
// recorded.
std::atomic<void (*)(UINT)> g_shutdownHandler{nullptr};

int DefaultButton(UINT type) {
  static const int kButtons[][3] = {{IDOK, IDOK, IDOK},          {IDOK, IDCANCEL, IDCANCEL},
                                    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                    {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL},
                                    {IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
  // The low four bits pick the button set and bits 8 to 11 pick the default. For example 0x104
  // picks row 4 and index 1, which gives IDNO.
  UINT set = type & 0xF;
  UINT def = (type >> 8) & 0xF;
  if (set > 6) set = 0;
  // Rows with fewer than three buttons repeat their last button, so index 2 stays valid; a default
  // index above 2 falls back to the first button.
  return kButtons[set][def > 2 ? 0 : def];
}

// Digits are produced least significant first and then reversed, so 255 in radix 16 gives "ff".
// The do-while writes "0" for zero, and a radix outside 2 to 36 gives an empty string.
char* ToText(uint64_t magnitude, bool negative, char* buffer, int radix) {
  if (!buffer) return buffer;
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  char digits[72];
  int n = 0;
  do {
    int d = static_cast<int>(magnitude % static_cast<unsigned>(radix));
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    magnitude /= static_cast<unsigned>(radix);
  } while (magnitude);
  char* p = buffer;
  if (negative) *p++ = '-';
  while (n) *p++ = digits[--n];
  *p = 0;
  return buffer;
}

char* Signed(int64_t v, char* buffer, int radix) {
  // Windows writes negative numbers in other radixes as their unsigned bits.
  if (radix == 10 && v < 0) return ToText(0 - static_cast<uint64_t>(v), true, buffer, radix);
  return ToText(static_cast<uint64_t>(v), false, buffer, radix);
}

}  // namespace

// Nothing is shown. The call is logged and answered at once with the default button, and a null
// caption is logged as "Error".
int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  int button = DefaultButton(type);
  platform::LayerLogAndStderr("MessageBox [%s]: %s (answered %d)", caption ? caption : "Error", text ? text : "",
                              button);
  return button;
}

namespace {
std::atomic<bool> g_acLineOnline{true};
}  // namespace

void platform::SetAcLineOnline(bool online) { g_acLineOnline = online; }

BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
  if (!status) return FALSE;
  *status = SYSTEM_POWER_STATUS{static_cast<BYTE>(g_acLineOnline ? 1 : 0), 128, 255, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
  return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
  platform::LayerLog("ExitWindowsEx(flags 0x%x, reason 0x%x): recorded, the machine is not touched", flags, reason);
  std::string path = platform::RuntimeDir() + "/shutdown.log";
  if (FILE* f = ::fopen(path.c_str(), "a")) {
    fprintf(f, "ExitWindowsEx flags=0x%x reason=0x%x pid=%d\n", flags, reason, static_cast<int>(getpid()));
    fclose(f);
  }
  // The handler runs only after the log and the file record are written, and TRUE is returned even
  // when shutdown.log cannot be opened.
  if (auto handler = g_shutdownHandler.load()) handler(flags);
  return TRUE;
}

void OutputDebugStringA(LPCSTR text) { platform::LayerLog("debug: %s", text ? text : ""); }

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[256] = {0};
  // The zeroed buffer and the size minus one keep the name terminated even when it is cut; if the
  // call fails, the fixed name is used.
  if (gethostname(host, sizeof host - 1) != 0) strcpy(host, "ATM");
  std::string name = host;
  // The domain part is dropped and the rest is upper-cased, so "node7.lan" gives "NODE7".
  name = name.substr(0, name.find('.')).substr(0, MAX_COMPUTERNAME_LENGTH);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // For "NODE7", a size of 5 fails and sets 6, which counts the terminator; a size of 6 succeeds
  // and sets 5, which does not.
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  // Only the declared size is checked; fields other than the five set below are left as the caller
  // passed them.
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 7601;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  strcpy(info->szCSDVersion, "Service Pack 1");
  return TRUE;
}

int _stricmp(const char* a, const char* b) { return strcasecmp(a, b); }
int _strnicmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }

char* _strupr(char* s) {
  for (char* p = s; p && *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return s;
}

char* _strlwr(char* s) {
  for (char* p = s; p && *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return s;
}

char* _itoa(int value, char* buffer, int radix) {
  // In a radix other than 10 the value is taken as 32 bits, so -1 in radix 16 gives "ffffffff",
  // while _i64toa gives sixteen digits.
  return radix == 10 ? Signed(value, buffer, radix) : ToText(static_cast<uint32_t>(value), false, buffer, radix);
}
char* _ltoa(LONG value, char* buffer, int radix) { return _itoa(value, buffer, radix); }
char* _ultoa(ULONG value, char* buffer, int radix) { return ToText(value, false, buffer, radix); }
char* _i64toa(INT64 value, char* buffer, int radix) { return Signed(value, buffer, radix); }
char* _ui64toa(UINT64 value, char* buffer, int radix) { return ToText(value, false, buffer, radix); }
INT64 _atoi64(const char* text) { return text ? strtoll(text, nullptr, 10) : 0; }

char* _strdate(char* buffer) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  // A size of 9 fits "MM/DD/YY" and its terminator; each field is reduced modulo 100 so that it
  // never needs more than two digits.
  snprintf(buffer, 9, "%02u/%02u/%02u", t.wMonth % 100u, t.wDay % 100u, t.wYear % 100u);
  return buffer;
}

char* _strtime(char* buffer) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  snprintf(buffer, 9, "%02u:%02u:%02u", t.wHour % 100u, t.wMinute % 100u, t.wSecond % 100u);
  return buffer;
}

errno_t strcpy_s(char* dest, size_t size, const char* src) {
  if (!dest || size == 0) return EINVAL;
  // The comma empties dest before EINVAL is returned.
  if (!src) return dest[0] = 0, EINVAL;
  size_t n = strlen(src);
  // The terminator needs room, so with a size of 4 "abc" fits but "abcd" gives ERANGE and an empty
  // dest.
  if (n >= size) return dest[0] = 0, ERANGE;
  memcpy(dest, src, n + 1);
  return 0;
}

errno_t strcat_s(char* dest, size_t size, const char* src) {
  if (!dest || size == 0) return EINVAL;
  size_t have = strnlen(dest, size);
  // strnlen returning size means dest has no terminator within size.
  if (have == size || !src) return dest[0] = 0, EINVAL;
  size_t n = strlen(src);
  if (have + n >= size) return dest[0] = 0, ERANGE;
  memcpy(dest + have, src, n + 1);
  return 0;
}

errno_t strncpy_s(char* dest, size_t size, const char* src, size_t count) {
  if (!dest || size == 0) return EINVAL;
  if (!src) return dest[0] = 0, EINVAL;
  size_t n = strnlen(src, count == static_cast<size_t>(-1) ? size : count);
  // A count of all ones asks for truncation: the first size - 1 characters are kept and STRUNCATE
  // is returned.
  if (count == static_cast<size_t>(-1) && n >= size) {
    memcpy(dest, src, size - 1);
    dest[size - 1] = 0;
    return STRUNCATE;
  }
  // Otherwise at most count characters are copied, so with a size of 4 and a count of 2, "hello"
  // gives "he".
  if (n >= size) return dest[0] = 0, ERANGE;
  memcpy(dest, src, n);
  dest[n] = 0;
  return 0;
}

namespace platform {
// Passing null stops ExitWindowsEx from calling any handler.
void SetShutdownHandler(void (*handler)(UINT flags)) { g_shutdownHandler.store(handler); }
}  // namespace platform
