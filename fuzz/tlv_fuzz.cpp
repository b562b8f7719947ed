// EMV TLV data in hex text and in bytes: parsed, looked up and written back.
#include <cstdint>
#include <string>

#include "trans/OTLVParser.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::TidyVarnelLogs();
  OTLVParser hex;
  hex.bParse(reinterpret_cast<const char*>(data), static_cast<int>(size), 1);
  OTLVParser bin;
  bin.iParseTLV(data, static_cast<int>(size));
  for (OTLVParser* p : {&hex, &bin}) {
    std::string all;
    p->bGetAllTLV(all);
    char value[2 * OTLVParser::kMaxValue + 1];
    int length = 0;
    for (const char* tag : {"9F26", "5A", "57", "9F10", "70", "DF8129"}) p->iGetTagValue(tag, value, &length);
    char tlv[2 * 4116 + 1];
    p->iGetTagTLV("9F27", tlv, &length);
  }
  return 0;
}
