// Presenter command 63 by sub-code: the touch function keys, the cursor, the
// colours and zero screen read again, the screen-data size, the display
// window's geometry, and the browser view's control window and touches.
#include <gtest/gtest.h>

#include "app/CAtmcApp.h"
#include "app/CVistelApp.h"
#include "app/ScreenControl.h"
#include "player_support.h"
#include "standin_window.h"

namespace {

using vistel_test::LastCall;
using vistel_test::PlayerFixture;
using vistel_test::RecordingPresenter;
using vistel_test::StandInWindow;

// Adds a freshly reset screen coordinator and a recording presenter to PlayerFixture. The default
// extra line sets BrowserType=1, and the last test shows that this is the setting under which
// registration and touches reach the presenter.
struct ScreenControlFixture : PlayerFixture {
  explicit ScreenControlFixture(const std::string& extra = "BrowserType=1\r\n") : PlayerFixture(0, extra) {
    coordinator = CScreenCoordinator::oResetInstance();
    presenter = std::make_unique<RecordingPresenter>();
  }
  // Builds a screen-control command in normal mode, puts the sub-code at byte 8 and the value at
  // byte 12 of the raw record, adds the text and runs it with vExecuteCommand, so its effects can
  // be checked as soon as the call returns.
  void Control(int subCode, int value, const std::u16string& text = u"") {
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SCREENCONTROL;
    c.iParam = CMDMODE_NORMAL;
    // These raw offsets bypass the named fields, so a change to tScreenCommand's layout would move
    // where the sub-code and value land without any compile error.
    memcpy(reinterpret_cast<char*>(&c) + 8, &subCode, 4);
    memcpy(reinterpret_cast<char*>(&c) + 12, &value, 4);
    bPutCommandText(c, 4, 4094, text);
    coordinator->vExecuteCommand(c);
  }
  // The keys the main application received, in order.
  static std::string Keys(StandInWindow& varnel) {
    std::string keys;
    for (const auto& got : varnel.Received())
      if (got.data.size() > 16) keys += got.data[16];
    return keys;
  }
  CScreenCoordinator* coordinator = nullptr;
  std::unique_ptr<RecordingPresenter> presenter;
};

// Points inside the configured touch-key rectangles of A and F.
constexpr int kKeyAx = 50, kKeyAy = 60, kKeyFx = 250, kKeyFy = 60;
// (250,60) falls inside Pos_F only if its last two numbers are a width and a height, since 200 +
// 100 reaches past 250.
constexpr char kTouchKeys[] = "BrowserType=1\r\n[TouchKeyPosition]\r\nIsEnable=1\r\nPos_A=0,0,100,100\r\n"
                              "Pos_F=200,0,100,100\r\n";

TEST(ScreenControl, TouchKeyModeAndListDecideWhichTouchesSendTheirKey) {
  ScreenControlFixture f(kTouchKeys);
  StandInWindow varnel(kMainAppWindow);
  // Sub-code 1 takes the mode from the value and the key list from the text; in mode 2 only the
  // listed keys are sent on.
  f.Control(1, 2, u"AB");
  EXPECT_EQ(f.conf->m_nDisableTouchFDKKey, 2);
  EXPECT_EQ(std::u16string(f.conf->m_szTouchFdkKeys), u"AB");
  // Sub-code 12: x from the text, y from the value.
  f.Control(12, kKeyFy, sWide(std::to_string(kKeyFx)));
  f.Control(12, kKeyAy, sWide(std::to_string(kKeyAx)));
  EXPECT_EQ(ScreenControlFixture::Keys(varnel), "A") << "only the listed keys go";
  EXPECT_EQ(LastCall(f.presenter->host), "OnMouseButtonUp|" + std::to_string(kKeyAx) + "|" + std::to_string(kKeyAy))
      << "the page hears of every touch";
  f.Control(1, 1, u"");
  f.Control(12, kKeyAy, sWide(std::to_string(kKeyAx)));
  EXPECT_EQ(ScreenControlFixture::Keys(varnel), "A") << "mode 1 sends none";

  // A list longer than its 35 characters is cut, and said so.
  f.Control(1, 2, std::u16string(40, u'C'));
  EXPECT_EQ(std::u16string(f.conf->m_szTouchFdkKeys), std::u16string(35, u'C'));
  EXPECT_NE(f.Log().find("Touch FDK key list of 40 characters cut to 35."), std::string::npos);

  // A screen by name sets the mode back to 0: every key goes again.
  tScreenCommand name;
  name.vFromBytes(nullptr, 0);
  name.iCommand = SCREENCMD_SETSCREENNAME;
  bPutCommandText(name, kTextAt12, 300, u"S99");
  f.coordinator->vExecuteCommand(name);
  EXPECT_EQ(f.conf->m_nDisableTouchFDKKey, 0);
  // In mode 0, F is sent even though the list now holds only C characters.
  f.Control(12, kKeyFy, sWide(std::to_string(kKeyFx)));
  EXPECT_EQ(ScreenControlFixture::Keys(varnel), "AF");
}

TEST(ScreenControl, CursorColoursAndZeroScreenAreTakenAgain) {
  ScreenControlFixture f("BrowserType=1\r\nZeroScreen=10\r\n");
  const int disabled = f.conf->m_nDisableCursor;
  // Showing twice must not overwrite the saved value; the restore under sub-code 3 still brings
  // back the value from before the first show.
  f.Control(4, 0);
  f.Control(4, 0);
  EXPECT_EQ(f.conf->m_nDisableCursor, 0);
  // ShowCursor returns the display counter after its change, so subtracting 1 gives the count
  // before it; the cursor is shown while that count is at least 0, and the ShowCursor(FALSE) that
  // follows undoes the probe.
  EXPECT_GE(ShowCursor(TRUE) - 1, 0) << "shown";
  ShowCursor(FALSE);
  f.Control(3, 0);
  EXPECT_EQ(f.conf->m_nDisableCursor, disabled) << "the value before the first show";
  f.Control(5, 0);
  EXPECT_LT(ShowCursor(TRUE) - 1, 0) << "hidden";
  ShowCursor(FALSE);
  f.Control(3, 0);

  // ZeroScreen=10 was padded to three digits at load, but the reread under sub-code 8 keeps "7" as
  // written and also clears the track-1 data.
  EXPECT_EQ(f.conf->m_strZeroScreen, "010") << "normalised at load";
  f.tree.Write("screen.ini", "[Application]\r\nForegroundColor=102030\r\nBackgroundColor=405060\r\nZeroScreen=7\r\n");
  CAtmcApp::oGetInstance()->m_strTrack1 = u"track";
  f.Control(8, 0);
  EXPECT_EQ(f.conf->m_strZeroScreen, "7") << "read again as it stands";
  EXPECT_TRUE(CAtmcApp::oGetInstance()->m_strTrack1.empty());
  f.Control(7, 0);
  EXPECT_EQ(f.conf->m_crForeground, 0x102030);
  EXPECT_EQ(f.conf->m_crBackground, 0x405060);
  EXPECT_EQ(f.player->m_oTextState.m_crFore, 0x102030);
  EXPECT_EQ(f.player->m_oTextState.m_crBack, 0x405060);
  f.Control(6, 0);
  f.Control(99, 0);  // nothing, without a log line
}

TEST(ScreenControl, ScreenDataSizeAndWindowGeometryNeedAllTheirParts) {
  ScreenControlFixture f;
  struct Case {
    int subCode;
    const char16_t* text;
    int dataWidth, dataHeight, mainWidth, mainHeight;
  } cases[] = {
      {9, u"1024", 0, 0, 800, 600},
      {9, u"1024:768", 1024, 768, 800, 600},
      {10, u"0,0,640,480,TOP", 1024, 768, 800, 600},
      {10, u"10,20,640,480,TOPMOST,NOMOVE|SHOWWINDOW", 1024, 768, 640, 480},
      {10, u"0,0,0,480,TOP,NOSIZE", 1024, 768, 640, 480},  // no size: refused
  };
  // Every row runs on the same fixture, so each expected value includes the state that earlier
  // rows left behind. "1024" with no height sets nothing, and the five-part geometry is refused
  // and keeps 800x600. The six-part geometry sets 640x480, and the zero width is refused. The main
  // and sub sizes match in every row.
  for (const Case& c : cases) {
    f.Control(c.subCode, 0, c.text);
    EXPECT_EQ(f.conf->m_nScreenDataWidth, c.dataWidth) << sWideToUtf8(c.text);
    EXPECT_EQ(f.conf->m_nScreenDataHeight, c.dataHeight) << sWideToUtf8(c.text);
    EXPECT_EQ(f.conf->m_nMainScreenWidth, c.mainWidth) << sWideToUtf8(c.text);
    EXPECT_EQ(f.conf->m_nSubScreenWidth, c.mainWidth) << sWideToUtf8(c.text);
    EXPECT_EQ(f.conf->m_nMainScreenHeight, c.mainHeight) << sWideToUtf8(c.text);
    EXPECT_EQ(f.conf->m_nSubScreenHeight, c.mainHeight) << sWideToUtf8(c.text);
  }
  EXPECT_EQ(LastCall(f.presenter->host), "Resize|640x480") << "the page takes the window's size";
  EXPECT_EQ(f.presenter->host.width, 640);
  // NOSIZE keeps the page's size; the configured sizes change all the same.
  f.Control(10, 0, u"0,0,320,240,TOP,NOSIZE|NOMOVE");
  EXPECT_EQ(f.conf->m_nMainScreenWidth, 320);
  EXPECT_EQ(f.presenter->host.width, 640);
}

TEST(ScreenControl, TouchesOutsideTheWindowAreIgnored) {
  ScreenControlFixture f;  // an 800x600 window
  struct Case {
    const char16_t* x;
    int y;
    bool touched;
  } cases[] = {{u"0", 0, true},    {u"799", 599, true}, {u" 12 ", 5, true}, {u"800", 10, false},
               {u"10", 600, false}, {u"10", -1, false},  {u"-5", 10, false}, {u"", 10, false},
               {u"1x", 10, false},  {u"99999999999", 10, false}};
  // The call list is cleared for each row so that each count covers one touch. The x with spaces
  // around it is accepted; 800, 600, negative values, an empty text, trailing letters and a value
  // too big for an int are dropped.
  for (const Case& c : cases) {
    f.presenter->host.calls.clear();
    f.Control(12, c.y, c.x);
    int touches = 0;
    for (const auto& call : f.presenter->host.calls) touches += call.text.find("OnMouseButtonUp") != std::string::npos;
    EXPECT_EQ(touches, c.touched ? 1 : 0) << sWideToUtf8(c.x) << "," << c.y;
  }
  EXPECT_NE(f.Log().find("Touch at 800,10 outside the 800x600 window ignored."), std::string::npos);
}

TEST(ScreenControl, BringToTopHidesTheCursorOnceUnlessInDebugMode) {
  ScreenControlFixture f;
  tScreenCommand c;
  c.vFromBytes(nullptr, 0);
  c.iCommand = SCREENCMD_BRINGTOTOP;
  f.conf->m_nDisableCursor = 1;
  const int before = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  f.coordinator->vExecuteCommand(c);
  // This ShowCursor(TRUE) also undoes the hide, so the counter is back at before when the
  // debug-mode run starts.
  EXPECT_EQ(ShowCursor(TRUE) - 1, before - 1) << "hidden once more";
  EXPECT_NE(f.Log().find("Bring Vistel to to Topmost"), std::string::npos);

  // Searching only past this log length stops the first run's line from matching.
  const size_t logged = f.Log().size();
  f.conf->m_nDebugMode = 1;
  f.coordinator->vExecuteCommand(c);
  // If ShowCursor(FALSE) returns before - 1, the debug-mode command left the counter alone; the
  // next line restores it.
  EXPECT_EQ(ShowCursor(FALSE), before - 1) << "untouched";
  ShowCursor(TRUE);
  EXPECT_EQ(f.Log().find("Bring Vistel", logged), std::string::npos) << "no log line in debug mode";
}

TEST(ScreenControl, ListedPageElementsLeaveTheShownPage) {
  ScreenControlFixture f;
  // The empty id is skipped, so only P1 and P2 produce delete calls, and the whole list is cleared
  // afterwards.
  f.conf->m_vecPaeDivIds = {"P1", "", "P2"};
  f.presenter->host.calls.clear();
  f.Control(2, 0);
  std::vector<std::string> removed;
  for (const auto& c : f.presenter->host.calls) removed.push_back(vistel_test::Readable(c));
  EXPECT_EQ(removed, (std::vector<std::string>{"delete_child_frame_from_divid|P1", "delete_child_frame_from_divid|P2"}));
  EXPECT_TRUE(f.conf->m_vecPaeDivIds.empty());
  // Without a presenter nothing is removed, and the list is emptied all the same.
  f.presenter.reset();
  f.conf->m_vecPaeDivIds = {"P3"};
  f.Control(2, 0);
  EXPECT_TRUE(f.conf->m_vecPaeDivIds.empty());
  EXPECT_NE(f.Log().find("System too busy, not free presenter"), std::string::npos);
}

TEST(ScreenControl, ControlWindowRegistrationGoesOnlyToTheBrowserView) {
  // Type 1 expects one registration and one touch, and type 0 expects neither, so both expected
  // counts equal the type number.
  for (int browserType : {1, 0}) {
    ScreenControlFixture f("BrowserType=" + std::to_string(browserType) + "\r\n");
    f.presenter->host.AnswerScript("RegisterCtrlWnd(", "true");
    f.presenter->host.calls.clear();
    f.Control(11, 0);
    f.Control(12, 10, u"10");
    int registered = 0, touches = 0;
    for (const auto& c : f.presenter->host.calls) {
      registered += c.text == "RegisterCtrlWnd('');";
      touches += c.text.find("OnMouseButtonUp") != std::string::npos;
    }
    EXPECT_EQ(registered, browserType) << browserType;
    EXPECT_EQ(touches, browserType) << browserType;
  }
}

}  // namespace
