// Screen command records of any content sent to the display program's window
// by WM_COPYDATA, run by the screen coordinator over a private program
// folder: the record as it came (cut to the command's size). The exit
// command and the start of the presenters, which end the program or open
// its display views, are left out.
#include <cstdint>

#include "player/CScreenCoordinator.h"
#include "player/tScreenCommand.h"
#include "vistel_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::VistelProgramFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tScreenCommand command;
  command.vFromBytes(size ? data : nullptr, size);
  if (command.iCommand == SCREENCMD_EXITAPP || command.iCommand == SCREENCMD_INITIALIZE) return 0;
  CScreenCoordinator* coordinator = CScreenCoordinator::oGetInstance();
  coordinator->vExecuteCommand(command);
  coordinator->vClearDelaySetting();
  return 0;
}
