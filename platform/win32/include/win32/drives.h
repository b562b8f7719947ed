// Drive letters and volumes. The drives of the terminal are described in
// <runtime>/drives.ini: [Drives] <letter>=removable|fixed|cdrom|remote|ramdisk,
// [Volumes] <letter>=<label> for a drive that holds a medium, and
// [FileSystems] <letter>=<name> (default "FAT32"). Without the file there is
// one fixed drive C holding a volume. Every drive's folder is the runtime
// folder's drive folder; no device is looked at.
#pragma once

#include "types.h"

#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

// "C:\\" strings, each ended by a NUL, and a second NUL; the length without the last NUL,
// or the size needed when the buffer is too small.
DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer);
DWORD GetLogicalDrives();
UINT GetDriveTypeA(LPCSTR root);
BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD flags, LPSTR fileSystem, DWORD fileSystemSize);

#define GetLogicalDriveStrings GetLogicalDriveStringsA
#define GetDriveType GetDriveTypeA
#define GetVolumeInformation GetVolumeInformationA
