// A downloaded stateless parameter list of any content, read into the
// parameter settings.
#include <cstdint>
#include <cstdio>

#include "hlx_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::HlxApp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = fuzzsupport::HlxApp() + "/Stateless/download/StatelessParamLoad.xml";
  fuzzsupport::HlxTidyLogs();
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  CCntrToTerm::ProcStatelessParam();
  return 0;
}
