// Registry seed and hive texts of any content parsed.
#include <cstdint>
#include <string>

#include <windows.h>
#include <win32/registry_text.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  platform::ParseRegistryText(text, &error);
  return 0;
}
