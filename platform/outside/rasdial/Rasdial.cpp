// Stand-in of the system's dial-up command: no modem is touched; every call
// is recorded in <runtime>/rasdial.log as one line.
//
//   rasdial <entry> [<user> [<password>]]   recorded as "dial <entry> <user>" (the password never)
//   rasdial /disconnect                     recorded as "disconnect"
//   rasdial <entry> /disconnect             recorded as "disconnect <entry>"
// Exits 0. <runtime>/rasdial.ini [Dial] Fail=1 makes a dial exit 1 (no line).
#include <strings.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/runtime.h"

int main(int argc, char** argv) {
  std::string line;
  bool dial = false;
  auto disconnect = [](const char* a) { return strcasecmp(a, "/disconnect") == 0; };
  if (argc >= 2 && disconnect(argv[1])) {
    line = "disconnect";
  } else if (argc >= 3 && disconnect(argv[2])) {
    line = std::string("disconnect ") + argv[1];
  } else if (argc >= 2) {
    dial = true;
    line = std::string("dial ") + argv[1] + (argc >= 3 ? std::string(" ") + argv[2] : std::string());
  } else {
    line = "list";
  }
  const std::string folder = platform::RuntimeDir();
  if (FILE* f = fopen((folder + "/rasdial.log").c_str(), "ab")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
  if (dial && GetPrivateProfileIntA("Dial", "Fail", 0, (folder + "/rasdial.ini").c_str()) == 1) return 1;
  return 0;
}
