// The screen script player's presenter command coordinator and player, as the
// display program shell reaches them. The player itself is not part of this
// program yet: each operation traces that it is not available.
#pragma once

#include "player/tScreenCommand.h"

class CScreenCoordinator {
 public:
  static CScreenCoordinator* oGetInstance();
  virtual ~CScreenCoordinator() = default;
  // Takes a copy of the command into the queue.
  void vAddCommand(const tScreenCommand* command);
  // Sends the command to the own main frame as COPYDATA_QUEUED_SCREEN_COMMAND.
  void vForwardToFrame(const tScreenCommand& command);
  void vClearDelaySetting();
  void vToggleTopMost();
  // While set, commands are not taken and nothing is forwarded.
  bool m_bDisabled = false;
};

class CScreenPlayer {
 public:
  static CScreenPlayer* oGetInstance();
  virtual ~CScreenPlayer() = default;
  // Empties the pending script, clears the pending-play flag and the pending block values.
  void vClearPending();
};
