// The supervisor's ways into maintenance through the whole terminal: the hot
// key from service and from off-line, and a cabinet door found open.
#include "terminal.h"

namespace {

using terminal::Terminal;
namespace fs = std::filesystem;

// The id under which Varnel's main window registers its supervisor hot key.
constexpr WPARAM kSupervisorHotKeyId = 708538;

// The keyboard's hot key as Windows delivers it to the window that registered it.
bool PressSupervisorHotKey() {
  HWND varnel = FindWindowA(nullptr, "ovarnel");
  return varnel && PostMessageA(varnel, WM_HOTKEY, kSupervisorHotKeyId, 0);
}

TEST(TerminalSupervisor, HotKeyFromServiceAndFromOffLineAndAnOpenDoorLeadToMaintenance) {
  Terminal t("supervisor");
  ASSERT_NO_FATAL_FAILURE(t.PowerUpConfigured());

  // In service, waiting for a card: the hot key hands the terminal to the supervisor.
  size_t journal = t.Journal().size();
  ASSERT_TRUE(PressSupervisorHotKey());
  ASSERT_NE(journal = t.WaitJournal("ENTER MAINTENANCE MODE", journal), std::string::npos) << t.Journal();
  EXPECT_EQ(t.Journal().find("ENTER OUTOFSERVICE MODE", journal), std::string::npos) << "straight from service";
  EXPECT_NE(t.WaitTrace("===ENTER MAINTENANCE MODE===", t.traceStart_), std::string::npos);
  ASSERT_EQ(t.StopVarnel(), 0);

  // The host turns the line away: after a restart the terminal stays off-line
  // until the supervisor's hot key.
  t.Host("cut 120000");
  journal = t.Journal().size();
  ASSERT_NO_FATAL_FAILURE(t.StartVarnel());
  ASSERT_NE(journal = t.WaitJournal("ENTER OFFLINE MODE", journal), std::string::npos) << t.Journal();
  ASSERT_TRUE(PressSupervisorHotKey());
  ASSERT_NE(journal = t.WaitJournal("ENTER MAINTENANCE MODE", journal), std::string::npos) << t.Journal();
  EXPECT_EQ(t.Journal().find("ENTER OUTOFSERVICE MODE", journal), std::string::npos) << t.Journal();
  ASSERT_EQ(t.StopVarnel(), 0);

  // The cabinet door is open when the terminal starts: the supervisor takes
  // over from off-line with no key at all.
  std::ofstream(fs::path(atm_test::RuntimeDir()) / "sim" / "devices.ini") << "[KIB_SIU_Door]\nmedia=2\n";
  journal = t.Journal().size();
  ASSERT_NO_FATAL_FAILURE(t.StartVarnel());
  ASSERT_NE(journal = t.WaitJournal("ENTER OFFLINE MODE", journal), std::string::npos) << t.Journal();
  EXPECT_NE(t.WaitJournal("ENTER MAINTENANCE MODE", journal), std::string::npos) << t.Journal();
  EXPECT_EQ(t.StopVarnel(), 0);
}

// The operator's three keys on the PIN pad hand the terminal to the
// supervisor: in service while it waits for a card, out of service and
// off-line.
TEST(TerminalSupervisor, OperatorKeySequenceOnThePinPadLeadsToMaintenance) {
  Terminal t("operatorkeys");
  Terminal::AddKey(t.root() / "VARNEL" / "PIN_KEY_Config.ini", "PIN_COMMON", "IsSupportPressKeyToDoorOpen=1");
  ASSERT_NO_FATAL_FAILURE(t.PowerUpConfigured());
  size_t journal = t.Journal().size();
  ASSERT_EQ(Terminal::Sim("keys ABC"), "OK");
  ASSERT_NE(journal = t.WaitJournal("ENTER MAINTENANCE MODE", journal), std::string::npos) << t.Journal();
  EXPECT_EQ(t.Journal().find("ENTER OUTOFSERVICE MODE", journal), std::string::npos) << "straight from service";
  ASSERT_EQ(t.StopVarnel(), 0);

  // After a restart the terminal waits out of service for the host.
  journal = t.Journal().size();
  ASSERT_NO_FATAL_FAILURE(t.StartVarnel());
  ASSERT_NE(journal = t.WaitJournal("ENTER OUTOFSERVICE MODE", journal), std::string::npos) << t.Journal();
  ASSERT_EQ(Terminal::Sim("keys ABC"), "OK");
  ASSERT_NE(journal = t.WaitJournal("ENTER MAINTENANCE MODE", journal), std::string::npos) << t.Journal();
  ASSERT_EQ(t.StopVarnel(), 0);

  t.Host("cut 120000");
  journal = t.Journal().size();
  ASSERT_NO_FATAL_FAILURE(t.StartVarnel());
  ASSERT_NE(journal = t.WaitJournal("ENTER OFFLINE MODE", journal), std::string::npos) << t.Journal();
  // A wrong key in between starts the sequence anew.
  ASSERT_EQ(Terminal::Sim("keys ABAC"), "OK");
  ASSERT_EQ(Terminal::Sim("keys ABC"), "OK");
  ASSERT_NE(t.WaitJournal("ENTER MAINTENANCE MODE", journal), std::string::npos) << t.Journal();
  EXPECT_EQ(t.StopVarnel(), 0);
}

}  // namespace
