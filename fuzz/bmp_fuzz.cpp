// Bitmap files of any content read for a receipt picture and turned into
// device dots.
#include <cstdint>
#include <cstdio>
#include <string>

#include <platform/path.h>

#include "fuzz_support.h"
#include "print/RptrBmpMode/CDibImage.h"
#include "print/RptrBmpMode/CTextImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Runtime();
  return 0;
}

// The input is written to one fixed file in the runtime folder and read back through its
// Windows-style path, because ReadBitmapFile takes a file name, not bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string native = fuzzsupport::Runtime() + "/fuzz.bmp";
  static const std::string file = platform::ToWindowsPath(native);
  fuzzsupport::TidyVarnelLogs();
  FILE* f = fopen(native.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  auto dib = CTextImage::ReadBitmapFile(file.c_str());
  if (!dib) return 0;
  auto dots = CDibImage::CreateDeviceBitmap(nullptr, dib.get());
  // A device bitmap must hold exactly width times height dots. Any other size traps, so the fuzzer
  // records it as a crash.
  if (dots && dots->abDots.size() != static_cast<size_t>(dots->nWidth) * static_cast<size_t>(dots->nHeight))
    __builtin_trap();
  return 0;
}
