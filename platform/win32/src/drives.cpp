// Drive letters and volumes from the runtime folder's drive description.
#include "win32/drives.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/runtime.h"
#include "win32/profile.h"

namespace {

std::string DrivesIni() { return platform::RuntimeDir() + "/drives.ini"; }

std::string Entry(const char* section, char letter, const char* fallback) {
  // The key is the upper-case letter alone, such as "C".
  char key[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), 0};
  char value[256] = "";
  // A missing key yields the fallback, and the value is cut to fit 256 bytes.
  GetPrivateProfileStringA(section, key, fallback, value, sizeof(value), DrivesIni().c_str());
  return value;
}

bool DescribedByFile() {
  char names[64] = "";
  // Asks for the Drives section with a null key; any nonzero count means drives.ini describes the
  // drives.
  return GetPrivateProfileStringA("Drives", nullptr, "", names, sizeof(names), DrivesIni().c_str()) > 0;
}

UINT TypeOf(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return DRIVE_NO_ROOT_DIR;
  // Without that description only C: exists, as a fixed drive.
  if (!DescribedByFile()) return letter == 'C' ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
  const std::string type = Entry("Drives", letter, "");
  static const struct {
    const char* name;
    UINT type;
  } kTypes[] = {{"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED},   {"cdrom", DRIVE_CDROM},
                {"remote", DRIVE_REMOTE},       {"ramdisk", DRIVE_RAMDISK}};
  for (const auto& t : kTypes)
    if (strcasecmp(type.c_str(), t.name) == 0) return t.type;
  // A type not in the list is DRIVE_UNKNOWN, while an empty or missing entry means there is no
  // drive.
  return type.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_UNKNOWN;
}

bool LetterOf(LPCSTR root, char* letter) {
  if (!root || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':') return false;
  *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  return true;
}

void CopyText(LPSTR to, DWORD size, const std::string& text) {
  if (!to || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(to, text.data(), n);
  to[n] = 0;
}

}  // namespace

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (TypeOf(c) != DRIVE_NO_ROOT_DIR) mask |= 1u << (c - 'A');
  return mask;
}

DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer) {
  std::string all;
  const DWORD mask = GetLogicalDrives();
  for (char c = 'A'; c <= 'Z'; ++c)
    if (mask & (1u << (c - 'A'))) all += std::string(1, c) + ":\\" + std::string(1, '\0');
  const DWORD needed = static_cast<DWORD>(all.size() + 1);
  // A null or short buffer gets the size needed, counting that final NUL, and nothing is written.
  if (!buffer || size < needed) return needed;
  memcpy(buffer, all.data(), all.size());
  buffer[all.size()] = 0;
  return static_cast<DWORD>(all.size());
}

UINT GetDriveTypeA(LPCSTR root) {
  char letter = 0;
  if (!LetterOf(root, &letter)) return DRIVE_NO_ROOT_DIR;
  return TypeOf(letter);
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD flags, LPSTR fileSystem, DWORD fileSystemSize) {
  char letter = 0;
  if (!LetterOf(root, &letter) || TypeOf(letter) == DRIVE_NO_ROOT_DIR) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // "\x01" marks a missing Volumes entry, which tells it apart from an empty label; with no
  // description the label is empty.
  std::string volume = DescribedByFile() ? Entry("Volumes", letter, "\x01") : std::string();
  if (volume == "\x01") {
    SetLastError(21);  // ERROR_NOT_READY: no medium in the drive
    return FALSE;
  }
  CopyText(label, labelSize, volume);
  CopyText(fileSystem, fileSystemSize, DescribedByFile() ? Entry("FileSystems", letter, "FAT32") : "NTFS");
  // The serial is the drive letter's character code.
  if (serial) *serial = static_cast<DWORD>(letter);
  if (maxComponent) *maxComponent = 255;
  if (flags) *flags = 0;
  return TRUE;
}
