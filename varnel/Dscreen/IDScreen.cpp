#include "Dscreen/IDScreen.h"

#include "base/OConfiguration.h"

uint32_t IDScreen::dwInit() { return 0; }
void IDScreen::vUpdateDevStatus(int, int, const tDevReturn*) {}
void IDScreen::vSetDevStatus(int, int, const tDevReturn*) {}
void IDScreen::vSendSystemInfo(int) {}

IDScreen* ODScreen::oGetInstance() {
  static IDScreen* instance = g_oConfiguration.m_iRearScreenMode == 2 || g_oConfiguration.m_iRearScreenMode == 3
                                  ? static_cast<IDScreen*>(new ODScreen())
                                  : new IDScreen();
  return instance;
}
