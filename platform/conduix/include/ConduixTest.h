// Layer-side extras of the pipe library, for tests.
#pragma once

#include <sys/types.h>

#include <string>

namespace conduix {

// The socket file that stands for a pipe name in the current runtime folder.
std::string PipePath(const char* pszPipeName);
// Pipes accept peers of this user id only (default: the program's own
// effective uid). Tests set another id to see a peer refused.
void SetTerminalUidForTest(uid_t uid);

}  // namespace conduix
