// XML documents read by the markup parser and walked element by element.
#include <cstdint>
#include <string>

#include "Markup.h"

namespace {
void Walk(CMarkup& xml, int depth) {
  if (depth > 64) return;
  while (xml.FindElem()) {
    xml.GetAttribName(0);
    xml.IntoElem();
    Walk(xml, depth + 1);
    xml.OutOfElem();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string doc(reinterpret_cast<const char*>(data), size);
  CMarkup xml;
  if (!xml.SetDoc(doc.c_str())) return 0;
  xml.IsWellFormed();
  Walk(xml, 0);
  xml.GetDoc();
  return 0;
}
