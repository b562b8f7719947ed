// File-system helpers of the card reader library. Paths are Windows path texts.
#pragma once

#include <windows.h>

#include <vector>

#include "XStringTools.h"

// The current working folder followed by one backslash.
stringx GetCurrentFolder();
// Full path of the host program's executable.
stringx GetModuleFilePath();
// The program's folder up to and including its last backslash (the whole
// path when it holds none).
stringx GetModuleFolder();
// Appends folder + name of each file of a folder (ending with a backslash);
// 1 when the search finds nothing at all, else 0.
int ListFilesInFolder(std::vector<stringx>& files, const char* folder);
// The folder part of a path, with its last backslash.
stringx GetFolderOfPath(const stringx& path);
int FolderNotExists(const stringx& path);
int FileNotExists(const stringx& path);
// Clears the read-only attribute of an existing file.
void MakeFileWritable(const stringx& path);
