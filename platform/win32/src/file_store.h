// Whole-file storage shared by the profile and registry stand-ins.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

namespace platform::detail {

// Reads a whole file; false when it cannot be read (errno tells why).
bool ReadWholeFile(const std::string& path, std::string* out);
// Replaces a file's content at once (a new file renamed over it), keeping its
// mode; readers see the old or the new content, never a part.
bool ReplaceWholeFile(const std::string& path, const std::string& content);

// The coarse clock that time stamps come from, read before a stat.
struct timespec StampClock();
// True when no later change of the file can leave its stat as it is: the
// stamp clock read before the stat is a time step of its file system past
// both its times. Stamps are the coarse clock cut to that step: a change time
// in whole seconds may be FAT's 2 s; else the step is taken as the largest
// power of ten that divides its nanoseconds (exFAT's 10 ms shows as such).
bool Settled(const struct stat& st, const struct timespec& stampClockBefore);
// Same file, size and times.
bool SameStat(const struct stat& a, const struct stat& b);
// MapPath that also hands back the mapped file's stat (following links) when
// the look-up took one; *statted false when it did not.
std::string MapPathWithStat(const std::string& windowsPath, struct stat* st, bool* statted);

// A lock on a lock file, held across the terminal's programs and threads.
class FileLock {
 public:
  FileLock(const std::string& lockPath, bool exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace platform::detail
