#include "Dscreen/IDScreen.h"

#include "base/NotAvailable.h"

void IDScreen::vUpdateDevStatus(int, int, const tDevReturn*) { vNotAvailable("IDScreen::vUpdateDevStatus"); }
void IDScreen::vSetDevStatus(int, int, const tDevReturn*) { vNotAvailable("IDScreen::vSetDevStatus"); }
void IDScreen::vSendSystemInfo(int) { vNotAvailable("IDScreen::vSendSystemInfo"); }

IDScreen* ODScreen::oGetInstance() {
  static ODScreen* instance = new ODScreen();
  return instance;
}
