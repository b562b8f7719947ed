// The withdrawal of the whole terminal on the real display program: the
// screens Varnel asks for are played into pages on the browser engine; each
// screen's page is pictured into the build tree's artefacts
// (artefacts/withdrawal/NNN-<screen>.png and a contact sheet).
#include <algorithm>
#include <cstdlib>

#include "terminal.h"

namespace {

using terminal::Terminal;
namespace fs = std::filesystem;

TEST(TerminalScreens, WithdrawalScreensAreShownOnTheDisplayProgramAndPictured) {
  const fs::path artefacts = fs::path(TERMINAL_ARTEFACTS_DIR) / "withdrawal";
  fs::remove_all(artefacts);
  Terminal t("screens", terminal::DisplayProgram::kVistel);
  // Configured by the bank's host before (state table and FIT in place); the
  // host sends its screens at this power-up, which the display program plays.
  const fs::path hlx = t.root() / "VARNEL" / "HLXConfig";
  fs::copy(terminal::Bank() / "state", hlx / "state", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(terminal::Bank() / "fit", hlx / "fit", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const fs::path list = Terminal::BankSide() / "screens-only.txt";
  std::ofstream(list) << "message " << (terminal::Bank() / "screens.txt").string() << "\n";
  ASSERT_NO_FATAL_FAILURE(t.Start());
  ASSERT_NE(t.WaitJournal("ENTER OUTOFSERVICE MODE"), std::string::npos) << t.Journal();
  t.Host("download " + list.string());
  ASSERT_TRUE(t.WaitNote("download done")) << atm_test::ReadWhole(t.Decoded().string());
  ASSERT_NO_FATAL_FAILURE(t.GoInService());
  const terminal::Card card = terminal::TestCard("magnetic");
  size_t at = t.traceStart_;
  ASSERT_EQ(Terminal::Sim(card.InsertLine()), "OK");
  ASSERT_TRUE(t.KeysAt("STATE 001 TYPE B", card.pin, &at)) << t.Trace();
  ASSERT_TRUE(t.KeysAt("STATE 004 TYPE E", "A", &at)) << t.Trace();
  ASSERT_TRUE(t.KeysAt("STATE 010 TYPE E", "A", &at)) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  ASSERT_NE(t.WaitTrace("SHOW SCREEN 010", at), std::string::npos) << t.Trace();
  // The idle screen's page is in place before the display program ends.
  const auto idleAgain = [&] {
    const auto s = t.VistelScreensShown();
    return s.size() > 1 && s.back().name == "010" && !s.back().page.empty();
  };
  EXPECT_TRUE(atm_test::WaitUntil(idleAgain, 20000)) << t.DisplayLog();
  EXPECT_EQ(t.StopVarnel(), 0);
  const std::string trace = t.Trace();
  EXPECT_EQ(trace.find("DISPLAY WINDOW IS NOT THE DISPLAY PROGRAM'S"), std::string::npos);
  t.Stop();

  // The screens the display program was told to show, in order, each with a
  // page of its own holding the screen's text (the bank's screens.txt).
  const std::vector<screenpics::ShownScreen> screens = t.VistelScreensShown();
  std::string shown;
  for (const auto& s : screens) shown += s.name + (s.page.empty() ? "(no page) " : " ");
  const std::pair<const char*, const char*> road[] = {
      {"010", "WELCOME"}, {"020", "ENTER&nbsp;YOUR&nbsp;PIN"}, {"030", "FAST"}, {"040", "150000"},
      {"070", "WAIT"},   {"080", "TAKE&nbsp;YOUR&nbsp;CARD"}, {"010", "WELCOME"}};
  std::vector<size_t> onRoad;
  size_t next = 0;
  for (const auto& [name, text] : road) {
    auto it = std::find_if(screens.begin() + static_cast<long>(next), screens.end(),
                           [&](const screenpics::ShownScreen& s) { return s.name == name; });
    ASSERT_NE(it, screens.end()) << name << " after the screens before it: " << shown << "\n" << t.DisplayLog();
    next = static_cast<size_t>(it - screens.begin()) + 1;
    onRoad.push_back(next - 1);
    EXPECT_NE(it->page.find(text), std::string::npos) << name << ": " << it->page;
  }

  // One picture a screen: the page rendered on the engine, not blank, and
  // each screen's picture its own.
  const std::vector<std::string> pngs = t.ScreenPictures(screens, artefacts);
  ASSERT_EQ(pngs.size(), screens.size());
  std::vector<screenpics::Picture> pictures;
  for (size_t i : onRoad) {
    ASSERT_FALSE(pngs[i].empty()) << screens[i].name;
    char prefix[32];
    snprintf(prefix, sizeof prefix, "%03zu-", i + 1);
    EXPECT_EQ(fs::path(pngs[i]).filename(), std::string(prefix) + screens[i].name + ".png");
    EXPECT_EQ(fs::path(pngs[i]).parent_path(), artefacts);
    screenpics::Picture p = screenpics::ReadPng(pngs[i]);
    ASSERT_EQ(p.width, 800u) << pngs[i];
    ASSERT_EQ(p.height, 600u) << pngs[i];
    EXPECT_GT(screenpics::GreyVariance(p), 20.0) << pngs[i] << " is blank";
    pictures.push_back(std::move(p));
  }
  for (size_t a = 0; a + 1 < pictures.size(); ++a) {
    if (screens[onRoad[a]].name != screens[onRoad[a + 1]].name) {
      EXPECT_NE(pictures[a].pixels, pictures[a + 1].pixels) << pngs[onRoad[a]] << " and " << pngs[onRoad[a + 1]];
    }
  }
  // The same idle screen twice: the same picture (but for font smoothing).
  size_t off = 0;
  for (size_t i = 0; i < pictures.front().pixels.size(); ++i)
    off += std::abs(pictures.front().pixels[i] - pictures.back().pixels[i]) > 64;
  EXPECT_LT(off * 100, pictures.front().pixels.size()) << off << " bytes differ";

  // The contact sheet tiles them, four a row, a quarter of their size.
  const std::string sheet = (artefacts / "contact-sheet.png").string();
  ASSERT_TRUE(screenpics::ContactSheet(pngs, sheet, 4, 4));
  size_t count = 0;
  for (const std::string& p : pngs) count += !p.empty();
  const screenpics::Picture s = screenpics::ReadPng(sheet);
  const unsigned rows = static_cast<unsigned>((count + 3) / 4);
  EXPECT_EQ(s.width, 4u * (200 + 8) + 8);
  EXPECT_EQ(s.height, rows * (150 + 8) + 8);
  EXPECT_GT(screenpics::GreyVariance(s), 20.0);
}

}  // namespace
