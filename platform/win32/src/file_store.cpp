/*
 * Reads and atomically replaces whole files, judges from stat results whether a file's time stamps
 * can still change unseen, and holds advisory locks on lock files. A replacement writes a uniquely
 * named temporary beside the target, gives it the old mode and renames it over the target. Settled
 * and SameStat work as a pair: the stamp clock is read before a stat, and a later stat equal to an
 * earlier settled one means the file has not changed. FileLock keeps its flock for the object's
 * lifetime, because closing the descriptor releases it.
 */
#include "file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform::detail {

// Appends 16 KiB reads until read returns 0, which is end of file and gives true, or fails, which
// gives false. EINTR retries the read, and errno is saved around close so the caller still sees
// the read's error.
bool ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      ::close(fd);
      errno = e;
      return n == 0;
    }
    out->append(buf, static_cast<size_t>(n));
  }
}

bool ReplaceWholeFile(const std::string& path, const std::string& content) {
  // Write beside the file that a link points to, so the link stays; a file
  // that is no link is replaced where it is named.
  std::string target = path;
  // 0644 applies only when nothing exists at the path; an existing file's permission bits, or
  // those of its link target, carry over.
  mode_t mode = 0644;
  struct stat st;
  const bool found = ::lstat(path.c_str(), &st) == 0;
  if (found && S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real)) target = real;
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  } else if (found) {
    mode = st.st_mode & 07777;
  }
  // The pid and a per-process counter keep temporary names apart across processes and threads, and
  // O_EXCL refuses a leftover file of the same name.
  static std::atomic<unsigned> counter{0};
  std::string temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::fchmod(fd, mode);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  // The failing step's errno is kept across unlink.
  int e = errno;
  ::unlink(temp.c_str());
  errno = e;
  return false;
}

struct timespec StampClock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

namespace {

// Takes the largest power of ten dividing the nanoseconds: 120000000 ns gives 10000000 (10 ms),
// since 120000000 % 100000000 is not 0. Whole seconds give 2 s.
long Step(const struct timespec& t) {
  if (t.tv_nsec == 0) return 2'000'000'000;
  long step = 1;
  while (t.tv_nsec % (step * 10) == 0) step *= 10;
  return step;
}

// now - t >= ns
bool Older(const struct timespec& t, const struct timespec& now, long ns) {
  const long long s = static_cast<long long>(now.tv_sec) - t.tv_sec;
  // Past three seconds apart no step matters, and the bound keeps s * 1e9 small.
  if (s > 3) return true;
  if (s < -3) return false;
  return s * 1'000'000'000LL + (now.tv_nsec - t.tv_nsec) >= ns;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

// For a change time of 7.120000000 s the step is 10 ms, so both mtime and ctime must lie at least
// 10 ms before the clock reading.
bool Settled(const struct stat& st, const struct timespec& stampClockBefore) {
  const long step = Step(st.st_ctim);
  return Older(st.st_mtim, stampClockBefore, step) && Older(st.st_ctim, stampClockBefore, step);
}

bool SameStat(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim) &&
         SameTime(a.st_ctim, b.st_ctim);
}

// If open fails, fd_ stays negative and no lock is held; the constructor reports nothing. flock
// blocks and is retried only on EINTR.
FileLock::FileLock(const std::string& lockPath, bool exclusive) {
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0)
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform::detail
