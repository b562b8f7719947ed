// The outside picture converter.
#include "html/CPictureConverter.h"

#include <windows.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "platform/path.h"
#include "player/PlayerText.h"

namespace {

CConfiguration* Conf() { return CConfiguration::oGetInstance(); }

// Only a regular file at the mapped program path counts; a folder of the same name does not.
bool bProgramExists(const std::string& path) {
  struct stat st {};
  return stat(platform::MapProgram(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The modification time of a file, 0 when it is missing.
time_t tFileTime(const std::string& path) {
  struct stat st {};
  return stat(platform::MapPath(path).c_str(), &st) == 0 ? st.st_mtime : 0;
}

// A file the converter made in this run: it was removed before and exists now.
bool bMadeSince(const std::string& path, time_t start) {
  // A file stamped one second before the start still counts, e.g. a start of 100 accepts a time of
  // 99 but not 98.
  const time_t made = tFileTime(path);
  return made != 0 && made + 1 >= start;
}

}  // namespace

// The folder part up to the last backslash is created first; a path using only slashes gets no
// folder created. The result is -1 when the file cannot be opened, -3 after a short write or a
// failed close, and 0 otherwise. A size of 0 writes nothing, and the mode passed in decides
// whether the file is truncated.
int iWriteDataFile(const void* data, size_t size, const std::string& path, const char* mode) {
  const size_t slash = path.rfind('\\');
  if (slash != std::string::npos) MakeSureDirectoryPathExists(path.substr(0, slash + 1).c_str());
  FILE* f = fopen(platform::MapPath(path).c_str(), mode);
  if (!f) return -1;
  const bool written = size == 0 || fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return -3;
  return 0;
}

// The converter in the module folder is preferred; the fallback path is joined with no separator,
// so the Varnel folder must already end with one.
std::string CPictureConverter::sConverterPath() {
  CConfiguration* conf = Conf();
  const std::string own = conf->m_strModuleFolder + "\\Glyphor.exe";
  if (bProgramExists(own)) return own;
  return conf->m_strVarnelFolder + "Glyphor.exe";
}

// The command line is limited to 1023 characters and copied into a writable buffer, because
// CreateProcessA may modify that argument. A converter still running after the timeout is ended,
// with up to 5 seconds allowed for it to exit, and a non-zero exit code also counts as failure.
bool CPictureConverter::bRun(const std::string& commandLine, uint32_t timeoutMs) {
  const std::string program = sConverterPath();
  if (commandLine.size() > 1023) {
    vLogMessage("Picture converter command line too long (%zu characters).", commandLine.size());
    return false;
  }
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    vLogMessage("Picture converter %s not started.", program.c_str());
    return false;
  }
  bool ok = true;
  if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    // A late result must not show on a later page.
    vLogMessage("Picture converter still running after %u ms: ended.", timeoutMs);
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
    ok = false;
  }
  // Starts at 1, so a failed GetExitCodeProcess is logged with 1 and treated as a failure.
  DWORD code = 1;
  if (ok && (!GetExitCodeProcess(process.hProcess, &code) || code != 0)) {
    vLogMessage("Picture converter ended with %lu.", static_cast<unsigned long>(code));
    ok = false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ok;
}

// The target is deleted first, so bMadeSince accepts only a file written by this run; the
// converter receives, for example, -resize 320 240 followed by the quoted source and target.
bool CPictureConverter::bResize(const std::string& source, const std::string& target, int width, int height) {
  DeleteFileA(target.c_str());
  const time_t start = time(nullptr);
  char line[64];
  snprintf(line, sizeof(line), " -resize %d %d  ", width, height);
  const std::string command = "\"" + sConverterPath() + "\"" + line + "\"" + source + "\" \"" + target + "\"";
  return bRun(command, 30000) && bMadeSince(target, start);
}

bool CPictureConverter::bMediaInfo(const std::string& path, int& width, int& height) {
  const std::string& ini = Conf()->m_strScreenIni;
  // Both values are reset to 0 before the run, so numbers left over from an earlier file cannot
  // count as this file's size.
  WritePrivateProfileStringA("MediaInfo", "Width", "0", ini.c_str());
  WritePrivateProfileStringA("MediaInfo", "Height", "0", ini.c_str());
  const std::string command = "\"" + sConverterPath() + "\" -getmediainfo \"" + path + "\" \"" + ini + "\"";
  if (!bRun(command, 5000)) return false;
  const int w = static_cast<int>(GetPrivateProfileIntA("MediaInfo", "Width", 0, ini.c_str()));
  const int h = static_cast<int>(GetPrivateProfileIntA("MediaInfo", "Height", 0, ini.c_str()));
  // Only positive values are written out, and the call succeeds when either dimension is known.
  if (w > 0) width = w;
  if (h > 0) height = h;
  return w > 0 || h > 0;
}

// The text is written to one fixed input file, as UTF-8 under code page 65001 and as ANSI
// otherwise. The converter then turns it into a picture using the FontConfig-<designator>-Image
// section of the screen settings. The result is the picture's path, or an empty string on any
// failure.
std::string CPictureConverter::sTextToImage(const std::u16string& text, char16_t designator) {
  CConfiguration* conf = Conf();
  static int number = 0;
  static unsigned serial = 0;
  const std::string folder = conf->m_strModuleFolder + "\\TEMPHTML\\";
  const std::string input = folder + "textimage.txt";
  const std::string bytes = conf->m_nCodePage == 65001 ? sWideToUtf8(text) : sWideToAnsi(text);
  if (iWriteDataFile(bytes.data(), bytes.size(), input, "w+b") != 0) {
    vLogMessage("Text picture input not written.");
    return "";
  }
  // The slot cycles 1, 2 … 49, 0, so at most 50 earlier pictures remain; the first call uses slot
  // 1.
  number = (number + 1) % 50;
  // Each picture has a name of its own; the one that held its place in the ring goes.
  char name[64];
  snprintf(name, sizeof(name), "textimage_%02d_%lu_%u.png", number, static_cast<unsigned long>(GetCurrentProcessId()),
           ++serial);
  char pattern[32];
  snprintf(pattern, sizeof(pattern), "textimage_%02d_*.png", number);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + pattern).c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do DeleteFileA((folder + found.cFileName).c_str());
    while (FindNextFileA(find, &found));
    FindClose(find);
  }
  const std::string picture = folder + name;
  const time_t start = time(nullptr);
  char section[32];
  // The designator is narrowed to a single char for the section name, e.g. "FontConfig-A-Image".
  snprintf(section, sizeof(section), "\"FontConfig-%c-Image\"", static_cast<char>(designator));
  const std::string command = "\"" + sConverterPath() + "\" -textconvert \"" + input + "\" \"" + picture + "\" " +
                              section + " \"" + conf->m_strScreenIni + "\"";
  const bool made = bRun(command, 30000) && bMadeSince(picture, start);
  // The text stays no longer than its conversion.
  DeleteFileA(input.c_str());
  return made ? picture : "";
}
