// The main frame's command receipt: the first-screen gate, the preparation of
// set-screen commands, the senders it accepts, the exit request and its
// window services.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CAtmcApp.h"
#include "app/CMainFrame.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "standin_window.h"
#include "vistel_test_support.h"

namespace {

using vistel_test::ProgramFolder;
using vistel_test::StandInWindow;

// Each test runs in its own process: the debug log of the current folder
// is opened by the first line written.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The debug log folder must exist before anything logs, or the log stays silent for the whole
    // process.
    std::filesystem::create_directories(tree.folder + "/debuglog");
    SetCurrentDirectoryA(tree.Windows().c_str());
    conf = tree.Load();
    // The wait for the first screen is cut to 50 ms so that tests which time it out finish
    // quickly.
    conf->m_iWaitLoadInitialScreenTime = 50;
    ASSERT_TRUE(frame.LoadFrame("Vistel - Front"));
  }
  std::string Log() const { return tree.Read("debuglog/debug.txt"); }
  // Each search resumes one character after the last match, so overlapping matches count. For
  // example, "aa" in "aaa" counts 2.
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Commands of that code that reached the coordinator's queue entry: its
  // "Command bufferedsize" line followed by the command's description.
  int Received(int code) const {
    const std::string log = Log();
    // Codes with a description in the log map to its text. Any other code is matched by the
    // fallback "[cmd:N]" form built below.
    const char* marker = code == 259 ? "Idle screen timed out"
                         : code == 0 ? "[set screen number"
                         : code == 1 ? "[show script"
                         : code == 11 ? "[set screen name"
                         : code == 258 ? "[load first screen]"
                         : code == 7 ? "[Select language"
                                     : nullptr;
    const std::string other = "[cmd:" + std::to_string(code) + "]";
    int n = 0;
    for (size_t at = log.find("Command bufferedsize("); at != std::string::npos;
         at = log.find("Command bufferedsize(", at + 1)) {
      const size_t next = log.find('\n', at);
      // A marker with no newline after it has no description line, so counting stops there.
      if (next == std::string::npos) break;
      // If the description is the last line, the second find gives npos and substr runs to the end
      // of the log.
      const std::string line = log.substr(next + 1, log.find('\n', next + 1) - next - 1);
      if (line.find(marker ? marker : other.c_str()) != std::string::npos) ++n;
    }
    return n;
  }
  BOOL Command(HWND sender, int code, int param, const std::u16string& text, int dwData = COPYDATA_SCREEN_COMMAND,
               DWORD size = 8202) {
    tScreenCommand c;
    // This resets the record to its defaults. The zero-byte case in a later test shows the code is
    // then -1.
    c.vFromBytes(nullptr, 0);
    c.iCommand = code;
    c.iParam = param;
    std::copy(text.begin(), text.end(), c.acText);
    // The declared size goes through as given, so tests can send records shorter than the local
    // structure while still pointing at it.
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(dwData), size, &c};
    return frame.bHandleCopyData(sender, &cds);
  }

  ProgramFolder tree;
  CConfiguration* conf = nullptr;
  CMainFrame frame;
};

TEST_F(MainFrameTest, FirstScreenGateDropsCommandsUntilTheFirstScreenLoads) {
  StandInWindow varnel(kMainAppWindow);
  // In the initial state, a command with empty text is accepted but never reaches the queue.
  EXPECT_TRUE(Command(varnel.hwnd_, 0, 5, u""));
  EXPECT_EQ(Count(Log(), "Command bufferedsize("), 0) << "dropped before the first screen";

  // The text "c" lets a set-screen command past the gate. Each of its two preparations queues an
  // idle time-out, code 259, but only one set-screen, code 0, is queued.
  EXPECT_TRUE(Command(varnel.hwnd_, 0, 5, u"c"));
  EXPECT_EQ(Count(Log(), "Call vClearDelaySetting and set screen."), 2) << "a \"c\" command is prepared twice";
  EXPECT_EQ(Received(259), 2) << "each preparation queues an idle time-out";
  EXPECT_EQ(Received(0), 1);

  // State 1 makes the next command wait for the page-load event. With the 50 ms limit the wait
  // times out, the state moves to 2, and the command is queued afterwards.
  conf->m_nInitialScreenState = 1;
  EXPECT_TRUE(Command(varnel.hwnd_, 1, 0, u"text"));
  EXPECT_EQ(conf->m_nInitialScreenState, 2);
  EXPECT_EQ(Count(Log(), "Wait for first screen html load complete event time out."), 1);
  EXPECT_EQ(Received(1), 1) << "queued after the wait";

  // The state is already 2, so this command is queued without a second wait.
  EXPECT_TRUE(Command(varnel.hwnd_, 11, 0, u"NAME"));
  EXPECT_EQ(Received(11), 1);
  EXPECT_EQ(Count(Log(), "WaitForSingleObject first screen"), 1) << "the wait happens once";
}

TEST_F(MainFrameTest, TheFirstScreenWaitEndsWhenThePageHasLoaded) {
  StandInWindow varnel(kMainAppWindow);
  conf->m_nInitialScreenState = 1;
  conf->m_iWaitLoadInitialScreenTime = 60000;
  // The event is signalled before the command, so the 60-second wait returns at once instead of
  // timing out.
  SetEvent(conf->m_hHtmlLoadlCompleted);
  EXPECT_TRUE(Command(varnel.hwnd_, 0, 3, u""));
  EXPECT_EQ(Count(Log(), "Wait for first screen m_hHtmlProcesslCompleted html Return"), 1);
  // The event belongs to the configuration singleton, so it is reset for anything else in this
  // process.
  ResetEvent(conf->m_hHtmlLoadlCompleted);
}

TEST_F(MainFrameTest, QueuedCommandsAreNeverGatedAndShortRecordsKeepTheirPresets) {
  StandInWindow varnel(kMainAppWindow);
  // The queued kind, sent from the frame's own window with the larger size, goes straight to the
  // queue with no gate and no preparation.
  EXPECT_TRUE(Command(frame.m_hWnd, 258, 0, u"", COPYDATA_QUEUED_SCREEN_COMMAND, 8204));
  EXPECT_EQ(Received(258), 1);
  EXPECT_EQ(Count(Log(), "Call vClearDelaySetting"), 0) << "no preparation";

  conf->m_nInitialScreenState = 2;
  int32_t shortRecord = 7;  // four bytes: the code only
  // A record of four bytes carries the command code only, and the other fields keep their preset
  // values.
  COPYDATASTRUCT cds{COPYDATA_SCREEN_COMMAND, 4, &shortRecord};
  EXPECT_TRUE(frame.bHandleCopyData(varnel.hwnd_, &cds));
  EXPECT_EQ(Received(7), 1);
  cds.cbData = 0;  // no bytes: the code stays -1, which is prepared
  EXPECT_TRUE(frame.bHandleCopyData(varnel.hwnd_, &cds));
  EXPECT_EQ(Received(-1), 1);
  // Of the two records, only the empty one, code -1, was prepared. Code 7 was queued without
  // preparation.
  EXPECT_EQ(Count(Log(), "Call vClearDelaySetting"), 1);
}

TEST_F(MainFrameTest, OnlyTheMainApplicationAndTheFrameItselfMaySend) {
  // A window with any other title counts as an unknown sender.
  StandInWindow other("wmsend");
  EXPECT_FALSE(Command(other.hwnd_, 0, 1, u"c"));
  EXPECT_FALSE(Command(nullptr, 0, 1, u"c"));
  EXPECT_FALSE(Command(other.hwnd_, 0, 0, u"", COPYDATA_EXIT, 0));
  {
    // Even the main application window may not send the queued kind.
    StandInWindow varnel(kMainAppWindow);
    EXPECT_FALSE(Command(varnel.hwnd_, 258, 0, u"", COPYDATA_QUEUED_SCREEN_COMMAND, 8204))
        << "queued commands only from the frame itself";
  }
  // All four refusals above are logged, and nothing reaches the queue.
  EXPECT_EQ(Count(Log(), "FROM AN UNKNOWN SENDER REFUSED."), 4);
  EXPECT_EQ(Count(Log(), "Command bufferedsize("), 0);
  // The main application window was destroyed when the block above ended, so even the frame's own
  // screen command is refused.
  EXPECT_FALSE(Command(frame.m_hWnd, 0, 1, u"c")) << "no main application window at all";
}

TEST_F(MainFrameTest, ExitTellsTheMonitorAndEndsThisFrame) {
  StandInWindow monitor(kMonitorWindow);
  StandInWindow varnel(kMainAppWindow);
  CWinApp app("test");
  // The frame must be the application's main window for the posted exit to end AfxRunMessageLoop.
  app.m_pMainWnd = &frame;
  EXPECT_TRUE(Command(varnel.hwnd_, 0, 0, u"", COPYDATA_EXIT, 0));
  // The monitor window receives exactly one copy-data message: the exit code with no data bytes,
  // sent from the frame's own window.
  const auto got = monitor.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, static_cast<ULONG_PTR>(COPYDATA_EXIT));
  EXPECT_EQ(got[0].data.size(), 0u);
  EXPECT_EQ(got[0].sender, frame.m_hWnd);
  // The exit path also sets m_nDisableTaskbar to 2.
  EXPECT_EQ(conf->m_nDisableTaskbar, 2);
  // The posted exit closes the frame and ends the message loop.
  EXPECT_EQ(AfxRunMessageLoop(), 0);
  EXPECT_EQ(frame.m_hWnd, nullptr);
  // After the loop ends, the window is destroyed and can no longer be found by its title.
  EXPECT_EQ(FindWindowA(nullptr, "Vistel - Front"), nullptr);
}

TEST_F(MainFrameTest, ExitWithoutAMonitorStillEnds) {
  StandInWindow varnel(kMainAppWindow);
  CWinApp app("test");
  app.m_pMainWnd = &frame;
  // With no monitor window, the exit still posts and the loop still ends with 0.
  EXPECT_TRUE(Command(varnel.hwnd_, 0, 0, u"", COPYDATA_EXIT, 0));
  EXPECT_EQ(AfxRunMessageLoop(), 0);
  EXPECT_EQ(frame.m_hWnd, nullptr);
}

TEST_F(MainFrameTest, InProcessCommandsAndPowerQueries) {
  conf->m_nInitialScreenState = 2;
  tScreenCommand c;
  c.vFromBytes(nullptr, 0);
  c.iCommand = 63;
  // With the gate open, size 8202 returns 1 and size 8204 returns 0. Together they leave one queue
  // entry for code 63.
  EXPECT_EQ(frame.SendMessage(WM_SCREEN_COMMAND, 8202, reinterpret_cast<LPARAM>(&c)), 1);
  EXPECT_EQ(frame.SendMessage(WM_SCREEN_COMMAND, 8204, reinterpret_cast<LPARAM>(&c)), 0);
  EXPECT_EQ(Received(63), 1);
  conf->m_nInitialScreenState = 0;
  // Once the state is back to 0, the 8204 form is refused by the gate and returns 1.
  EXPECT_EQ(frame.SendMessage(WM_SCREEN_COMMAND, 8204, reinterpret_cast<LPARAM>(&c)), 1) << "dropped by the gate";
  // A request to suspend is always refused.
  EXPECT_EQ(frame.SendMessage(WM_POWERBROADCAST_, PBT_APMQUERYSUSPEND_, 0), BROADCAST_QUERY_DENY_);
}

TEST_F(MainFrameTest, FirstScreenTimerForwardsTheLoadFirstScreenCommandOnce) {
  CWinApp app("test");
  app.m_pMainWnd = &frame;
  // The frame is the main window so the timer's forward has a target. Messages are pumped for up
  // to 3 s until code 258 shows in the log.
  frame.vStartFirstScreenTimer();
  const DWORD until = GetTickCount() + 3000;
  MSG msg;
  while (Received(258) == 0 && GetTickCount() < until) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    else Sleep(10);
  }
  EXPECT_EQ(Received(258), 1);
  // Pumping for another 700 ms gives a repeating timer time to fire again. The count must stay at
  // 1.
  const DWORD later = GetTickCount() + 700;
  while (GetTickCount() < later)
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    else Sleep(10);
  EXPECT_EQ(Received(258), 1) << "the timer stops itself";
}

TEST(MainFrame, WindowPositionTexts) {
  // Text is trimmed before matching, so " TOPMOST\r\n" gives -1. Matching is case-sensitive:
  // "topmost" and the empty text fall to -2, the same as NOTOPMOST.
  const std::pair<const char*, int> orders[] = {{"TOP", 0}, {" TOPMOST\r\n", -1}, {"BOTTOM", 1},
                                                {"NOTOPMOST", -2}, {"topmost", -2}, {"", -2}};
  for (const auto& [text, value] : orders) EXPECT_EQ(CMainFrame::iParseZOrder(text), value) << text;
  // Known flag names are combined with OR: NOSIZE 0x1 | NOMOVE 0x2 = 0x3, and NOZORDER 0x4 |
  // NOACTIVATE 0x10 = 0x14. Blanks and empty pieces between bars are skipped. Empty or unknown
  // text gives 0x40, and DRAWFRAME and FRAMECHANGED share 0x20, so with HIDEWINDOW 0x80 the total
  // is 0xA0.
  const std::pair<const char*, UINT> flags[] = {{"NOSIZE | NOMOVE", 0x3}, {"", 0x40}, {"UNKNOWN", 0x40},
                                                {"DRAWFRAME|FRAMECHANGED|HIDEWINDOW", 0xA0}, {"\tNOZORDER\n||NOACTIVATE", 0x14}};
  for (const auto& [text, value] : flags) EXPECT_EQ(CMainFrame::uParseSetWindowPosFlags(text), value) << text;
}

TEST(MainFrame, PlacementOfEachLayout) {
  struct Row {
    const char* ini;
    RECT expected;
  };
  // The window extends 2 pixels past each screen edge. With offset 100,50 and size 640 by 480 this
  // gives 98,48 to 742,532. With two screens, the second starts at x 800, giving 798 to 1826 wide
  // and -2 to 770 high.
  const Row rows[] = {
      {"", {-2, -2, 802, 602}},
      {"[DoubleScreen_mode]\nSubOffsetX=100\nSubOffsetY=50\nSubScreenWidth=640\nSubScreenHeight=480\n", {98, 48, 742, 532}},
      {"[DoubleScreen_mode]\nisDoubleScreen=1\nSubScreenWidth=1024\nSubScreenHeight=768\n", {798, -2, 1826, 770}},
      {"[DoubleScreen_mode]\nisDoubleScreen=1\nSubScreenWidth=0\nSubScreenHeight=768\n", {802, 2, 806, 774}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ini);
    ProgramFolder tree("placement");
    tree.Write("screen.ini", row.ini);
    tree.Load();
    CMainFrame frame;
    ASSERT_TRUE(frame.LoadFrame("placement"));
    // The first call switches to full screen and records the placement, and the second call
    // switches back.
    EXPECT_TRUE(frame.vShowFullScreen());
    const RECT& r = frame.m_placement.rcNormalPosition;
    EXPECT_EQ(r.left, row.expected.left);
    EXPECT_EQ(r.top, row.expected.top);
    EXPECT_EQ(r.right, row.expected.right);
    EXPECT_EQ(r.bottom, row.expected.bottom);
    EXPECT_TRUE(frame.m_bFullScreen);
    frame.vShowFullScreen();
    EXPECT_FALSE(frame.m_bFullScreen) << "the command toggles";
  }
  // The first flag selects CMD and the second selects Rear. Both false give Front.
  EXPECT_EQ(CMainFrame::sWindowTitle(false, false), "Vistel - Front");
  EXPECT_EQ(CMainFrame::sWindowTitle(false, true), "Vistel - Rear");
  EXPECT_EQ(CMainFrame::sWindowTitle(true, false), "Vistel - CMDFront");
}

}  // namespace
