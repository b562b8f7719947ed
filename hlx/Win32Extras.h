// The few Windows calls of the host link program that the platform layer
// does not offer yet.
#pragma once

#include <windows.h>

// Free bytes on the volume that holds the folder; FALSE when it cannot be read.
BOOL HlxGetDiskFreeBytes(const char* folder, unsigned long long* freeBytes);
// Tests give the free space that the call reports (a negative value gives the real one back).
void HlxSetDiskFreeBytesForTest(long long freeBytes);
