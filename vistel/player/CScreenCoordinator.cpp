// The screen script player is not built into the display program yet.
#include "player/CScreenCoordinator.h"

#include "app/VistelLog.h"

CScreenCoordinator* CScreenCoordinator::oGetInstance() {
  static CScreenCoordinator* instance = new CScreenCoordinator();
  return instance;
}

void CScreenCoordinator::vAddCommand(const tScreenCommand* command) {
  vLogMessage("CScreenCoordinator::vAddCommand(%d) NOT AVAILABLE", command ? command->iCommand : -1);
}

void CScreenCoordinator::vForwardToFrame(const tScreenCommand& command) {
  vLogMessage("CScreenCoordinator::vForwardToFrame(%d) NOT AVAILABLE", command.iCommand);
}

void CScreenCoordinator::vClearDelaySetting() { vLogMessage("CScreenCoordinator::vClearDelaySetting NOT AVAILABLE"); }

void CScreenCoordinator::vToggleTopMost() { vLogMessage("CScreenCoordinator::vToggleTopMost NOT AVAILABLE"); }

CScreenPlayer* CScreenPlayer::oGetInstance() {
  static CScreenPlayer* instance = new CScreenPlayer();
  return instance;
}

void CScreenPlayer::vClearPending() { vLogMessage("CScreenPlayer::vClearPending NOT AVAILABLE"); }
