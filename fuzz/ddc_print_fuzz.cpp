// DDC printer data of any content: its control sequences and text drawn into
// a receipt canvas, and the cuts and prints it asks for through a printer
// that takes everything. Files it may include are read from a private
// folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "base/OConfiguration.h"
#include "fuzz_support.h"
#include "print/IPrinterDev.h"
#include "print/ODDCPrinterCtrPrase.h"

namespace {
class QuietDdcPrinter : public IPrinterDev {};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string root = fuzzsupport::Runtime() + "/ddcprint";
  for (const char* sub : {"", "/ddcconfig", "/ddcconfig/ptr"}) mkdir((root + sub).c_str(), 0700);
  if (FILE* f = fopen((root + "/ddcconfig/ptr/logo.txt").c_str(), "wb")) {
    fputs("LOGO\x1bW1", f);
    fclose(f);
  }
  if (FILE* f = fopen((root + "/CommonConfig.ini").c_str(), "wb")) fclose(f);
  snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof g_oConfiguration.m_szCommonConfigPath, "%s",
           (root + "/CommonConfig.ini").c_str());
  return chdir(root.c_str());
}

// Byte 0: the printer's section and whether the canvas is printed at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::TidyVarnelLogs();
  if (size < 1) return 0;
  static QuietDdcPrinter printer;
  ODDCPrinterCtrPrase parser;
  parser.vConfigure(data[0] & 1 ? "JPrnTypePic" : "RPrnTypePic", &printer);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!text.empty()) parser.iParseText(text.c_str(), static_cast<int>(text.size()));
  if (data[0] & 2) parser.iPrintPicture();
  return 0;
}
