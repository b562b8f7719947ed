// The print data of a reply split into print records: every record written
// lies inside the array, and the count never passes its size.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Global.h"
#include "HLXDefs.h"
#include "hlx_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::HlxApp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::HlxTidyLogs();
  if (size < 1) return 0;
  // The first byte picks how many records are left (runs out early).
  int max = 1 + data[0] % MAX_PRINT_RECORDS;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<tPrintRecord> records(static_cast<size_t>(max));
  memset(records.data(), 0, records.size() * sizeof(tPrintRecord));
  records[0].printer = '2';
  int count = 0;
  CGlobal::SplitPrintData(text.c_str(), records.data(), max, &count);
  if (count < 0 || count > max) __builtin_trap();
  return 0;
}
