// A host's transaction reply unpacked into the reply record.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CntrToTerm.h"
#include "HLXDefs.h"
#include "hlx_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::HlxApp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once and never freed, the record is reused by every input.
  static auto* record = new tTransReplyRecord;
  fuzzsupport::HlxTidyLogs();
  std::vector<char> msg(data, data + size);
  // The appended zero ends the message as a C string even when the input holds none.
  msg.push_back(0);
  CCntrToTerm::CTransReply reply;
  reply.UnpackTransReplyMsg(msg.data(), record, 0);
  return 0;
}
