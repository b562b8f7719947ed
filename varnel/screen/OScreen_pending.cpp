/*
 * Screen show, clear and text-at calls that only report themselves as not available, passing -1
 * for the int ones.
 */
#include "screen/OScreen.h"

#include "base/NotAvailable.h"

int OScreen::iShowScreen(int, int, int) { return iNotAvailable("OScreen::iShowScreen", -1); }
void OScreen::vClearScreen() { vNotAvailable("OScreen::vClearScreen"); }
int OScreen::iShowTextAt(int, int, const char*) { return iNotAvailable("OScreen::iShowTextAt", -1); }
