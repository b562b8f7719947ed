// Version resources. A program file's version resource is kept beside it in
// "<file>.version", an INI text:
//   [Version]  FileVersion=1.2.3.4  ProductVersion=1.2.3.4  (the fixed part)
//   [Translation]  Language=0804  CodePage=04b0
//   [StringFileInfo]  ProductName=...  FileVersion=...  CompanyName=...
#pragma once

#include "types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

#define VS_FFI_SIGNATURE 0xFEEF04BDu

// Size of the version block of a file, or 0 (ERROR_RESOURCE_TYPE_NOT_FOUND)
// when it has none.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
// subBlock: "\\" (VS_FIXEDFILEINFO), "\\VarFileInfo\\Translation" (pairs of
// WORD language, WORD code page) or "\\StringFileInfo\\llllcccc\\Name".
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
#define GetFileVersionInfoSize GetFileVersionInfoSizeA
#define GetFileVersionInfo GetFileVersionInfoA
#define VerQueryValue VerQueryValueA
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
