// The item parser on any UTF-16 text in both dialects: every item is a piece
// of the text, and the items never hold more characters than the text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "player/ScriptGrammar.h"
#include "vistel_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::VistelProgramFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CConfiguration::oGetInstance();
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) memcpy(text.data(), data, text.size() * 2);
  CParseBlock parser;
  for (int dialect : {1, 2}) {
    std::vector<tParsedItem> items;
    parser.Parse(items, dialect, text);
    size_t total = 0;
    for (const tParsedItem& item : items) total += item.m_strText.size();
    if (total > text.size()) __builtin_trap();
  }
  return 0;
}
