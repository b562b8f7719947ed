// Screen command records of any content sent to the display program's window
// by WM_COPYDATA, run by the screen coordinator over a private program
// folder: the input is one record after another, each ending at "REC\x1e"
// (cut to the command's size), to a player reset for each input. The exit
// command and the start of the presenters, which end the program or open
// its display views, are left out.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "player/CScreenCoordinator.h"
#include "player/tScreenCommand.h"
#include "vistel_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::VistelProgramFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CScreenPlayer::oResetInstance();
  CScreenCoordinator* coordinator = CScreenCoordinator::oGetInstance();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find("REC\x1e", at);
    if (end == std::string_view::npos) end = input.size();
    tScreenCommand command;
    command.vFromBytes(end > at ? data + at : nullptr, end - at);
    at = end + 4;
    if (command.iCommand == SCREENCMD_EXITAPP || command.iCommand == SCREENCMD_INITIALIZE) continue;
    coordinator->vExecuteCommand(command);
    coordinator->vClearDelaySetting();
  }
  return 0;
}
