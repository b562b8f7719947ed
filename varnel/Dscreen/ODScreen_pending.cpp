#include "Dscreen/ODScreen.h"

#include "base/LOGMODULE/TLog.h"

namespace {
class OPendingDScreen : public IDScreen {
 public:
  void vSetDevStatus(int, int, const tDevReturn*) override {
    g_oTrace.vPrint("IDScreen::vSetDevStatus NOT AVAILABLE\n");
  }
  void vSendSystemInfo(int) override { g_oTrace.vPrint("IDScreen::vSendSystemInfo NOT AVAILABLE\n"); }
};
}  // namespace

IDScreen* ODScreen::oGetInstance() {
  static OPendingDScreen screen;
  return &screen;
}
