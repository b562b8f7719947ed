// Player operations whose bodies come with the include handlers.
#include "app/VistelLog.h"
#include "player/CScreenPlayer.h"

void CScreenPlayer::vRenderIncludeList(const std::u16string&) {
  vLogMessage("CScreenPlayer::vRenderIncludeList NOT AVAILABLE");
}
