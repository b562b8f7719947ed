#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/runtime.h"

namespace platform {
namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

void Write(bool toStderr, const char* fmt, va_list ap) {
  char text[2048];
  vsnprintf(text, sizeof text, fmt, ap);
  size_t n = strlen(text);
  const char* end = (n && text[n - 1] == '\n') ? "" : "\n";
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &lt);
  std::lock_guard<std::mutex> g(Lock());
  std::string path = RuntimeDir() + "/platform.log";
  if (FILE* f = ::fopen(path.c_str(), "a")) {
    fprintf(f, "%s [%d] %s%s", stamp, static_cast<int>(getpid()), text, end);
    fclose(f);
  }
  if (toStderr) fprintf(stderr, "%s%s", text, end);
}

}  // namespace

void LayerLog(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Write(false, fmt, ap);
  va_end(ap);
}

void LayerLogAndStderr(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Write(true, fmt, ap);
  va_end(ap);
}

}  // namespace platform
