// The screen record and voice items of the key-replacement object; the
// presenter states, status line, PAE texts and fill-list voice items of the
// coordinator; the text cells of the shown page.
#include <gtest/gtest.h>

#include "app/CAtmcApp.h"
#include "host/CReplaceKeys.h"
#include "player/CTextBlocks.h"
#include "player_support.h"

namespace {

using vistel_test::PlayerFixture;
using vistel_test::RecordingPresenter;

// The shared key-replacement object with an empty record and no key pairs.
CReplaceKeys* CleanRecordKeys() {
  // The object is shared across tests, so every field the tests look at is reset: the voice flag
  // and screen number and their saved copies, the screen text and path and their saved copies, the
  // voice items, and both key lists.
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  keys->m_bVoicePending = keys->m_iVoiceScreen = 0;
  keys->m_bSavedVoicePending = keys->m_iSavedVoiceScreen = 0;
  keys->m_strScreen.clear();
  keys->m_strScreenPath.clear();
  keys->m_strSavedScreen.clear();
  keys->m_strSavedScreenPath.clear();
  keys->m_vVoiceItems.clear();
  keys->m_aOldKeys.clear();
  keys->m_aNewKeys.clear();
  return keys;
}

// Joins "position=text" pairs with one space; an item with an empty position shows as "=text".
std::string RecordPositions(const CReplaceKeys* keys) {
  std::string out;
  for (const tVoiceItem& item : keys->m_vVoiceItems)
    out += (out.empty() ? "" : " ") + sWideToUtf8(item.strPosition) + "=" + sWideToUtf8(item.strText);
  return out;
}

TEST(ScreenRecord, PreviousRecordByNumberAndByName) {
  CReplaceKeys* keys = CleanRecordKeys();
  keys->m_iVoiceScreen = 7;
  keys->vRestorePreviousScreen();
  EXPECT_EQ(keys->m_iVoiceScreen, 7) << "nothing saved: nothing restored";

  // vSetScreen saves the current record before taking the new one. After a and b, the restore
  // brings back 12, "012", a.txt and the voice flag set by iBeginVoice. The screen text is the
  // number in three digits, so 34 gives "034".
  keys->vSetScreen(12, u"a.txt");
  keys->iBeginVoice(u"a.txt");
  keys->vSetScreen(34, u"b.txt");
  EXPECT_EQ(keys->m_bVoicePending, 0) << "a new screen clears the voice flag";
  EXPECT_EQ(keys->m_strScreen, u"034");
  keys->vRestorePreviousScreen();
  EXPECT_EQ(keys->m_iVoiceScreen, 12);
  EXPECT_EQ(keys->m_strScreen, u"012");
  EXPECT_EQ(keys->m_strScreenPath, u"a.txt");
  EXPECT_EQ(keys->m_bVoicePending, 1) << "the saved voice flag comes back";

  struct NameCase {
    std::u16string text;
    int number;
  };
  // By name, the text is kept as given and the number comes from its leading digits: "12A" gives
  // 12, "0250" gives 250, and a name starting with a letter gives 0.
  for (const NameCase& c : {NameCase{u"12A", 12}, NameCase{u"ABC", 0}, NameCase{u"C03", 0}, NameCase{u"0250", 250}}) {
    keys->vSetScreenByName(c.text, u"n.txt");
    EXPECT_EQ(keys->m_iVoiceScreen, c.number) << sWideToUtf8(c.text);
    EXPECT_EQ(keys->m_strScreen, c.text);
    EXPECT_EQ(keys->m_bVoicePending, 0);
  }
  keys->vRestorePreviousScreen();
  EXPECT_EQ(keys->m_iVoiceScreen, 12) << "by name leaves the saved record alone";
}

TEST(ScreenRecord, VoiceItemsOrderedByPositionWithTheKeyPairs) {
  CReplaceKeys* keys = CleanRecordKeys();
  std::u16string text = u"X";
  // Without the voice flag, an item whose last argument is 0 is refused with 0 and nothing is
  // stored.
  EXPECT_EQ(keys->iAddVoiceItem(u"s", u"A1", text, 0), 0);
  EXPECT_TRUE(keys->m_vVoiceItems.empty()) << "without the voice flag only appended items are kept";

  keys->vSetScreen(5, u"five.txt");
  keys->iBeginVoice(u"five.txt");
  // Old and new keys are paired by index, so with one new key only "$" is replaced. The caller's
  // string is changed in place, which is why each pass sets it again.
  keys->m_aOldKeys = {"$", "PIN"};
  keys->m_aNewKeys = {"dollars"};
  for (const char16_t* position : {u"C5", u"A1", u"B2"}) {
    text = u"$ PIN";
    EXPECT_EQ(keys->iAddVoiceItem(u"005", position, text, 0), 1);
  }
  EXPECT_EQ(text, u"dollars PIN") << "two old keys, one new key: only the first pair, and the caller sees it";
  text = u"last";
  keys->iAddVoiceItem(u"005", u"A0", text, 1);
  text = u"short";
  keys->iAddVoiceItem(u"005", u"B", text, 0);
  text = u"longer";
  keys->iAddVoiceItem(u"005", u"B20", text, 0);
  // Items added with a last argument of 0 are placed by position as the expected string shows,
  // with B after B2 and before B20. A0, added with 1, stays at the end.
  EXPECT_EQ(RecordPositions(keys),
            "A1=dollars PIN B2=dollars PIN B=short B20=longer C5=dollars PIN A0=last");

  // Beginning voice for another file keeps the six items; beginning it again for the shown file
  // empties them.
  keys->iBeginVoice(u"other.txt");
  EXPECT_EQ(keys->m_vVoiceItems.size(), 6u) << "another file keeps the items";
  keys->iBeginVoice(u"five.txt");
  EXPECT_TRUE(keys->m_vVoiceItems.empty()) << "the shown file starts them again";
}

// A coordinator with two registered presenters.
struct TwoPresenters : PlayerFixture {
  // The base runs first, and the coordinator member is set from a new coordinator before this body
  // runs, so both presenters made here are the ones the new coordinator reports. The first
  // presenter's host answers "null" to element lookups.
  TwoPresenters() : PlayerFixture(0, "ShowHtmlByMemery=1\r\n") {
    CleanRecordKeys();
    CAtmcApp::oGetInstance()->m_iLanguageBase = 0;
    first = std::make_unique<RecordingPresenter>();
    second = std::make_unique<RecordingPresenter>();
    first->host.AnswerScript("document.getElementById", "null");
  }
  std::string Status() const { return sWideToUtf8(coordinator->sPresenterStatus()); }
  // Replaces %1 and %2 with each view's number; with numbers 3 and 4, "[%1-Idle]" becomes
  // "[3-Idle]". Each search restarts from the front, and the loop ends because the numbers hold no
  // percent sign.
  std::string Numbered(const std::string& format) const {
    std::string out = format;
    for (auto [mark, view] : {std::pair{"%1", &first->view}, std::pair{"%2", &second->view}})
      for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark))
        out.replace(at, 2, std::to_string(view->m_nViewNumber));
    return out;
  }
  // Declared before first and second, so it is set before they are made.
  CScreenCoordinator* coordinator = CScreenCoordinator::oResetInstance();
  std::unique_ptr<RecordingPresenter> first, second;
};

// A page goes only to the first presenter, which moves from Idle to Loading. A load report from
// the second view logs that view as active and puts presenter 1 in the background state. The first
// view's own report then makes it idle without a second activation, and a repeated report leaves
// it idle.
TEST(PresenterStates, PagesGoToTheFirstAndLoadsWalkItsStates) {
  TwoPresenters t;
  EXPECT_EQ(t.Status(), t.Numbered("Presenter Status[[%1-Idle] [%2-Presented] ]."));
  t.tree.Write("html/000/100.html", "<html>page</html>");
  t.first->host.calls.clear();
  t.second->host.calls.clear();
  t.coordinator->vShowHtml(sWide(t.tree.Windows("html/000/100.html")), tScreenCommand{});
  EXPECT_FALSE(t.first->host.calls.empty());
  EXPECT_TRUE(t.second->host.calls.empty()) << "the second presenter is never given a page";
  EXPECT_EQ(t.Status(), t.Numbered("Presenter Status[[%1-Loading] [%2-Presented] ]."));

  t.coordinator->vLoadCompleted(&t.second->view.m_oCommon);
  EXPECT_NE(t.Log().find(t.Numbered("***Active view[%2].")), std::string::npos) << "the reporting view is named";
  EXPECT_EQ(t.coordinator->iPresenterState(1), PRESENTER_BACKGROUND);
  const size_t before = t.Log().size();
  t.coordinator->vLoadCompleted(&t.first->view.m_oCommon);
  EXPECT_EQ(t.coordinator->iPresenterState(1), PRESENTER_IDLE);
  EXPECT_EQ(t.Log().find("***Active view[", before), std::string::npos) << "no second activation";
  t.coordinator->vLoadCompleted(&t.first->view.m_oCommon);
  EXPECT_EQ(t.coordinator->iPresenterState(1), PRESENTER_IDLE);

  // A page built by the player loads the same way.
  tScreenCommand script;
  script.vFromBytes(nullptr, 0);
  script.iCommand = SCREENCMD_SHOWSCRIPT;
  bPutCommandText(script, 0, 4097, u"\f\x0F@@HELLO");
  t.player->bPlayScriptText(script);
  // A page built by the player puts presenter 1 back into Loading.
  EXPECT_EQ(t.coordinator->iPresenterState(1), PRESENTER_LOADING);
}

TEST(PresenterStates, PaeTextsByModeAndTheFillListVoiceItems) {
  TwoPresenters t;
  // Key texts are written into the screen ini under KEY_POS, and the mode chooses which one is
  // inserted: 2 the number key 5, 1 the cancel key, 0 neither.
  WritePrivateProfileStringA("KEY_POS", "Nnumber_Key_5", "<div>5</div>", t.conf->m_strScreenIni.c_str());
  WritePrivateProfileStringA("KEY_POS", "Cancel_Key", "<div>cancel</div>", t.conf->m_strScreenIni.c_str());
  struct PaeCase {
    int mode;
    std::vector<std::string> inserted;
  };
  for (const PaeCase& c : {PaeCase{2, {"<div>5</div>"}}, PaeCase{1, {"<div>cancel</div>"}}, PaeCase{0, {}}}) {
    t.first->host.calls.clear();
    t.coordinator->m_iPaeMode = c.mode;
    t.coordinator->vShowPaeTexts();
    std::vector<std::string> got;
    for (const auto& call : t.first->host.calls) {
      const std::string readable = vistel_test::Inserted(vistel_test::Readable(call));
      for (const char* text : {"<div>5</div>", "<div>cancel</div>"})
        if (readable.find(text) != std::string::npos) got.push_back(text);
    }
    EXPECT_EQ(got, c.inserted) << "mode " << c.mode;
  }

  // Fill screens: texts keyed by the position of the cursor block before them; other screens are skipped.
  t.tree.Write("script/000/101.txt", "FIRST\x0F" "AB" "SECOND");
  t.tree.Write("script/000/102.txt", "\x0F" "CDTHIRD");
  t.tree.Write("html/000/103.html", "<html></html>");
  // The list is split on commas, with spaces, tabs and line breaks trimmed, and the trailing comma
  // adds no screen. Screen 103 exists only as HTML and is skipped. FIRST comes before any cursor
  // block, so its position is empty, and each item is named by its screen.
  t.coordinator->vFillKeysFromScreens(u" 101 ,\t102\r\n, 103,");
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  EXPECT_EQ(RecordPositions(keys), "=FIRST AB=SECOND CD=THIRD");
  ASSERT_EQ(keys->m_vVoiceItems.size(), 3u);
  EXPECT_EQ(keys->m_vVoiceItems[2].strName, u"102");
}

TEST(PresenterStates, AnIncludePageRecordsItsScreenAndKeepsThePreviousOne) {
  TwoPresenters t;
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  keys->vSetScreen(40, u"forty.txt");
  t.tree.Write("script/000/104.txt", "\x0F" "EFHELP");
  t.tree.Write("html/000/PAGE.html", "<html><!--fill begin--><!--fill end--></html>");
  WritePrivateProfileStringA("HtmlInclude", "PAGE", "104", t.conf->m_strResourcesIni.c_str());
  const std::u16string path = sWide(t.tree.Windows("html/000/PAGE.html"));
  std::u16string base, value;
  // The lookup fails for a page with no include entry, but it still returns the file name without
  // folder or extension.
  EXPECT_FALSE(t.player->bLookupHtmlScreen(sWide(t.tree.Windows("html/000/OTHER.htm")), base, value));
  EXPECT_EQ(base, u"OTHER");
  // The include entry maps PAGE to screen 104. That screen's text becomes the voice items, while
  // the record goes back to screen 40 and its path.
  t.coordinator->vShowHtml(path, tScreenCommand{});
  EXPECT_EQ(keys->m_iVoiceScreen, 40) << "the page's own record gives way to the screen before it";
  EXPECT_EQ(keys->m_strScreenPath, u"forty.txt");
  EXPECT_EQ(RecordPositions(keys), "EF=HELP");
}

// Registers a cell and gives its id.
std::u16string AddTextCell(int col, int row) {
  // The id is read from the local cell after vAdd, and later checks find the same id in the
  // registry.
  tTextCell cell;
  cell.m_iCol = col;
  cell.m_iRow = row;
  CTextBlocks::oGetInstance()->vAdd(cell);
  return cell.m_strId;
}

TEST(LivePageCells, RowsAndCellsLeaveThePageAndTheRegistry) {
  PlayerFixture f(0);
  CScreenCoordinator::oResetInstance();
  CTextBlocks* cells = CTextBlocks::oGetInstance();
  cells->vClear();
  // Row 3 holds cells at columns 0, 1 and 5; the cell on row 4 is the one expected to survive.
  const std::u16string a = AddTextCell(0, 3), b = AddTextCell(1, 3), other = AddTextCell(1, 4), c = AddTextCell(5, 3);
  // Without a presenter the call still answers 1, but the registry keeps all four cells.
  EXPECT_EQ(cells->bRemoveRowFromPage(3), 1);
  EXPECT_EQ(cells->Cells().size(), 4u) << "without a presenter nothing changes";

  // A search that finds nothing gives row -1 and a new braced, GUID-form id of 38 characters.
  const tTextCell none = cells->FindByRow(9);
  EXPECT_EQ(none.m_iRow, -1);
  ASSERT_EQ(none.m_strId.size(), 38u);
  EXPECT_EQ(none.m_strId.front(), u'{');
  EXPECT_EQ(none.m_strId[9], u'-');
  EXPECT_EQ(none.m_strId.back(), u'}');
  EXPECT_NE(none.m_strId, cells->FindByRow(9).m_strId) << "a fresh id each time";
  EXPECT_EQ(cells->Cells().size(), 4u) << "a search changes nothing";
  EXPECT_EQ(cells->FindByCell(1, 4).m_strId, other);

  RecordingPresenter presenter;
  const size_t before = f.Log().size();
  // With a presenter, each cell of row 3 is sent to the view for removal and then dropped from the
  // registry.
  EXPECT_EQ(cells->bRemoveRowFromPage(3), 1);
  const std::string log = f.Log().substr(before);
  size_t at = 0;
  for (const std::u16string& id : {a, b, c}) {
    at = log.find("remove[" + sWideToUtf8(id) + "]", at);
    EXPECT_NE(at, std::string::npos) << "the view is asked for each cell of the row, in registry order";
  }
  ASSERT_EQ(cells->Cells().size(), 1u);
  EXPECT_EQ(cells->Cells()[0].m_strId, other);

  // Two records sit at the same cell, and one removal by cell drops both. Later, an unknown id is
  // ignored and the known one empties the registry.
  const std::u16string twice1 = AddTextCell(2, 2), twice2 = AddTextCell(2, 2);
  cells->bRemoveCellFromPage(2, 2);
  EXPECT_EQ(cells->Cells().size(), 1u) << "both records of the cell go";
  cells->vRemoveById(u"{no such id}");
  cells->vRemoveById(other);
  EXPECT_TRUE(cells->Cells().empty());

  EXPECT_EQ(f.player->iDeletePageElement(u""), 0) << "an empty id is not handed on";
}

TEST(LivePageCells, MaintenanceTextReplacesItsCellsOnTheShownPage) {
  vistel_test::ShownPlayer s(1);
  CTextBlocks* cells = CTextBlocks::oGetInstance();
  s.PlayScript(u"\f");
  EXPECT_TRUE(cells->Cells().empty());
  // In dialect 1, with display mode 1 and maintenance set, each character becomes its own cell.
  // "A<" placed by "\x0F" "BC" gives cells at row 2, columns 3 and 4, with '<' escaped in the
  // page.
  s.player->m_iDisplayMode = 1;
  s.player->m_oTextState.m_bMaintenance = 1;
  s.PlayScript(u"\x0F" u"BCA<");
  ASSERT_EQ(cells->Cells().size(), 2u);
  const std::vector<tTextCell> first = cells->Cells();
  EXPECT_EQ(first[0].m_iRow, 2);
  EXPECT_EQ(first[0].m_iCol, 3);
  EXPECT_EQ(first[1].m_iCol, 4);
  const std::string page = vistel_test::Inserted(vistel_test::LastCall(s.host));
  EXPECT_NE(page.find("ID='" + sWideToUtf8(first[0].m_strId) + "'"), std::string::npos) << page;
  EXPECT_NE(page.find(">&lt;</FONT></DIV>"), std::string::npos) << page;
  EXPECT_EQ(s.coordinator->m_vecPageElementIds.size(), 2u);

  const size_t before = s.Log().size();
  // Text played again at row 2, column 3 removes only the cell under its one character. The cell
  // at column 4 stays and now comes first in the registry.
  s.PlayScript(u"\x0F" u"BCX");
  EXPECT_NE(s.Log().find("remove[" + sWideToUtf8(first[0].m_strId) + "]", before), std::string::npos);
  EXPECT_EQ(s.Log().find("remove[" + sWideToUtf8(first[1].m_strId) + "]", before), std::string::npos);
  ASSERT_EQ(cells->Cells().size(), 2u);
  EXPECT_EQ(cells->Cells()[0].m_strId, first[1].m_strId);
  EXPECT_EQ(s.coordinator->m_vecPageElementIds.size(), 1u) << "the list holds the last text's cells";

  // A cleared row leaves the page; "-1" is the cursor's row.
  s.PlayScript(u"\x0F" u"DA" u"Z\x1BPTCCCLR02\x1B\\\x0F" u"D@\x1BPTCCCLR-1\x1B\\");
  // Z is written on row 4 while the older cells are on row 2. CLR02 clears row 2, and CLR-1, after
  // the cursor is put back on row 4, clears that row, so no cell is left.
  EXPECT_TRUE(cells->Cells().empty()) << s.Log().substr(before);
}

}  // namespace
