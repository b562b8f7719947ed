// The page logic of the presenter view over the recording page host: page
// files and their rotation, the fill markers, the page functions with their
// arguments as JSON literals, calls before the page is ready, the idle and
// movie timers, keys and touches, and the coordinator's presenter table.
#include <gtest/gtest.h>

#include "app/CAtmcApp.h"
#include "host/CReplaceKeys.h"
#include "player_support.h"
#include "view/PageFill.h"
#include "view/CVistelView.h"

#include <tuple>

namespace {

using vistel_test::LastCall;
using vistel_test::PlayerFixture;
using vistel_test::RecordingPresenter;

struct PageHost : PlayerFixture {
  PageHost() : PlayerFixture(0) {
    // The coordinator is reset before the presenter is made, so the presenter registers in the
    // fresh table. That is the table bFirstPresenter reads in PresenterTableAndLoadCompletion.
    coordinator = CScreenCoordinator::oResetInstance();
    presenter = std::make_unique<RecordingPresenter>();
    // The replacement keys are a singleton that outlives earlier tests, so any fill list they left
    // is dropped here.
    CReplaceKeys::oGetInstance()->m_vecFillList.clear();
  }
  CExtendEdgeView& View() { return presenter->view; }
  platform::RecordingPageHost& Host() { return presenter->host; }
  // The fill functions take Windows-form paths as wide strings.
  std::u16string Path(const std::string& relative) const { return sWide(tree.Windows(relative)); }
  CScreenCoordinator* coordinator = nullptr;
  std::unique_ptr<RecordingPresenter> presenter;
};

TEST(PageHostView, PageFilesRotateAndLoadInTheChildFrame) {
  PageHost h;
  std::string first;
  for (int i = 0; i < 11; ++i) {
    // Eleven pages are shown. The eleventh call is identical to the first, so page files rotate
    // through ten names.
    ASSERT_EQ(h.View().ShowHtmlByFile(u"<p>page " + sWide(std::to_string(i)) + u"</p>"), 1);
    const std::string call = LastCall(h.Host());
    if (i == 0) first = call;
    if (i == 10) {
      EXPECT_EQ(call, first) << "the eleventh page goes to the first file again";
    }
  }
  // A recorded call is "operation|argument", and the operation with its bar is 22 characters.
  ASSERT_EQ(first.substr(0, 22), "upate_child_frame_src|");
  const std::string address = first.substr(22);
  EXPECT_EQ(address.rfind("https://kib.screen/TEMPHTML/VISTEPFILES", 0), 0u) << address;
  // The checked prefix is 39 characters and the address ends in the five characters ".HTML", so
  // what lies between is the file number.
  const std::string number = address.substr(39, address.size() - 39 - 5);
  // The first file was overwritten by the eleventh page.
  EXPECT_EQ(h.tree.Read("tempHtml/VISTEPFILES" + number + ".HTML"), "<p>page 10</p>");
  // The page text stays out of the log at the default level.
  EXPECT_EQ(h.Log().find("page 10"), std::string::npos);
  // "<p>page 10</p>" is 14 characters, and only that length is logged.
  EXPECT_NE(h.Log().find("View[" + std::to_string(h.View().m_nViewNumber) + "], persisted html[<14 characters>]"),
            std::string::npos);

  // The view signals the end of the screen when its page has loaded.
  h.conf->m_bSignalOnScreenEnd = 1;
  // With the screen-end flag set and the first presenter loading, showing a page clears the flag.
  // The event is set only when that page's child frame reports loaded.
  ResetEvent(h.conf->m_hHtmlLoadlCompleted);
  h.coordinator->vSetFirstPresenterState(PRESENTER_LOADING);
  h.View().ShowHtmlByFile(u"<p>last</p>");
  EXPECT_EQ(h.conf->m_bSignalOnScreenEnd, 0);
  EXPECT_NE(WaitForSingleObject(h.conf->m_hHtmlLoadlCompleted, 0), WAIT_OBJECT_0);
  h.Host().RaiseChildFrameLoaded(h.View().m_strShownPage);
  EXPECT_EQ(WaitForSingleObject(h.conf->m_hHtmlLoadlCompleted, 0), WAIT_OBJECT_0);
  EXPECT_NE(h.Log().find("***Active view[" + std::to_string(h.View().m_nViewNumber) + "]."), std::string::npos);
}

TEST(PageHostView, ProgramFolderReferencesBecomeRelative) {
  PageHost h;
  const std::string base = h.conf->m_strModuleFolder;
  std::string lower = base;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Both the exact and the lowercased program folder become "..", so the match ignores case.
  h.View().ShowHtmlByFile(sWide("<img src=\"" + base + "\\image\\a.png\"><img src=\"" + lower + "\\image\\b.png\">"));
  const std::string address = LastCall(h.Host()).substr(22);
  const std::string file = "tempHtml/" + address.substr(address.rfind('/') + 1);
  EXPECT_EQ(h.tree.Read(file), "<img src=\"..\\image\\a.png\"><img src=\"..\\image\\b.png\">");
}

TEST(PageHostView, ArgumentsEnterScriptsAsJsonLiterals) {
  PageHost h;
  struct Case {
    const char* what;
    std::function<void(CExtendEdgeView&)> call;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"html insert: one line, single quotes",
       [](CExtendEdgeView& v) { v.InsertDivToChildFrame(u"T\"1", u"<a href=\"x\">\r\nb</a>"); },
       R"(insert_div_to_child_frame_by_tag("T\"1", "\u003ca href='x'>b\u003c/a>");)"},
      {"navigation address: slashes and single quotes",
       [](CExtendEdgeView& v) { v.FireNavigateComplete("C:\\a\"b\\c.html", ""); },
       R"(OnNavigateComplete("C:/a'b/c.html", "");)"},
      {"quote and backslash in a fragment for the dynamic insert",
       [](CExtendEdgeView& v) { v.DynamicInsertHtml(u"X", u"\"\\\");alert(1);//"); },
       R"(update_child_frame_from_lastChild("\"\\\");alert(1);//");)"},
      {"a line separator of the script language", [](CExtendEdgeView& v) { v.ShowHtmlByMemory(u"a\u2028b"); },
       "show_child_frame_html(\"a\u2028b\");"},
      {"mouse", [](CExtendEdgeView& v) { v.FireOnMouseButtonUp(3, -4); }, "OnMouseButtonUp(3, -4);"},
  };
  for (const Case& c : cases) {
    h.Host().calls.clear();
    c.call(h.View());
    ASSERT_FALSE(h.Host().calls.empty()) << c.what;
    EXPECT_EQ(h.Host().calls.back().text, c.script) << c.what;
  }
}

TEST(PageHostView, WaitingCallsGiveThePagesAnswerAndChangeDivRetriesOnceWhileLoading) {
  PageHost h;
  // The page answers "true" to the delete, and the view returns 1.
  h.Host().AnswerScript("delete_child_frame_from_divid(", "true");
  EXPECT_EQ(h.View().DeleteDIVFromID(u"D1"), 1);
  auto changes = [&] {
    int n = 0;
    for (const auto& c : h.Host().calls) n += c.text.rfind("change_div_to_child_frame_by_tag(", 0) == 0;
    return n;
  };
  h.Host().AnswerScript("change_div_to_child_frame_by_tag(", "false");
  h.conf->m_bPageLoading = 0;
  // When the page is not loading, a "false" answer gives 0 after a single call.
  EXPECT_EQ(h.View().ChangeDivToChildFrame(u"T"), 0);
  EXPECT_EQ(changes(), 1);
  h.conf->m_bPageLoading = 1;
  // While loading, a "false" answer triggers exactly one retry after a short sleep. That is two
  // more calls, three in all.
  EXPECT_EQ(h.View().ChangeDivToChildFrame(u"T"), 0);
  EXPECT_EQ(changes(), 3);
  EXPECT_NE(h.Log().find("change div false . Sleep(20) Try again."), std::string::npos);
}

TEST(PageHostView, CallsBeforeThePageAnswersWaitForIt) {
  PlayerFixture f(0);
  CScreenCoordinator::oResetInstance();
  platform::RecordingPageHost host;
  CVistelEdgeView view(host);
  view.OnInitialUpdate();
  host.calls.clear();
  // The view has not seen its page answer yet, so the load is held back instead of reaching the
  // host.
  view.LoadChildFrameSrc(u"C:\\X\\A.HTML");
  EXPECT_TRUE(host.calls.empty()) << "nothing reaches a page that has not answered";
  // A call whose result is needed is refused with 0 while the page has not answered.
  EXPECT_EQ(view.InsertDivToChildFrameByTag(u"AR_MARKER", u"x"), 0) << "a waiting call is refused";
  host.AnswerScript("InitAllDevice(", "true");
  // Once InitAllDevice answers true and the blank page loads, the held call goes out, with its
  // backslashes turned into slashes.
  host.RaiseChildFrameLoaded("https://kib.screen/reserved/blank.html");
  bool sent = false;
  for (const auto& c : host.calls) sent |= c.text == "upate_child_frame_src(\"C:/X/A.HTML\");";
  EXPECT_TRUE(sent) << "the queued call goes once the page has answered";
}

TEST(PageHostView, IdleTimersTakeTheirIdentifiersInTurn) {
  PageHost h;
  auto started = [&] {
    const std::string log = h.Log();
    const std::string mark = "with Delay Time EventId[";
    const size_t at = log.rfind(mark);
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + mark.size()));
  };
  h.View().StartIdleDelay(60000, 0, 0);
  const int first = started();
  // Identifiers run from 2024 to 2074, which is 51 values, increasing and wrapping. For example,
  // if the first is 2030, fifty more starts end on 2029, and one more returns to 2030.
  ASSERT_GE(first, 2024);
  ASSERT_LE(first, 2074);
  for (int i = 0; i < 50; ++i) h.View().StartIdleDelay(60000, 0, 0);
  EXPECT_EQ(started(), first == 2024 ? 2074 : first - 1);
  h.View().StartIdleDelay(60000, 0, 0);
  EXPECT_EQ(started(), first) << "51 identifiers are used in turn";
  // Both flags are nonzero here. The switch-out request is cleared, and the movie timer starts
  // instead.
  h.View().StartIdleDelay(60000, 1, 1);
  EXPECT_EQ(h.View().m_bSwitchOutOnIdle, 0) << "a movie wait ignores the switch-out flag";
  EXPECT_NE(h.Log().find("start ddc mpeg timer."), std::string::npos);
  h.View().StopIdleDelay();
  EXPECT_NE(h.Log().find("stop idle timer if started."), std::string::npos);
}

TEST(PageHostView, IdleTimeOutQueuesItsCommandAndAMovieEndsOnlyAfterPlaying) {
  PageHost h;
  // No main frame here: the command's forward is refused and logged.
  h.View().OnTimer(2030);
  EXPECT_NE(h.Log().find("idle timer timed out"), std::string::npos);
  EXPECT_NE(h.Log().find("Forward of command 259: no main frame window."), std::string::npos);
  // A switch-out with no screen named is an idle time-out.
  h.View().m_bSwitchOutOnIdle = 1;
  size_t from = h.Log().size();
  // With switch-out set but no screen named, the time-out still sends 259 and clears the flag.
  h.View().OnTimer(2032);
  EXPECT_NE(h.Log().find("Forward of command 259: no main frame window.", from), std::string::npos);
  EXPECT_EQ(h.View().m_bSwitchOutOnIdle, 0);
  h.View().m_bSwitchOutOnIdle = 1;
  h.coordinator->m_strSwitchOutScreen = u"S01";
  from = h.Log().size();
  // With a switch-out screen named, the forward is command 11, set screen by name, and the flag is
  // cleared again.
  h.View().OnTimer(2031);
  EXPECT_NE(h.Log().find("Forward of command 11: no main frame window.", from), std::string::npos);
  EXPECT_EQ(h.View().m_bSwitchOutOnIdle, 0);

  // A zero delay with the movie flag starts the polling timer 2022, which asks the page whether
  // the movie plays.
  h.View().StartIdleDelay(0, 1, 0);
  h.Host().AnswerScript("ddc_movie_is_playing(", "2");
  h.View().OnTimer(2022);
  // Answer "2" means ended, but before any "1" it is ignored. The sequence 1 then 2 is what
  // forwards the idle time-out.
  EXPECT_EQ(h.View().m_bDdcMoviePlaying, 0) << "an end before playing does not count";
  h.Host().AnswerScript("ddc_movie_is_playing(", "1");
  h.View().OnTimer(2022);
  EXPECT_EQ(h.View().m_bDdcMoviePlaying, 1);
  const size_t before = h.Log().size();
  h.Host().AnswerScript("ddc_movie_is_playing(", "2");
  h.View().OnTimer(2022);
  EXPECT_NE(h.Log().find("Forward of command 259", before), std::string::npos);
}

TEST(PageHostView, KeysAndTouchesGoToTheMainApplicationByTheirRules) {
  struct Case {
    int code;
    char sent;
  };
  // Keys by the layout: the number pad gives digits, F1 (0x70) and F12 nothing.
  for (const Case& c : std::vector<Case>{{0x30, '0'}, {0x5A, 'Z'}, {0x61, '1'}, {0x69, '9'}, {0x70, 0}, {0x10, 0},
                                         {0x0D, 0}, {0x6A, 0}, {0x7B, 0}})
    EXPECT_EQ(CVistelEdgeView::cKeyOfCode(c.code), c.sent) << c.code;

  PageHost h;
  h.Host().calls.clear();
  h.View().vOnTouch(10, 20);
  // A touch is sent on as a mouse button-up at the same coordinates.
  EXPECT_EQ(LastCall(h.Host()), "OnMouseButtonUp|10|20") << "every touch reaches the page";
}

TEST(PageHostView, PresenterTableAndLoadCompletion) {
  PageHost h;
  CCommonView* first = nullptr;
  ASSERT_TRUE(h.coordinator->bFirstPresenter(&first));
  // The first presenter in the table is the common view inside the recording presenter's view.
  EXPECT_EQ(first, &h.presenter->view.m_oCommon);
  CCommonView unknown(nullptr, nullptr);
  // A view that is not in the table logs view 0 with INVALID_PRESENTER instead of being activated.
  h.coordinator->vLoadCompleted(&unknown);
  EXPECT_NE(h.Log().find("***Active view[0] INVALID_PRESENTER*****."), std::string::npos);
  EXPECT_EQ(unknown.ShowHtmlByFile(u"x"), 1) << "a common view without a host answers as the Part says";
  EXPECT_EQ(unknown.GetViewNumber(), 0);
  // Destroying the presenter removes its view, leaving the table empty.
  h.presenter.reset();
  EXPECT_FALSE(h.coordinator->bFirstPresenter(nullptr)) << "a view that goes leaves the table";
}

// ---- fill markers ----

TEST(PageFill, UnnamedMarkersTakeTheFillListInOrder) {
  PageHost h;
  auto& list = CReplaceKeys::oGetInstance()->m_vecFillList;
  // Each unnamed marker takes the next list entry in order. Markers past the end of the list are
  // emptied, so "old" is removed.
  list = {tFillEntry{0, 0, u"ONE"}, tFillEntry{0, 0, u"TWO"}};
  const std::string regions = "a<!--fill begin-->x<!--fill end-->b<!--fill begin--><!--fill end-->c"
                              "<!--fill begin-->old<!--fill end-->d";
  h.tree.Write("html/p.html", regions);
  ASSERT_EQ(FillHtmlFile(h.Path("html/p.html"), u""), 1);
  const std::string once = "a<!--fill begin-->ONE<!--fill end-->b<!--fill begin-->TWO<!--fill end-->c"
                           "<!--fill begin--><!--fill end-->d";
  EXPECT_EQ(h.tree.Read("html/p.html"), once);
  // A shorter list refills from the start, and the second region is cleared even though it had
  // text before.
  list = {tFillEntry{0, 0, u"NEW"}};
  ASSERT_EQ(FillHtmlFile(h.Path("html/p.html"), u""), 1);
  EXPECT_EQ(h.tree.Read("html/p.html"),
            "a<!--fill begin-->NEW<!--fill end-->b<!--fill begin--><!--fill end-->c<!--fill begin--><!--fill end-->d");
  EXPECT_EQ(list.size(), 1u) << "a list that was not empty stays";
  // An opening marker without its end stops the fill.
  EXPECT_EQ(sFillUnnamedMarkers(u"<!--fill begin-->x<!--fill end--><!--fill begin-->rest", u""),
            u"<!--fill begin-->NEW<!--fill end--><!--fill begin-->rest");
  // A missing file returns 0.
  EXPECT_EQ(FillHtmlFile(h.Path("html/none.html"), u""), 0);
}

TEST(PageFill, AnIncludeListRendersItsScreensIntoTheMarkersInOrder) {
  PageHost h;
  h.tree.Write("script/000/S01.txt", "A<B");
  h.tree.Write("script/000/S02.txt", "ONE\rTWO\x0E" "S03");
  h.tree.Write("script/000/S03.txt", "INC");
  h.tree.Write("html/p.html", "<!--fill begin--><!--fill end-->|<!--fill begin--><!--fill end-->|"
                              "<!--fill begin-->old<!--fill end-->");
  // Names are trimmed and split at commas. NOPE is missing and "../S01" is refused, and neither
  // takes a marker: S01 fills the first marker, S02 the second, and the third is emptied.
  ASSERT_EQ(FillHtmlFile(h.Path("html/p.html"), u" S01 ,NOPE,../S01,\tS02\r\n"), 1);
  const std::string page = h.tree.Read("html/p.html");
  const size_t first = page.find('|'), second = page.find('|', first + 1);
  ASSERT_NE(second, std::string::npos) << page;
  const std::string one = page.substr(0, first), two = page.substr(first, second - first);
  EXPECT_NE(one.find("A&lt;B"), std::string::npos) << "the text is escaped: " << one;
  EXPECT_EQ(one.find("ONE"), std::string::npos) << "a missing or unsafe name adds nothing";
  // S02's second line and its include follow in order. S02 names S03 after a control byte, and
  // S03's INC comes after TWO.
  const size_t at1 = two.find("ONE"), at2 = two.find("TWO"), at3 = two.find("INC");
  EXPECT_TRUE(at1 != std::string::npos && at1 < at2 && at2 < at3 && at3 != std::string::npos) << two;
  EXPECT_NE(two.find("</FONT>"), std::string::npos) << "rendered in the player's font: " << two;
  EXPECT_EQ(page.substr(second), "|<!--fill begin--><!--fill end-->");
  EXPECT_TRUE(CReplaceKeys::oGetInstance()->m_vecFillList.empty()) << "the rendered list is used once";
}

TEST(PageFill, NamedAndScriptMarkersTakeTheScreensText) {
  PageHost h;
  h.tree.Write("script/000/S01.txt", "say \"hi\"");
  h.tree.Write("script/000/S02.txt", "ZERO\x0F" "@@\rLINE\x0E" "S03\x0F" "ABTWO");
  h.tree.Write("script/000/S03.txt", "INC");
  struct Case {
    const char* name;
    const char* text;
  };
  // Whitespace around the fields is trimmed. A third field of 1 adds the included S03 text, which
  // the two-field form leaves out. Missing or parent-path names give empty text.
  for (const Case& c : std::vector<Case>{{"S01.txt", "say 'hi' "},
                                         // A line break counts in every section.
                                         {"S02", "ZERO<br>"},
                                         {" S02 , 1 ", "<br>LINE"},
                                         {"S02,1,1", "<br>LINEINC"},
                                         {"S02,2", "<br>TWO"},
                                         {"NOPE", ""},
                                         {"../S01", ""}})
    EXPECT_EQ(sWideToUtf8(sBuildNamedText(sWide(c.name))), c.text) << c.name;

  h.tree.Write("html/n.html", "<p><!--fill [S01.txt] begin-->old<!--fill end--></p>"
                              "<script>var t = /*<!--js fill [S02] begin js-->*/\"x\"/*<!--js fill end js-->*/;</script>");
  // An HTML marker takes the text as it is. A script marker takes it between the double quotes of
  // the literal, leaving the comments around the markers in place.
  ASSERT_EQ(h.View().FillNamedHtmlFile(h.Path("html/n.html")), 1);
  EXPECT_EQ(h.tree.Read("html/n.html"),
            "<p><!--fill [S01.txt] begin-->say 'hi' <!--fill end--></p>"
            "<script>var t = /*<!--js fill [S02] begin js-->*/\"ZERO<br>\"/*<!--js fill end js-->*/;</script>");
  h.tree.Write("html/plain.html", "<p>nothing</p>");
  // A page without markers returns 0 and is not rewritten.
  EXPECT_EQ(h.View().FillNamedHtmlFile(h.Path("html/plain.html")), 0) << "a page without markers is left alone";
  EXPECT_EQ(h.tree.Read("html/plain.html"), "<p>nothing</p>");
}

}  // namespace

// ---- the host of the Internet Explorer kind ----

namespace {

struct HtmlHost : PlayerFixture {
  HtmlHost() : PlayerFixture(0) {
    CScreenCoordinator::oResetInstance();
    // InitAllDevice must answer before the view exists, and the blank page load then marks it
    // ready, so every test starts with a ready page.
    host.AnswerScript("InitAllDevice(", "true");
    view = std::make_unique<CVistelView>(host);
    view->OnInitialUpdate();
    host.RaiseChildFrameLoaded("https://kib.screen/reserved/blank.html");
  }
  platform::RecordingPageHost host;
  std::unique_ptr<CVistelView> view;
};

TEST(HtmlHostView, ItsOwnMainPageAndPageFilesWrittenAsTheyStand) {
  HtmlHost h;
  bool main = false;
  // This view navigates to its own main page instead of loading one into a frame.
  for (const auto& c : h.host.calls) main |= c.operation == "Navigate" && c.text == "https://kib.screen/reserved/main_frame.html";
  EXPECT_TRUE(main);
  const std::string base = h.conf->m_strModuleFolder;
  h.host.calls.clear();
  // Through the common view, which takes this kind first.
  ASSERT_EQ(h.view->m_oCommon.ShowHtmlByFile(sWide("<img src=\"" + base + "\\image\\a.png\">")), 1);
  const std::string call = LastCall(h.host);
  ASSERT_EQ(call.rfind("upate_child_frame_src|https://kib.screen/tempHtml/VISTEPFILES", 0), 0u) << call;
  const std::string file = call.substr(call.rfind('/') + 1);
  // Unlike the page host view, this kind keeps absolute program folder paths in the page file.
  EXPECT_EQ(h.tree.Read("tempHtml/" + file), "<img src=\"" + base + "\\image\\a.png\">");
}

TEST(HtmlHostView, PageAnswersDecideNavigationsAndInserts) {
  HtmlHost h;
  struct Case {
    const char* answer;  // nullptr: the call fails
    BOOL result;
    BOOL cancel;
  };
  // "true" and "1" give TRUE with cancel 1, and "false" and "null" give FALSE with cancel 0.
  // Cancel starts at 7 so each case shows that it is written.
  for (const Case& c : std::vector<Case>{{"true", TRUE, 1}, {"false", FALSE, 0}, {"1", TRUE, 1}, {"null", FALSE, 0}}) {
    h.host.AnswerScript("(function(){ var f = window[\"OnBeforeNavigate\"]", c.answer);
    BOOL cancel = 7;
    EXPECT_EQ(h.view->FireOnBeforeNavigate("https://kib.screen/x.html", "", &cancel), c.result) << c.answer;
    EXPECT_EQ(cancel, c.cancel) << c.answer;
  }
  EXPECT_NE(h.Log().find("FireOnBeforeNavigate varResult = VARIANT_TRUE"), std::string::npos);

  // The anchor found, missing, or no document at all.
  for (const auto& [answer, result, found] : std::vector<std::tuple<const char*, int, int>>{{"2", 1, 1}, {"1", 1, 0}, {"0", 0, 9}}) {
    h.host.AnswerScript("(function(){var d = screenDocument(); if (!d", answer);
    int flag = 9;
    EXPECT_EQ(h.view->InsertHtmlAfter(u"DYNAMIC_INSERT_HTML_FLAG_IFRAME", u"<b>x</b>", u"", &flag), result) << answer;
    EXPECT_EQ(flag, found) << answer;
  }
  // A dynamic insert whose anchor is there needs no page function.
  h.host.AnswerScript("(function(){var d = screenDocument(); if (!d", "2");
  h.host.calls.clear();
  EXPECT_EQ(h.view->DynamicInsertHtml(u"X", u"<b>y</b>"), 1);
  for (const auto& c : h.host.calls) EXPECT_EQ(c.text.find("update_child_frame_from_lastChild"), std::string::npos);
}

TEST(HtmlHostView, NavigationsPlaceTheBrowserControlAndTheBackgroundSoundStops) {
  struct Case {
    int oldWindows, offsetX, offsetY;
    const char* place;  // nullptr: not moved
  } cases[] = {{0, 30, 40, "translate(1px, 1px)"}, {1, 30, 40, "translate(30px, 40px)"}, {1, 0, 0, nullptr}};
  for (const Case& c : cases) {
    HtmlHost h;
    h.conf->m_bOldWindows = c.oldWindows;
    h.conf->m_nHtmlOffsetX = c.offsetX;
    h.conf->m_nHtmlOffsetY = c.offsetY;
    h.host.calls.clear();
    h.host.RaiseChildFrameNavigating("https://kib.screen/tempHtml/VISTEPFILES1.HTML");
    std::string placed;
    bool asked = false;
    for (const auto& call : h.host.calls) {
      if (call.text.rfind("document.documentElement.style.transform = ", 0) == 0) placed = call.text;
      asked |= call.text.find("\"OnBeforeNavigate\"") != std::string::npos;
    }
    EXPECT_EQ(placed, c.place ? std::string("document.documentElement.style.transform = \"") + c.place + "\";" : "")
        << c.oldWindows << " " << c.offsetX;
    EXPECT_TRUE(asked) << "the page is asked after the control is placed";
  }
  HtmlHost h;
  // The page answers true to the lookup of the BGSD element, so StopBackgroundSound returns 1.
  h.host.AnswerScript("(function(){var d = screenDocument(); var e = (d && d.getElementById('BGSD'))", "true");
  EXPECT_EQ(h.view->StopBackgroundSound(), 1);

  // A sound played on the shown page silences the background sound first, even without that sound.
  tScreenCommand c;
  c.vFromBytes(nullptr, 0);
  c.iCommand = SCREENCMD_SHOWSCRIPT;
  bPutCommandText(c, 0, 4097, u"\x1BPTCCPVP008\x1B\\");
  h.host.calls.clear();
  h.player->bPlayScriptText(c);
  int stopped = 0;
  for (const auto& call : h.host.calls) stopped += call.text.find("getElementById('BGSD')") != std::string::npos;
  // The lookup of the BGSD element is made exactly once for the played text.
  EXPECT_EQ(stopped, 1);
}

}  // namespace
