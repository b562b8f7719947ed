#include "ConfigTrace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "base/LOGMODULE/TLog.h"

namespace cfgtrace {
namespace {
std::mutex g_lock;
Sink g_sink;
}  // namespace

void SetSink(Sink sink) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sink = std::move(sink);
}

void Write(const char* fmt, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_sink) {
      g_sink(line);
      return;
    }
  }
  // Without a sink the line goes to the trace log.
  g_oTrace.vPrint("%s", line);
}

}  // namespace cfgtrace
