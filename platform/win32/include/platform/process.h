// Layer-side process helpers.
#pragma once

#include <string>
#include <vector>

namespace platform {

// A Windows command line split as the C runtime splits it (quotes, and
// backslashes before quotes); the program token keeps its backslashes.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Ends (hard, as TerminateProcess) every running process of this terminal's
// process list whose program name matches (without regard to case, ".exe"
// optional, '*' and '?' wildcards). Never touches any other process.
// Returns how many were ended.
int KillProcessesByName(const std::string& name);

}  // namespace platform
