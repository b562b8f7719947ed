// The platform layer's own trace: "<runtime>/platform.log" (and standard
// error when asked). Stand-ins write what they did on the caller's behalf
// (an abandoned thread, a message box, a recorded shutdown) here.
#pragma once

namespace platform {

// printf-style; a line end is added when missing.
void LayerLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Same, and also to standard error.
void LayerLogAndStderr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
