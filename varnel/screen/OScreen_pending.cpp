#include "base/LOGMODULE/TLog.h"
#include "screen/OScreen.h"

int OScreen::iShowScreen(int, int, int) {
  g_oTrace.vPrint("OScreen::iShowScreen NOT AVAILABLE\n");
  return 1;
}

int OScreen::iSetZeroScreen() {
  g_oTrace.vPrint("OScreen::iSetZeroScreen NOT AVAILABLE\n");
  return 1;
}
