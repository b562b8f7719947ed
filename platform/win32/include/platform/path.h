// Mapping of the system's Windows path texts to this machine's files.
#pragma once

#include <string>

namespace platform {

// "..\\Vistel\\x.ini" -> "../Vistel/x.ini"; "C:\\dir\\f" -> "<runtime>/drive_c/dir/f".
// A path that does not exist as spelt is looked up without regard to case,
// component by component; the result is the existing spelling where found.
std::string MapPath(const std::string& windowsPath);
// The native path as spelt, before any look-up of case: where it exists,
// MapPath gives the same.
std::string MapSpelling(const std::string& windowsPath);
// A program to start: MapPath, then "X.exe" maps to the built program "X"
// when "X.exe" itself does not exist. A bare name is also looked for beside
// the running program.
std::string MapProgram(const std::string& windowsPath);
// How the layer shows a native path to Windows-shaped code: '/' -> '\\'
// ("/opt/atm/VARNEL/Varnel" -> "\\opt\\atm\\VARNEL\\Varnel"), so that code
// cutting at the last backslash finds the folder; MapPath turns it back.
std::string ToWindowsPath(const std::string& nativePath);
// The folder that stands in for a drive root ("C:\\" -> "<runtime>/drive_c").
std::string DriveFolder(char driveLetter);
// Windows file-name wildcards ('*', '?'), without regard to ASCII case;
// "*.*" also matches names without a dot, as on Windows.
bool WildcardMatch(const std::string& pattern, const std::string& name);
// ASCII case-insensitive comparison (<0, 0, >0), as _stricmp.
int CompareNoCase(const std::string& a, const std::string& b);
// The text with its ASCII letters in lower case.
std::string LowerCase(std::string s);
// The bytes of the regular file at a Windows path (MapPath); false, out
// empty, when it is missing, a folder or another kind of file, or unreadable.
bool ReadRegularFile(const std::string& windowsPath, std::string* out);

// Tests may fix the free space GetDiskFreeSpaceEx reports (-1: the real one).
void SetDiskFreeBytesForTest(long long bytes);
long long DiskFreeBytesForTest();

}  // namespace platform
