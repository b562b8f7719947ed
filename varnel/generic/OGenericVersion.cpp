// The version file of the installed modules, written at start-up.
#include <cstdio>
#include <string>
#include <vector>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "app/TextFileWriter.h"
#include "generic/OGeneric.h"

namespace {

// The file version of a module's version resource; empty without one.
std::string sFileVersion(const char* path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return "";
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(path, handle, size, block.data())) return "";
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return "";
  WORD pair[2];
  memcpy(pair, value, sizeof pair);
  char sub[128];
  snprintf(sub, sizeof sub, "\\StringFileInfo\\%04x%04x\\FileVersion", pair[0], pair[1]);
  if (!VerQueryValueA(block.data(), sub, &value, &length)) return "";
  return static_cast<const char*>(value);
}

}  // namespace

int OGeneric::iWriteVersionFile(const char* installRoot, const char* ejFolder) {
  char list[400];
  snprintf(list, sizeof(list), "%s\\VARNEL\\Modulelist.ini", installRoot);
  if (GetFileAttributesA(list) == INVALID_FILE_ATTRIBUTES) return -1;
  char path[1100];
  snprintf(path, sizeof(path), "%sZEPVersion.txt", ejFolder);
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    DeleteFileA(path);
    Sleep(10);
  }
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    g_oTrace.vPrintError("%s\n", path);
    return -1;
  }
  const int count = static_cast<int>(GetPrivateProfileIntA("Module", "ListNum", 0, list));
  for (int i = 1; i < count; ++i) {
    char key[16];
    char name[256];
    snprintf(key, sizeof(key), "name%d", i);
    GetPrivateProfileStringA("Module", key, "", name, sizeof(name), list);
    char module[700];
    snprintf(module, sizeof(module), "%s\\%s", installRoot, name);
    if (!name[0] || GetFileAttributesA(module) == INVALID_FILE_ATTRIBUTES) continue;
    char line[1200];
    const int n = snprintf(line, sizeof(line), "%-40s version: %s\n", name, sFileVersion(module).c_str());
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(n < static_cast<int>(sizeof(line)) ? n : sizeof(line) - 1), &written,
              nullptr);
  }
  CloseHandle(file);
  if (!CopyFileA(path, "C:\\ATMSoftwareVersions.txt", FALSE))
    g_oTrace.vPrintError("CopyFile '%s' to '%s' failed, ErrCode = %d\n", path, "C:\\ATMSoftwareVersions.txt",
                         static_cast<int>(GetLastError()));
  return 0;
}

void OGeneric::vPipeLogProc(int, const char* text, int) {
  if (!text) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  char path[600];
  snprintf(path, sizeof(path), "%sKibVARNEL_%04d-%02d-%02d.log", g_oGeneric.m_strLogFolder.c_str(), st.wYear,
           st.wMonth, st.wDay);
  iWriteTextFile(tTextFileRequest{std::string(text) + "\n", path, "a", 0});
}
