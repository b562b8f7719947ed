// Helpers of the display program's tests: a program folder in the runtime
// folder with the files a test writes, and the configuration made over it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "platform/path.h"
#include "test_support.h"

namespace vistel_test {

// A folder "<scratch>/<name>/Vistel" standing for the install's display folder.
struct ProgramFolder {
  explicit ProgramFolder(const std::string& name = "tree") {
    root = atm_test::MakeScratchDir(name);
    folder = root + "/Vistel";
    std::filesystem::create_directories(folder);
  }
  // Writes a file below the program folder (a path with '/').
  void Write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path p = std::filesystem::path(folder) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(std::filesystem::path(folder) / relative); }
  std::string Read(const std::string& relative) const { return atm_test::ReadWhole(folder + "/" + relative); }
  // The program folder as the configuration spells it.
  std::string Windows() const { return platform::ToWindowsPath(folder); }
  std::string Windows(const std::string& relative) const {
    std::string w = relative;
    for (char& c : w)
      if (c == '/') c = '\\';
    return Windows() + "\\" + w;
  }
  // Makes (and loads) the display configuration of this folder the program's one.
  CConfiguration* Load() const { return CConfiguration::oResetInstance(Windows() + "\\Vistel.exe"); }

  std::string root;
  std::string folder;
};

}  // namespace vistel_test
