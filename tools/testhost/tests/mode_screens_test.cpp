// The terminal modes' screens on the real display program: off-line when the
// host's line is cut, out of service when it comes back, and the supervisor
// screen when the supervisor takes over.
#include <algorithm>

#include "terminal.h"

namespace {

using terminal::Terminal;
namespace fs = std::filesystem;

TEST(TerminalModeScreens, OffLineOutOfServiceAndSupervisorScreensAreShownOnTheDisplayProgram) {
  Terminal t("modescreens", terminal::DisplayProgram::kVistel);
  const fs::path hlx = t.root() / "VARNEL" / "HLXConfig";
  fs::copy(terminal::Bank() / "state", hlx / "state", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(terminal::Bank() / "fit", hlx / "fit", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The host's screens of the three modes (the reserved screen numbers 1, 2 and 3).
  const fs::path screens = Terminal::BankSide() / "mode-screens.txt";
  std::ofstream(screens) << "3<FS>000<FS><FS>11<FS>001<FF>TERMINAL OFF LINE<FS>002<FF>TERMINAL OUT OF SERVICE"
                            "<FS>003<FF>SUPERVISOR AT WORK\n";
  const fs::path list = Terminal::BankSide() / "mode-screens-list.txt";
  std::ofstream(list) << "message " << screens.string() << "\n";
  ASSERT_NO_FATAL_FAILURE(t.Start());
  ASSERT_NE(t.WaitJournal("ENTER OUTOFSERVICE MODE"), std::string::npos) << t.Journal();
  t.Host("download " + list.string());
  ASSERT_TRUE(t.WaitNote("download done")) << atm_test::ReadWhole(t.Decoded().string());

  // The line is cut and comes back: off-line, then out of service again.
  size_t journal = t.Journal().size();
  t.Host("close");
  ASSERT_NE(journal = t.WaitJournal("ENTER OFFLINE MODE", journal), std::string::npos) << t.Journal();
  ASSERT_NE(journal = t.WaitJournal("ENTER OUTOFSERVICE MODE", journal), std::string::npos) << t.Journal();
  // The supervisor's hot key.
  HWND varnel = FindWindowA(nullptr, "ovarnel");
  ASSERT_TRUE(varnel && PostMessageA(varnel, WM_HOTKEY, 708538, 0));
  ASSERT_NE(t.WaitJournal("ENTER MAINTENANCE MODE", journal), std::string::npos) << t.Journal();
  const auto supervisorShown = [&] {
    const auto s = t.VistelScreensShown();
    return !s.empty() && s.back().name == "003" && !s.back().page.empty();
  };
  EXPECT_TRUE(atm_test::WaitUntil(supervisorShown, 20000)) << t.DisplayLog();
  EXPECT_EQ(t.StopVarnel(), 0);
  t.Stop();

  // After the download: off-line, out of service, supervisor, in that order,
  // each on a page of its own with the host's text.
  const std::vector<screenpics::ShownScreen> shown = t.VistelScreensShown();
  std::string names;
  for (const auto& s : shown) names += s.name + (s.page.empty() ? "(no page) " : " ");
  const std::pair<const char*, const char*> road[] = {
      {"001", "OFF&nbsp;LINE"}, {"002", "OUT&nbsp;OF&nbsp;SERVICE"}, {"003", "SUPERVISOR&nbsp;AT&nbsp;WORK"}};
  auto from = shown.begin();
  for (const auto& [name, text] : road) {
    from = std::find_if(from, shown.end(), [&](const screenpics::ShownScreen& s) {
      return s.name == name && s.page.find(text) != std::string::npos;
    });
    ASSERT_NE(from, shown.end()) << name << " with its text after the screens before it: " << names;
    ++from;
  }
}

}  // namespace
