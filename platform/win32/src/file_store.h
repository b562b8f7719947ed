// Whole-file storage shared by the profile and registry stand-ins.
#pragma once

#include <string>

namespace platform::detail {

// Reads a whole file; false when it cannot be read (errno tells why).
bool ReadWholeFile(const std::string& path, std::string* out);
// Replaces a file's content at once (a new file renamed over it), keeping its
// mode; readers see the old or the new content, never a part.
bool ReplaceWholeFile(const std::string& path, const std::string& content);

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
