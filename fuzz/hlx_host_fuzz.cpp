// Any host message through HLX's dispatch in each terminal mode: downloads,
// terminal commands, replies and EMV tables, with the files they write in a
// private application folder.
#include <cstdint>
#include <vector>

#include "hlx_support.h"

namespace {
CCntrToTerm* g_converter = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::HlxApp();
  g_converter = new CCntrToTerm;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::HlxTidyLogs();
  if (size < 1 || !g_converter) return 0;
  // The first byte: terminal mode and whether a reply is awaited.
  CGlobal::SetTermMode(1 + data[0] % 4);
  CGlobal::SetZeroState(data[0] & 0x10 ? 1 : 0);
  CGlobal::SetTransReqPending(data[0] & 0x20 ? 1 : 0);
  g_cLastMCN = '1';
  std::vector<char> msg(data + 1, data + size);
  msg.resize(msg.size() + 16, 0);
  g_converter->ProcMsg(msg.data(), 0);
  g_converter->ClearHoldMsg();
  return 0;
}
