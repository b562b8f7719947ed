// Host screen text of any content split into text runs and control
// sequences, in the dialect chosen by the first byte: every control block
// starts with the sequence of its rule.
#include <cstdint>
#include <string>
#include <vector>

#include "screen/CParseBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static CParseBlock* parser = new CParseBlock;
  std::vector<_BLOCK_DATA> blocks;
  parser->bParse(std::string(reinterpret_cast<const char*>(data + 1), size - 1), blocks, 1 + data[0] % 3);
  for (const _BLOCK_DATA& b : blocks) {
    if (b.rule.form == 1) continue;
    const size_t n = b.text.size() < b.rule.start.size() ? b.text.size() : b.rule.start.size();
    if (b.text.compare(0, n, b.rule.start, 0, n) != 0) __builtin_trap();
  }
  return 0;
}
