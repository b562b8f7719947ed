// Helpers shared by the test programs.
#pragma once

#include <string>

namespace atm_test {

// Points ATM_RUNTIME_DIR at a new empty folder under the temp folder.
void UseFreshRuntimeDir();
// Removes the folder made by UseFreshRuntimeDir (kept when ATM_KEEP_RUNTIME is set).
void RemoveRuntimeDir();
// The current runtime folder.
std::string RuntimeDir();
// A new empty scratch folder inside the runtime folder.
std::string MakeScratchDir(const std::string& name);
// The whole content of a file (empty when it cannot be read).
std::string ReadWhole(const std::string& path);
// Full path of a built program or test helper (from ATM_BIN_DIR).
std::string BinPath(const std::string& program);
// The project's source folder (samples/, fuzz/ ... beneath it).
std::string SourceRoot();

}  // namespace atm_test
