// Shared set-up of the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

// A private runtime folder for the platform layer, made once per process
// before the layer's first use.
inline const std::string& Runtime() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/atm-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl);
    std::string d = made ? made : "/tmp";
    setenv("ATM_RUNTIME_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

// The input as a NUL-terminated text (an embedded NUL ends it, as in C).
inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzzsupport
