// Layer-side extras of the window endpoints.
#pragma once

#include <sys/types.h>

namespace platform {

// Endpoints accept peers of this user id only (default: the program's own
// effective uid). Tests set another id to see a peer refused.
void SetTerminalUidForTest(uid_t uid);

}  // namespace platform
