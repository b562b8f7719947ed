// A DDC enhanced transaction reply (WM_COPYDATA code 11) of any content:
// its entries run as commands, with the files and buffers they write in a
// private run folder.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "states/CEnhanceTransReply.h"
#include "varnel_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::VarnelRunFolder("ddc", 1,
                               {"/VARNEL/DDCConfig/state", "/VARNEL/DDCConfig/fit", "/Vistel", "/Vistel/script",
                                "/Vistel/script/000", "/Vistel/script/Templates"});
  return 0;
}

// First byte odd: the input is the record as it came. Even: bytes 1-4 are
// the next state and the rest, split at each LF, gives the entries (command
// character and text) at their places in a full-size record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::TidyVarnelLogs();
  if (size < 1) return 0;
  CEnhanceTransReply& reply = CEnhanceTransReply::GetInstance();
  if (data[0] & 1) {
    reply.vSetReplyData(data + 1, static_cast<int>(size - 1));
  } else {
    std::vector<char> record(CEnhanceTransReply::kRecordSize, 0);
    size_t at = 1;
    if (size >= 5) {
      memcpy(&record[5], data + 1, 4);
      at = 5;
    }
    for (int entry = 0; entry < CEnhanceTransReply::kEntries && at < size; ++entry) {
      const uint8_t* end = static_cast<const uint8_t*>(memchr(data + at, '\n', size - at));
      const size_t n = (end ? static_cast<size_t>(end - data) : size) - at;
      memcpy(&record[9 + CEnhanceTransReply::kEntrySize * entry], data + at,
             n < static_cast<size_t>(CEnhanceTransReply::kEntrySize) ? n : CEnhanceTransReply::kEntrySize);
      at += n + 1;
    }
    reply.vSetReplyData(record.data(), static_cast<int>(record.size()));
  }
  reply.iRunCommands();
  reply.iGetNextState();
  return 0;
}
