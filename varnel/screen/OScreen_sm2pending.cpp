// Screen display of the reply execution, built with the screen controller.
#include "base/LOGMODULE/TLog.h"
#include "screen/OScreen.h"

int OScreen::iShowScreen(int, int, int) {
  g_oTrace.vPrintError("OScreen::iShowScreen NOT AVAILABLE\n");
  return 1;
}
