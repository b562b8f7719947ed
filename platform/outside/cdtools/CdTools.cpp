// Stand-in of the disc tools: no drive is touched; every run is recorded in
// <runtime>/cdtools.log as "<tool> <arguments>" on one line.
//
//   mkisofs -o <image> <paths...>   writes the image file: one line per path
//   dvdburn <drive> <image>         burns nothing
// The exit code is <runtime>/cdtools.ini [<tool>] Exit (default 0).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/runtime.h"

int main(int argc, char** argv) {
  std::string tool = argv[0];
  const size_t slash = tool.find_last_of('/');
  if (slash != std::string::npos) tool.erase(0, slash + 1);
  std::string line = tool;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  const std::string folder = platform::RuntimeDir();
  if (FILE* f = fopen((folder + "/cdtools.log").c_str(), "ab")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
  if (tool == "mkisofs") {
    for (int i = 1; i + 1 < argc; ++i) {
      if (strcmp(argv[i], "-o") != 0) continue;
      FILE* image = fopen(argv[i + 1], "wb");
      if (!image) return 1;
      for (int j = i + 2; j < argc; ++j) fprintf(image, "%s\n", argv[j]);
      fclose(image);
      break;
    }
  }
  return static_cast<int>(GetPrivateProfileIntA(tool.c_str(), "Exit", 0, (folder + "/cdtools.ini").c_str()));
}
