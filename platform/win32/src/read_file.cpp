/*
 * Reads a whole file into out only when the mapped path names a regular file, leaving out empty on
 * every failure.
 */
#include <sys/stat.h>

#include "file_store.h"
#include "platform/path.h"

namespace platform {

bool ReadRegularFile(const std::string& windowsPath, std::string* out) {
  out->clear();
  const std::string path = MapPath(windowsPath);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (detail::ReadWholeFile(path, out)) return true;
  out->clear();
  return false;
}

}  // namespace platform
