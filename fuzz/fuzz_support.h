// Shared set-up of the fuzz targets.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace fuzzsupport {

// A private runtime folder for the platform layer, made once per process
// before the layer's first use: the folder ATM_FUZZ_RUN_DIR names (scripts/fuzz
// starts each target in its own), else a new one under /tmp.
inline const std::string& Runtime() {
  static const std::string dir = [] {
    std::string d;
    if (const char* given = getenv("ATM_FUZZ_RUN_DIR"); given && *given && (mkdir(given, 0700) == 0 || errno == EEXIST)) {
      d = given;
    } else {
      char tmpl[] = "/tmp/atm-fuzz-XXXXXX";
      const char* made = mkdtemp(tmpl);
      d = made ? made : "/tmp";
    }
    setenv("ATM_RUNTIME_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

// The folder the program started in: Varnel's trace logs open in its Log
// folder while the program loads, before a target can change folder.
inline const std::string& StartDir() {
  static const std::string dir = [] {
    char buffer[4096];
    return std::string(getcwd(buffer, sizeof buffer) ? buffer : ".");
  }();
  return dir;
}
inline const std::string& g_fuzzStartDir = StartDir();

// Every few thousand inputs the logs (*.log) in these folders are emptied,
// so that a long run's disk use stays small.
inline void TidyLogs(std::initializer_list<std::string> folders) {
  static unsigned calls = 0;
  if (++calls % 4096) return;
  for (const std::string& dir : folders) {
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
      if (truncate((dir + "/" + name).c_str(), 0) != 0) continue;  // gone meanwhile
    }
    closedir(d);
  }
}

// Varnel's trace logs.
inline void TidyVarnelLogs() { TidyLogs({StartDir() + "/Log"}); }

// The input as a NUL-terminated text (an embedded NUL ends it, as in C).
inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzzsupport
