// Mapping of the system's Windows path texts to this machine's files.
#pragma once

#include <string>

namespace platform {

// "..\\Vistel\\x.ini" -> "../Vistel/x.ini"; "C:\\dir\\f" -> "<runtime>/drive_c/dir/f".
// A path that does not exist as spelt is looked up without regard to case,
// component by component; the result is the existing spelling where found.
std::string MapPath(const std::string& windowsPath);
// A program to start: MapPath, then "X.exe" maps to the built program "X"
// when "X.exe" itself does not exist.
std::string MapProgram(const std::string& windowsPath);

}  // namespace platform
