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
  // page of its own holding the screen's text (the bank's screens.txt), and
  // one picture a screen.
  const std::vector<screenpics::ShownScreen> screens = t.VistelScreensShown();
  std::vector<size_t> onRoad;
  ASSERT_NO_FATAL_FAILURE(terminal::ExpectScreensOnRoad(screens,
                                                        {{"010", "WELCOME"},
                                                         {"020", "ENTER&nbsp;YOUR&nbsp;PIN"},
                                                         {"030", "FAST"},
                                                         {"040", "150000"},
                                                         {"070", "WAIT"},
                                                         {"080", "TAKE&nbsp;YOUR&nbsp;CARD"},
                                                         {"010", "WELCOME"}},
                                                        t.DisplayLog(), &onRoad));
  terminal::ExpectPicturesOfRoad(screens, onRoad, t.ScreenPictures(screens, artefacts), artefacts);
}

}  // namespace
