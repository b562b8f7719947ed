// Code page conversions. CP_ACP is GBK (code page 936) unless the
// environment variable ATM_ACP names another code page number (65001, 1252 ...).
// Wide text is UTF-16 in char16_t (WCHAR).
#pragma once

#include <string>

#include "types.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_NO_BEST_FIT_CHARS 0x00000400u
#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

// Windows return values: the number of units written (including the NUL when
// the input length is -1), or with an output size of 0 the number needed;
// 0 with ERROR_INSUFFICIENT_BUFFER when the output is too small.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar);
UINT GetACP();
int lstrlenW(LPCWSTR text);

namespace platform {
// Whole-text conversions for the layer and its callers (CP_ACP, CP_UTF8, ...).
std::u16string ToWide(const std::string& text, UINT codePage = CP_ACP);
std::string FromWide(const std::u16string& text, UINT codePage = CP_ACP);
// Between two narrow code pages ("GBK text" -> UTF-8 for a page, and back).
std::string ConvertCodePage(const std::string& text, UINT fromCodePage, UINT toCodePage);
}  // namespace platform
