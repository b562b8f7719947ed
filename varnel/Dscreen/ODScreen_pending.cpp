#include "Dscreen/IDScreen.h"

#include "base/NotAvailable.h"

uint32_t ODScreen::dwInit() { return static_cast<uint32_t>(iNotAvailable("ODScreen::dwInit", 0)); }
void ODScreen::vUpdateDevStatus(int, int, const tDevReturn*) { vNotAvailable("ODScreen::vUpdateDevStatus"); }
void ODScreen::vSetDevStatus(int, int, const tDevReturn*) { vNotAvailable("ODScreen::vSetDevStatus"); }
void ODScreen::vSendSystemInfo(int) { vNotAvailable("ODScreen::vSendSystemInfo"); }
