/*
 * Implements the shared helper object: text-to-number conversions, hex digit mapping, separator
 * search, masked comparison, and two Windows helpers that start a process or append to a file. No
 * method keeps state between calls, so the single global instance can be called in any order. The
 * hex helpers build on one another: cXorHexChar combines iHexCharValue and cValueToHexChar, and
 * vBinToHex uses cNibbleToHex for each half of every byte.
 */
#include "base/OCommonFunction.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "XStringTools.h"

OCommonFunction g_oCommonFunction;

OCommonFunction::~OCommonFunction() = default;

namespace {

// Counts separators from the start and returns the index of the n-th one, with n of 1 meaning the
// first. Example: in "a\x1Cb\x1Cc" with n 2, separators are seen at 1 and 3, so 3 is returned.
// Null text or n below 1 returns -1 without scanning.
int FindNth(const char* text, int n, char separator) {
  if (!text || n <= 0) return -1;
  int seen = 0;
  for (int i = 0; text[i]; ++i)
    if (text[i] == separator && ++seen == n) return i;
  return -1;
}

}  // namespace

int OCommonFunction::iAtoiN(const char* text, int n) {
  XASSERT(text != nullptr, "text != NULL");
  if (!text || n <= 0) return 0;
  std::string copy;
  for (int i = 0; i < n && text[i]; ++i) {
    char ch = text[i];
    // Characters '@' to 'I' become digits before atoi, so "A1@" becomes "110". Other characters
    // pass through unchanged, so atoi stops at the first non-digit.
    copy += (ch >= '@' && ch <= 'I') ? static_cast<char>(ch - '@' + '0') : ch;
  }
  return std::atoi(copy.c_str());
}

int OCommonFunction::iGetBit(int value, int n) {
  // The cast to unsigned makes the shift logical, so bit 31 of a negative value reads as 1.
  // Example: n 33 reads bit 1, and n -1 wraps to bit 31.
  return static_cast<int>((static_cast<uint32_t>(value) >> (static_cast<unsigned>(n) % 32)) & 1u);
}

char* OCommonFunction::vBinToHex(char* out, const unsigned char* data, int n) {
  XASSERT(out && data, "out && data");
  if (!out) return out;
  // With null data the loop writes nothing, and only the terminating NUL is stored.
  for (int i = 0; data && i < n; ++i) {
    *out++ = cNibbleToHex(data[i] >> 4);
    *out++ = cNibbleToHex(data[i] & 0x0F);
  }
  *out = '\0';
  // The return value points at the NUL rather than the start of out, so the caller can keep
  // appending. Example: 2 input bytes return out+4.
  return out;
}

char OCommonFunction::cNibbleToHex(int value) {
  if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
  if (value >= 10 && value <= 15) return static_cast<char>('A' + value - 10);
  // Values outside 0..15 appear as '*' instead of a hex digit.
  return '*';
}

float OCommonFunction::fAtof(const char* text) {
  XASSERT(text != nullptr, "text != NULL");
  float value = 0.0f;
  // Null text, and text that sscanf cannot convert (such as "abc" or an empty string), both give
  // 0.0.
  if (!text || std::sscanf(text, "%f", &value) != 1) return 0.0f;
  return value;
}

int OCommonFunction::iHexCharValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  // Any non-hex character counts as 0, so cXorHexChar treats it like '0'.
  return 0;
}

char OCommonFunction::cValueToHexChar(int value) {
  // An out-of-range value gives the byte 0xFF, which equals no hex digit.
  if (value < 0 || value > 15) return static_cast<char>(0xFF);
  return "0123456789ABCDEF"[value];
}

// Example: 'A' (10) xor '3' (3) is 9, giving '9'. Lower-case input still yields an upper-case
// result.
char OCommonFunction::cXorHexChar(char a, char b) { return cValueToHexChar(iHexCharValue(a) ^ iHexCharValue(b)); }

int OCommonFunction::iFindFS(const char* text, int n) { return FindNth(text, n, 0x1C); }

int OCommonFunction::iFindGS(const char* text, int n) {
  XASSERT(text != nullptr, "text != NULL");
  return FindNth(text, n, 0x1D);
}

int OCommonFunction::iMaskCompare(const char* pattern, const char* text, int n) {
  // A non-positive n or a null pointer counts as a mismatch (1).
  if (n <= 0 || !pattern || !text) return 1;
  for (int i = 0; i < n; ++i) {
    // When either string ends within the first n characters, they match only if both end at the
    // same position. Example: "AB" against "AB" with n 5 gives 0.
    if (!pattern[i] || !text[i]) return (pattern[i] == text[i]) ? 0 : 1;
    if (pattern[i] != '?' && pattern[i] != text[i]) return 1;
  }
  return 0;
}

int OCommonFunction::iRunAndWait(char* commandLine, unsigned milliseconds) {
  if (!commandLine) return 1;
  STARTUPINFO startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcess(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &process))
    return 1;
  // The wait result is not examined: after a timeout the method still returns 0 and the process
  // keeps running. Both handles are closed in every case.
  WaitForSingleObject(process.hProcess, milliseconds);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

int OCommonFunction::iAppendToFile(const void* data, int n, const char* path, int deleteFirst) {
  if (!data || !path) return 1;
  try {
    if (deleteFirst) DeleteFile(path);
    HANDLE file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    // Seeking to the end makes the write append to an existing file, because OPEN_ALWAYS keeps its
    // contents.
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    // An n of 0 or less writes nothing and counts as success.
    BOOL ok = n > 0 ? WriteFile(file, data, static_cast<DWORD>(n), &written, nullptr) : TRUE;
    CloseHandle(file);
    return ok ? 0 : 1;
  } catch (...) {
    return 1;
  }
}
