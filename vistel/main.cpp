// Vistel, the display program: "REAR" as the first argument for the rear display.
#include "app/CVistelApp.h"

int main(int argc, char** argv) {
  theApp.vSetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!theApp.InitInstance()) return 1;
  const int code = theApp.Run();
  theApp.ExitInstance();
  return code;
}
