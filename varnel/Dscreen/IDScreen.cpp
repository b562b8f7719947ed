#include "Dscreen/IDScreen.h"

#include "base/NotAvailable.h"
#include "base/OConfiguration.h"

uint32_t IDScreen::dwInit() { return 0; }
int IDScreen::vDoMaintenance(int) { return 0; }
void IDScreen::vUpdateDevStatus(int, int, const tDevReturn*) {}
void IDScreen::vSetDevStatus(int, int, const tDevReturn*) {}
void IDScreen::vSendSystemInfo(int) {}
void IDScreen::vClearCassettes() {}
void IDScreen::vRefreshSystemInfo() {}
void IDScreen::vSendLockFlash(const char*, const char*, int, const char*, const char*) {}
void IDScreen::vSendUnlockFlash(const char*, const char*, int) {}
void IDScreen::vSendUnlockFlashSuccess(const char*) {}
void IDScreen::vProcessCommand(int) {}
// Without a rear screen there is no host exchange to wait for: the clear goes ahead.
int IDScreen::vAddCashHostReply() { return 1; }
int IDScreen::vEnterRearSettlement() { return 0; }
void IDScreen::vShowMainWindow() {}

// The rear screen's own handling of these lies with the rear-screen library
// and is not built yet: each says so, and the host confirmation refuses.
void ODScreen::vClearCassettes() { vNotAvailable("ODScreen::vClearCassettes"); }
void ODScreen::vProcessCommand(int) { vNotAvailable("ODScreen::vProcessCommand"); }
int ODScreen::vAddCashHostReply() { return iNotAvailable("ODScreen::vAddCashHostReply", 0); }
int ODScreen::vEnterRearSettlement() { return iNotAvailable("ODScreen::vEnterRearSettlement", 0); }
void ODScreen::vShowMainWindow() { vNotAvailable("ODScreen::vShowMainWindow"); }

IDScreen* ODScreen::oGetInstance() {
  static IDScreen* instance = g_oConfiguration.m_iRearScreenMode == 2 || g_oConfiguration.m_iRearScreenMode == 3
                                  ? static_cast<IDScreen*>(new ODScreen())
                                  : new IDScreen();
  return instance;
}
