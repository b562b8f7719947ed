// The tracks of a magnetic card of any content: the card number, the FIT
// match, the language digit and the holder's name taken from them, and the
// service code of track 2.
// Byte 0: the name layout and the log mask; the rest, split at each LF:
// track 1, track 2, track 3 (each as the reader gives it, at most 127
// characters) and the FIT entry the card is matched against.
#include <cstdint>
#include <cstring>
#include <string>

#include "generic/OGeneric.h"
#include "states/OMagneticCard.h"
#include "states/enhanced/CEnhanceStateProc.h"
#include "varnel_support.h"

namespace {
constexpr int kCardTrackBuffers[3] = {88, 89, 90};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::VarnelRunFolder("card", 0, {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::TidyVarnelLogs();
  if (size < 1) return 0;
  g_oConfiguration.m_aiHostOption[7] = data[0] % 6;
  g_oConfiguration.LogMask = data[0] & 8 ? 1 : 0;
  std::string part[4];
  size_t at = 1;
  for (int i = 0; i < 4 && at <= size; ++i) {
    const void* lf = i < 3 ? memchr(data + at, '\n', size - at) : nullptr;
    const size_t end = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - data) : size;
    part[i].assign(reinterpret_cast<const char*>(data + at), end - at);
    at = end + 1;
  }
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  for (int i = 0; i < 3; ++i) {
    std::string track = part[i].substr(0, 127);
    buffers.vSetBufferStr(kCardTrackBuffers[i], track.c_str());
  }
  g_oConfiguration.vDecodeFitEntry(part[3].c_str(), 0);
  g_oGeneric.iGetCardInfo(1000, 0);
  g_oGeneric.iGetTrack1Name();
  const std::string track2 = part[1].substr(0, 127);
  OMagneticCard::bServiceCodeNamesChip(track2.c_str());
  char code[4];
  if (CEnhanceStateProc::bGetServiceCode(track2.c_str(), code) && strnlen(code, sizeof code) > 3) __builtin_trap();
  return 0;
}
