/*
 * Routes hub requests to the control application over CIConduix pipes. The journal pipe, named
 * without regard to case, uses m_oLogEJ; every other name, including null, uses m_oCommonData.
 * Answers are read into a one-megabyte buffer and copied out.
 */
#include "generic/OAppPipeClient.h"

#include <cstring>
#include <vector>

OAppPipeClient g_oAppPipeClient;

namespace {
constexpr int kAnswerBufferSize = 1048576;
}

CIConduix& OAppPipeClient::oFor(const char* pipeName) {
  return pipeName && strcasecmp(pipeName, "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ") == 0 ? m_oLogEJ : m_oCommonData;
}

int OAppPipeClient::iSendAndReceive(const char* pipeName, const std::string& request, std::string& answer,
                                    DWORD timeoutMs) {
  std::vector<char> buffer(kAnswerBufferSize);
  // SendAndRecv takes -1 for no time limit.
  const int timeout = timeoutMs == INFINITE ? -1 : static_cast<int>(timeoutMs);
  const int rc = oFor(pipeName).SendAndRecv(pipeName, request.data(), static_cast<int>(request.size()), buffer.data(),
                                            kAnswerBufferSize, timeout);
  // A count of zero or less means no answer, and the answer string is left as it was.
  if (rc <= 0) return -1;
  answer.assign(buffer.data(), static_cast<size_t>(rc));
  return 0;
}

int OAppPipeClient::iSend(const char* pipeName, const std::string& request) {
  const int rc = oFor(pipeName).SendData(pipeName, request.data(), static_cast<int>(request.size()));
  // A result of 0 counts as sent.
  return rc >= 0 ? 0 : -1;
}
