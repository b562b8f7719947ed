// The grid hit tests come with the player's screen records.
#include "app/VistelLog.h"
#include "player/TouchGrid.h"

int iHitTestTouchGrid32x16(int, int) {
  vLogMessage("iHitTestTouchGrid32x16 NOT AVAILABLE");
  return -1;
}

int iHitTestTouchGrid40x20(int, int) {
  vLogMessage("iHitTestTouchGrid40x20 NOT AVAILABLE");
  return -1;
}
