// INI files of any content read by section and key, and written.
#include <cstdint>
#include <cstdio>
#include <string>

#include <windows.h>
#include <platform/path.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string native = fuzzsupport::Runtime() + "/fuzz.ini";
  // The profile functions take the Windows form of the same file's path.
  static const std::string file = platform::ToWindowsPath(native);
  FILE* f = fopen(native.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  char out[4096];
  // Every section and every key of each, by the names the file gives.
  DWORD n = GetPrivateProfileSectionNamesA(out, sizeof out, file.c_str());
  // The names come back each ending in a zero, so all n characters copied are kept rather than
  // read as one C string.
  std::string sections(out, n);
  for (size_t at = 0; at < sections.size();) {
    // Each pass reads one name from at and steps past its zero: A\0B\0 gives A, then B from 2.
    std::string section = sections.c_str() + at;
    at += section.size() + 1;
    char keys[4096];
    // A null key name asks for every key name of the section, in the same zero-separated form.
    DWORD k = GetPrivateProfileStringA(section.c_str(), nullptr, "", keys, sizeof keys, file.c_str());
    std::string all(keys, k);
    for (size_t i = 0; i < all.size();) {
      std::string key = all.c_str() + i;
      i += key.size() + 1;
      char value[256];
      GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, file.c_str());
      GetPrivateProfileIntA(section.c_str(), key.c_str(), 0, file.c_str());
    }
    GetPrivateProfileSectionA(section.c_str(), keys, sizeof keys, file.c_str());
  }
  WritePrivateProfileStringA("Fuzz", "Key", "Value", file.c_str());
  return 0;
}
