#include "Common/FileHelper.h"

#include <sys/stat.h>

#include <platform/path.h>

stringx GetCurrentFolder() {
  char buffer[MAX_PATH] = {0};
  GetCurrentDirectoryA(MAX_PATH, buffer);
  stringx folder(buffer);
  folder += "\\";
  return folder;
}

stringx GetModuleFilePath() {
  char buffer[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return stringx(buffer);
}

stringx GetModuleFolder() {
  char buffer[1024] = {0};
  GetModuleFileNameA(nullptr, buffer, sizeof(buffer) - 1);
  stringx path(buffer);
  size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return path;
  return stringx(path.substr(0, slash + 1));
}

int ListFilesInFolder(std::vector<stringx>& files, const char* folder) {
  stringx pattern(folder);
  pattern += "*.*";
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 1;
  do {
    if (data.cFileName[0] == '.' || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    stringx name(folder);
    name += data.cFileName;
    files.push_back(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return 0;
}

stringx GetFolderOfPath(const stringx& path) {
  if (path.empty()) return stringx();
  stringx copy(path);
  if (copy.back() == '\\') copy.pop_back();
  size_t slash = copy.rfind('\\');
  if (slash == std::string::npos) return stringx();
  return stringx(copy.substr(0, slash + 1));
}

int FolderNotExists(const stringx& path) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 1;
  FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
}

int FileNotExists(const stringx& path) {
  if (path.empty() || path.back() == '\\') return 1;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 1;
  FindClose(find);
  return 0;
}

void MakeFileWritable(const stringx& path) {
  // The layer has no SetFileAttributesA: a read-only file is one without the
  // owner's write permission here.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
  std::string local = platform::MapPath(path);
  struct stat st;
  if (stat(local.c_str(), &st) == 0) chmod(local.c_str(), st.st_mode | S_IWUSR);
}
