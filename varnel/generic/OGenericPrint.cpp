/*
 * Exchanges records with the control application over its pipe. A record is sent and then
 * overwritten in place by the answer's payload, or an event with no data is sent to each listed
 * pipe.
 */
#include <cstring>

#include "generic/OGeneric.h"
#include "generic/OAppPipeClient.h"

namespace {
constexpr size_t kAppHeaderSize = 16;  // message header of the control application's pipe
}  // namespace

int OGeneric::iReviewRecordWithApp(int msgId, void* record, int length, DWORD timeoutMs) {
  if (!record || length <= 0) return -1;
  std::string answer;
  if (iSendAndReceive(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, msgId, record, length, answer, timeoutMs) != 0) return -1;
  // The answer must be exactly the 16-byte header plus a payload of the sent length; otherwise the
  // record is left unchanged and -1 returned.
  if (answer.size() != kAppHeaderSize + static_cast<size_t>(length)) return -1;
  memcpy(record, answer.data() + kAppHeaderSize, static_cast<size_t>(length));
  return 0;
}

void OGeneric::vBroadcastDeviceEventNoData(int event, const std::vector<std::string>& listeners) {
  for (const std::string& pipe : listeners) iSendCommonIPCBuffer(pipe.c_str(), event, nullptr, 0);
}
