// The hub's removable media: disc burning through the image builder and the
// burner, folder deletion and the search for a removable disk.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "generic/OGeneric.h"

namespace {

// The image path is relative to the current directory; the builder is handed the same file as
// ./cdtools/temp/burn.iso, and the burner gets it in this form.
const char kImage[] = ".\\cdtools\\temp\\burn.iso";

// Scans letters A to Z and returns the first CD-ROM drive as a bare "E:" with no backslash. With
// no such drive it returns an empty string, and the burner command then gets no drive word.
std::string strCdDrive() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) == DRIVE_CDROM) return std::string(1, letter) + ":";
  }
  return "";
}

// True when the volume's label and file system can be read, which needs media in the drive; the
// values read are discarded.
bool bHasVolume(const char* root) {
  char label[256] = "", fileSystem[101] = "";
  DWORD serial = 0, length = 0, flags = 0;
  return GetVolumeInformationA(root, label, sizeof(label) - 1, &serial, &length, &flags, fileSystem,
                               sizeof(fileSystem) - 1) != 0;
}

}  // namespace

int OGeneric::iBurnToDisc(const char* pathList) {
  DeleteFileA(kImage);
  char builder[600], burner[600];
  snprintf(builder, sizeof(builder), "%s\\%s", g_szRunFolder, "cdtools\\mkisofs.exe");
  snprintf(burner, sizeof(burner), "%s\\cdtools\\%sburn.exe", g_szRunFolder, "dvd");
  const int built = iRunHidden(("\"" + std::string(builder) + "\" -o ./cdtools/temp/burn.iso " + (pathList ? pathList : "")).c_str(), 1, nullptr);
  // A nonzero builder result is returned as is and the burner never runs; otherwise the burner's
  // result becomes the method's result.
  if (built != 0) return built;
  return iRunHidden(("\"" + std::string(burner) + "\" " + strCdDrive() + " " + kImage).c_str(), 1, nullptr);
}

int OGeneric::bDeleteDirectory(const char* folder) {
  try {
    if (!folder) return 0;
    const DWORD attributes = GetFileAttributesA(folder);
    // A folder that does not exist counts as deleted and gives 1.
    if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
    std::string base = folder;
    // Ensures a separator so the search pattern and child paths join correctly, e.g. "D:\out"
    // gives the pattern "D:\out\*.*".
    if (base.empty() || base.back() != '\\') base += '\\';
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((base + "*.*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = base + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          iDeleteFiles(path.c_str());
        } else {
          // The read-only bit is cleared first because DeleteFileA refuses read-only files.
          SetFileAttributesA(path.c_str(), found.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
          DeleteFileA(path.c_str());
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    // The folder is removed after its entries; this removal is not checked, so 1 is returned
    // either way.
    RemoveDirectoryA(folder);
    return 1;
  } catch (...) {
    return 0;
  }
}

void OGeneric::vGetRemovableDrive(char* root) {
  try {
    if (!root) return;
    char drives[128] = {};
    const DWORD length = GetLogicalDriveStringsA(sizeof(drives) - 1, drives);
    // Zero means the call failed; a value at or above the buffer size is the size the list would
    // need, so the list did not fit.
    if (length == 0 || length >= sizeof(drives)) return;
    for (const char* d = drives; *d; d += strlen(d) + 1)
      if (GetDriveTypeA(d) == DRIVE_REMOVABLE && d[0] != 'A' && d[0] != 'a') {
        snprintf(root, 4, "%c:\\", d[0]);
        return;
      }
  } catch (...) {
    strcpy(root, "A:\\");
  }
}

int OGeneric::bFindFlashDisk(char* root, char* message) {
  try {
    if (!root || !message) return 0;
    // Three rounds, each with a 5-second wait, so a missing disk fails after about 15 seconds.
    // Each round tries A:, then the first removable drive other than A, then D: when C:'s label
    // starts with "XP Embedded".
    for (int round = 0; round < 3; ++round) {
      if (bHasVolume("A:\\")) {
        strcpy(root, "A:\\");
        return 1;
      }
      Sleep(5000);
      vGetRemovableDrive(root);
      if (*root && bHasVolume(root)) return 1;
      char label[256] = "";
      if (GetVolumeInformationA("C:\\", label, sizeof(label) - 1, nullptr, nullptr, nullptr, nullptr, 0) &&
          strncmp(label, "XP Embedded", 11) == 0 && bHasVolume("D:\\")) {
        strcpy(root, "D:\\");
        return 1;
      }
    }
    strcpy(message, "No flash(or floppy) disk.");
    return 0;
  } catch (...) {
    if (message) strcpy(message, "Unknown");
    return 0;
  }
}
