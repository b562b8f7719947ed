// Shared set-up of the log tests: a scratch run folder as the current folder,
// its commonconfig.ini, and the fake clock.
#pragma once

#include <platform/clock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.h"

namespace logtest {

// Reads the whole file in binary mode, so "\r\n" line ends and byte-order marks come back
// unchanged; a file that cannot be opened gives an empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders first, then writes the text in binary mode and replaces any
// file already there.
inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Scope object for one log test: it makes a scratch folder the current folder and installs a fake
// clock, and the destructor undoes both in reverse order.
class RunFolder {
 public:
  // The clock starts at a fixed local time, and the log tests build their expected file names and
  // time stamps from it.
  explicit RunFolder(const std::string& name)
      : dir_(atm_test::MakeScratchDir(name)),
        old_(std::filesystem::current_path()),
        clock_(platform::LocalEpochMsOf(2024, 3, 5, 14, 7, 9, 42)) {
    std::filesystem::current_path(dir_);
    platform::SetClock(&clock_);
  }
  ~RunFolder() {
    platform::SetClock(nullptr);
    std::filesystem::current_path(old_);
  }
  // Writes commonconfig.ini with a [LOG] header followed by the given lines; an empty argument
  // leaves a section with no keys.
  void Config(const std::string& logSection) { WriteFile(dir_ + "/commonconfig.ini", "[LOG]\n" + logSection); }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  platform::FakeClock& Clock() { return clock_; }

 private:
  std::string dir_;
  std::filesystem::path old_;
  platform::FakeClock clock_;
};

}  // namespace logtest
