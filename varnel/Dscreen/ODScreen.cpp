/*
 * Forwards each rear-screen operation to the single ODScreenLink, which holds the screen library,
 * the device table and the send queue.
 */
#include "Dscreen/IDScreen.h"
#include "Dscreen/ODScreenLink.h"

uint32_t ODScreen::dwInit() { return ODScreenLink::GetInstance().dwInit(); }
void ODScreen::vUpdateDevStatus(int row, int result, const tDevReturn* ret) {
  ODScreenLink::GetInstance().vUpdateDevStatus(row, result, ret);
}
void ODScreen::vSetDevStatus(int row, int status, const tDevReturn* ret) {
  ODScreenLink::GetInstance().vSetDevStatus(row, status, ret);
}
void ODScreen::vSendSystemInfo(int flag) { ODScreenLink::GetInstance().vSendSystemInfo(flag); }
int ODScreen::vDoMaintenance(int passwordTimeout) { return ODScreenLink::GetInstance().vDoMaintenance(passwordTimeout); }
// The refresh is a system information send with flag 1, so the link pauses after the status page
// before it sends anything queued after it.
void ODScreen::vRefreshSystemInfo() { ODScreenLink::GetInstance().vSendSystemInfo(1); }
void ODScreen::vSendLockFlash(const char* cmd, const char* retContext, int sid, const char* retCode,
                              const char* screenType) {
  ODScreenLink::GetInstance().vSendLockFlash(cmd, retContext, sid, retCode, screenType);
}
void ODScreen::vSendUnlockFlash(const char* cmd, const char* retContext, int sid) {
  ODScreenLink::GetInstance().vSendUnlockFlash(cmd, retContext, sid);
}
void ODScreen::vSendUnlockFlashSuccess(const char* cmd) { ODScreenLink::GetInstance().vSendUnlockFlashSuccess(cmd); }
