// A state file of any content read into its buffer and parsed as a state
// record, then the state looked up by its number.
#include <cstdint>
#include <cstdio>
#include <string>

#include <platform/path.h>

#include "fuzz_support.h"
#include "states/CStateManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = fuzzsupport::Runtime();
  fuzzsupport::TidyVarnelLogs();
  const std::string file = folder + "/A01.txt";
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  CStateManager& states = CStateManager::GetInstance();
  char buffer[512];
  const std::string winFolder = platform::ToWindowsPath(folder);
  if (states.iReadStateFile(winFolder.c_str(), "A01.txt", buffer) > 0) states.iParseStateRecord(buffer, 2071153);
  std::string text(reinterpret_cast<const char*>(data), size);
  states.iParseStateRecord(text.c_str(), 17);
  tStateRecord r;
  states.bGetStateRecord(17, &r);
  if (r.fieldCount < 0 || r.fieldCount > 128) __builtin_trap();
  CStateManager::iStateNameToNum(text.c_str());
  return 0;
}
