/*
 * Builds each log line with a local time stamp and the process id, appends it to platform.log in
 * the runtime folder, and can also echo the bare text to standard error. Both entry points hand
 * their argument list to Write, which formats the whole line before it takes the single
 * process-wide lock. The kept LogFile is touched only under that lock. LogFile opens the file
 * again whenever the runtime folder's path differs or the name now leads to another file, so a
 * deleted or moved log is created anew at the next line.
 */
#include "platform/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/runtime.h"

namespace platform {
namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// platform.log, kept open between lines (under Lock()). It is opened again
// when the runtime folder changed or the file at the name is no longer the
// one open (deleted, moved). Appends keep the lines of the processes that
// share the file whole.
struct LogFile {
  int fd = -1;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;

  // Matches on device and inode, not only on the name, so a file that was put back at the same
  // name counts as a different file.
  bool IsOpenAt(const std::string& at) const {
    struct stat st;
    return fd >= 0 && path == at && ::stat(at.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
  }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    path.clear();
  }
  bool Open(const std::string& at) {
    fd = ::open(at.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      Close();
      return false;
    }
    path = at;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
  }
  void Append(const std::string& at, const char* line, size_t len) {
    if (!IsOpenAt(at)) {
      Close();
      if (!Open(at)) return;
    }
    while (len > 0) {
      ssize_t n = ::write(fd, line, len);
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte write or any error other than an interrupt drops the rest of the line rather
      // than spinning.
      if (n <= 0) return;
      line += n;
      len -= static_cast<size_t>(n);
    }
  }
};

LogFile& File() {
  static LogFile f;
  return f;
}

void Write(bool toStderr, const char* fmt, va_list ap) {
  char text[2048];
  vsnprintf(text, sizeof text, fmt, ap);
  size_t n = strlen(text);
  // A message that already ends in a newline gets none added; an empty message gets one.
  const char* end = (n && text[n - 1] == '\n') ? "" : "\n";
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &lt);
  char line[2200];
  int len = snprintf(line, sizeof line, "%s [%d] %s%s", stamp, static_cast<int>(getpid()), text, end);
  std::lock_guard<std::mutex> g(Lock());
  // snprintf returns the length it would have written, so a line cut at 2200 bytes is clamped to
  // the 2199 bytes actually stored.
  File().Append(RuntimeDir() + "/platform.log", line, std::min(static_cast<size_t>(len), sizeof line - 1));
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
