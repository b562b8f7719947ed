// Trace lines of the configuration and shared-buffer code. They go to the
// trace log (g_oTrace) through one function, which a test may redirect.
#pragma once

#include <functional>
#include <string>

namespace cfgtrace {

// Receives each formatted line (without a line end added).
using Sink = std::function<void(const std::string& line)>;
void SetSink(Sink sink);
void Write(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cfgtrace

#define CFG_TRACE(...) ::cfgtrace::Write(__VA_ARGS__)
