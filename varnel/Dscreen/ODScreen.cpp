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
