// The rear screen object behind the main window: the do-nothing screen of a
// terminal without one, the fitted screen's operations not built yet, and
// the check-out program's print and clear requests.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "Dscreen/IDScreen.h"
#include "app/OATMDlg.h"
#include "base/OConfiguration.h"
#include "base/tests/trace_reader.h"
#include "generic/tests/recording_window.h"

namespace {

// Without a rear screen every result is the fixed one its callers go on with.
TEST(RearScreenNull, FixedResultsAndTheHostConfirmationLetsAClearGoAhead) {
  IDScreen plain;
  trace_test::Mark mark;
  EXPECT_EQ(plain.dwInit(), 0u);
  EXPECT_EQ(plain.vDoMaintenance(-1), 0);
  EXPECT_EQ(plain.vAddCashHostReply(), 1);
  EXPECT_EQ(plain.vEnterRearSettlement(), 0);
  plain.vClearCassettes();
  plain.vRefreshSystemInfo();
  plain.vSendLockFlash("D0001", "", 10, "10", "LockScreen");
  plain.vSendUnlockFlash("D0001", "text", 1);
  plain.vSendUnlockFlashSuccess("D0001");
  plain.vProcessCommand(3);
  plain.vShowMainWindow();
  EXPECT_EQ(mark.Since().find("NOT AVAILABLE"), std::string::npos) << mark.Since();
}

// A fitted rear screen whose handling is not built never confirms a clear
// or a settlement it did not run.
TEST(RearScreenFitted, UnbuiltOperationsSaySoAndRefuse) {
  ODScreen screen;
  trace_test::Mark mark;
  EXPECT_EQ(screen.vAddCashHostReply(), 0);
  EXPECT_EQ(screen.vEnterRearSettlement(), 0);
  screen.vClearCassettes();
  for (const char* name : {"ODScreen::vAddCashHostReply NOT AVAILABLE", "ODScreen::vEnterRearSettlement NOT AVAILABLE",
                           "ODScreen::vClearCassettes NOT AVAILABLE"})
    EXPECT_TRUE(mark.Has(name)) << name << "\n" << mark.Since();
}

// The check-out program's text: "Print" prints, "Clear" clears the rear
// screen's cassettes, anything else does both; the form is hidden each time.
TEST(RearScreenCheckOut, PrintClearOrBothThenTheFormIsHidden) {
  g_oConfiguration.m_iRearScreenMode = 2;
  ASSERT_NE(dynamic_cast<ODScreen*>(ODScreen::oGetInstance()), nullptr) << "this process's first rear screen";
  const int32_t saved = g_oConfiguration.IsEnableCheckOut;
  g_oConfiguration.IsEnableCheckOut = 1;
  RecordingWindow form("CheckOutFormWnd");
  OATMDlg dlg;
  struct Case {
    const char* text;
    bool printed;
    bool cleared;
  };
  const Case cases[] = {{"Print", true, false}, {"Clear", false, true}, {"Other", true, true}};
  size_t hidden = 0;
  for (const Case& c : cases) {
    trace_test::Mark mark;
    COPYDATASTRUCT cds{110, static_cast<DWORD>(std::strlen(c.text)), const_cast<char*>(c.text)};
    dlg.vOnOtherMessage(&cds);
    EXPECT_TRUE(mark.Has(std::string("Get from checkout ") + c.text)) << mark.Since();
    EXPECT_EQ(mark.Has("l_acCheckOutFile="), c.printed) << c.text << "\n" << mark.Since();
    EXPECT_EQ(mark.Has("ODScreen::vClearCassettes NOT AVAILABLE"), c.cleared) << c.text << "\n" << mark.Since();
    EXPECT_EQ(RecordingWindow::Received().size(), ++hidden) << c.text;
  }
  g_oConfiguration.IsEnableCheckOut = saved;
}

}  // namespace
