// The host's line cut at each step of a fast cash withdrawal: before the
// request, after the reply, between the notes and the card. No note leaves
// without its journal line, and after a restart the counters agree with the
// journal.
#include "terminal.h"

namespace {

using terminal::Terminal;

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// After a cut: the line comes back (the link dials again) and the host puts
// the terminal in service.
void BackInService(Terminal& t, size_t journalFrom, size_t* at) {
  ASSERT_NE(t.WaitJournal("LINE DOWN", journalFrom), std::string::npos) << t.Journal();
  ASSERT_NE(t.WaitJournal("LINE UP", journalFrom), std::string::npos) << t.Journal();
  ASSERT_NE(*at = t.WaitTrace("ENTER OFFLINE MODE", *at), std::string::npos) << t.Trace();
  t.Host("send 1<FS>000<FS><FS>1");
  ASSERT_NE(*at = t.WaitTrace("INSERVICE: ZERO STATE 000.", *at), std::string::npos) << t.Trace();
}

TEST(TerminalLineCut, ACutAtEachStepOfAWithdrawalLosesNoNoteAndCountersAgreeAfterARestart) {
  Terminal t("linecut");
  ASSERT_NO_FATAL_FAILURE(t.PowerUpConfigured());
  const terminal::Card card = terminal::TestCard("magnetic");
  size_t at = t.traceStart_;
  auto toAmount = [&] {
    ASSERT_EQ(Terminal::Sim(card.InsertLine()), "OK");
    ASSERT_NE(at = t.WaitTrace("STATE 001 TYPE B", at), std::string::npos) << t.Trace();
    ASSERT_EQ(Terminal::Sim("keys " + card.pin), "OK");
    ASSERT_NE(at = t.WaitTrace("STATE 004 TYPE E", at), std::string::npos) << t.Trace();
    ASSERT_EQ(Terminal::Sim("keys A"), "OK");
    ASSERT_NE(at = t.WaitTrace("STATE 010 TYPE E", at), std::string::npos) << t.Trace();
  };

  // Cut before the request: nothing is paid, the card comes back.
  ASSERT_NO_FATAL_FAILURE(toAmount());
  size_t journal = t.Journal().size();
  t.Host("cut 3000");
  ASSERT_EQ(Terminal::Sim("keys A"), "OK");
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  EXPECT_EQ(Terminal::CashCount()["taken"], 0);
  ASSERT_NO_FATAL_FAILURE(BackInService(t, journal, &at));

  // Cut once the reply is in: the notes are paid and journaled all the same.
  ASSERT_NO_FATAL_FAILURE(toAmount());
  journal = t.Journal().size();
  ASSERT_EQ(Terminal::Sim("keys A"), "OK");
  ASSERT_NE(t.WaitJournal("TRANSACTION REPLY NEXT", journal), std::string::npos) << t.Journal();
  t.Host("cut 3000");
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  EXPECT_EQ(Terminal::CashCount()["taken"], 2);
  ASSERT_NO_FATAL_FAILURE(BackInService(t, journal, &at));

  // Cut between the notes taken and the card.
  ASSERT_NO_FATAL_FAILURE(toAmount());
  journal = t.Journal().size();
  ASSERT_EQ(Terminal::Sim("keys A"), "OK");
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  t.Host("cut 3000");
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NO_FATAL_FAILURE(BackInService(t, journal, &at));
  auto cash = Terminal::CashCount();
  EXPECT_EQ(cash["taken"], 4);
  EXPECT_EQ(cash["cassettes"] + cash["stacker"] + cash["output"] + cash["taken"] + cash["reject"] + cash["retract"],
            cash["loaded"]);

  // Restart: every paid note has its journal line, and the counters say the same.
  ASSERT_EQ(t.StopVarnel(), 0);
  const size_t before = t.Journal().size();
  t.StartVarnel();
  ASSERT_NE(t.WaitJournal("ATM POWER UP", before), std::string::npos) << t.Journal();
  const std::string text = t.Journal();
  EXPECT_EQ(CountOf(text, "CASH 150000 PAID"), 2u) << text;
  EXPECT_EQ(CountOf(text, "MONEY TAKEN"), 2u) << text;
  const auto counters = t.SupplyCounters();
  EXPECT_EQ(counters.at("TotalNotesDispensed"), "00002000020000000000");
  EXPECT_EQ(counters.at("NotesRemained"), "00498004980000000000");
  EXPECT_EQ(t.StopVarnel(), 0);
}

}  // namespace
