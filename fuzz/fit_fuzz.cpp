// FIT entries of any content decoded into their records.
#include <cstdint>
#include <string>

#include "base/OConfiguration.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::TidyVarnelLogs();
  if (size < 1) return 0;
  std::string entry(reinterpret_cast<const char*>(data + 1), size - 1);
  g_oConfiguration.vDecodeFitEntry(entry.c_str(), data[0] * 4 + (data[0] & 3));
  return 0;
}
