// The display program over a private program folder <runtime>/display/Vistel,
// the current folder, with its settings files empty (every setting at its
// default): what the program writes stays in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <platform/path.h>

#include "config/CConfiguration.h"
#include "fuzz_support.h"

namespace fuzzsupport {

inline CConfiguration* VistelProgramFolder() {
  const std::string root = Runtime() + "/display";
  for (const char* sub : {"", "/VARNEL", "/Vistel", "/Vistel/script", "/Vistel/script/000", "/Vistel/reserved",
                          "/Vistel/voice"})
    mkdir((root + sub).c_str(), 0700);
  for (const char* file : {"/Vistel/screen.ini", "/Vistel/resources.ini"})
    if (FILE* f = fopen((root + file).c_str(), "ab")) fclose(f);
  if (chdir((root + "/Vistel").c_str()) != 0) return CConfiguration::oGetInstance();
  return CConfiguration::oResetInstance(platform::ToWindowsPath(root + "/Vistel/Vistel.exe"));
}

}  // namespace fuzzsupport
