// The roads of a session that does not go as planned, through the whole
// simulated terminal (configured by the bank's host before): a wrong PIN the
// host declines and a retry, a host that does not answer, notes and a card
// left behind, a dispenser that fails in the middle of a session and a host
// line that is cut while a request waits.
#include "terminal.h"

namespace {

using terminal::Terminal;

// Card in, PIN, the menu keys; true when the terminal asked the host.
bool Session(Terminal& t, const terminal::Card& card, const std::string& pin, const std::string& keys, size_t* at) {
  if (Terminal::Sim(card.InsertLine()) != "OK") return false;
  if ((*at = t.WaitTrace("STATE 001 TYPE B", *at)) == std::string::npos) return false;
  if (Terminal::Sim("keys " + pin) != "OK") return false;
  if ((*at = t.WaitTrace("STATE 004 TYPE E", *at)) == std::string::npos) return false;
  for (char key : keys) {
    if (Terminal::Sim(std::string("keys ") + key) != "OK") return false;
  }
  return (*at = t.WaitTrace("TRANSACTION REQUEST SENT", *at)) != std::string::npos;
}

size_t Requests(const Terminal& t) {
  size_t n = 0;
  for (const nlohmann::json& j : t.Messages()) n += !j.is_discarded() && j.value("class", "") == "11";
  return n;
}

TEST(TerminalFailures, WrongPinIsDeclinedTheRetryIsServedAndAHostThatDoesNotAnswerTimesOut) {
  Terminal t("declines");
  ASSERT_NO_FATAL_FAILURE(t.PowerUpConfigured());
  const terminal::Card card = terminal::TestCard("magnetic");
  size_t at = t.traceStart_;

  // A wrong PIN: the host's PIN check fails, it declines; the card comes back.
  ASSERT_TRUE(Session(t, card, "1111", "C", &at)) << t.Trace();
  nlohmann::json request;
  ASSERT_TRUE(t.WaitMessage([](const nlohmann::json& j) { return j.value("class", "") == "11"; }, &request));
  EXPECT_EQ(request["pin"], "wrong");
  EXPECT_EQ(request["action"], "decline");
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();

  // The retry with the right PIN: a balance inquiry the host serves.
  ASSERT_NE(at = t.WaitTrace("SHOW SCREEN 010", at), std::string::npos) << t.Trace();
  ASSERT_TRUE(Session(t, card, card.pin, "C", &at)) << t.Trace();
  ASSERT_TRUE(t.WaitMessage(
      [](const nlohmann::json& j) { return j.value("class", "") == "11" && j.value("pin", "") == "ok"; }, &request));
  EXPECT_EQ(request["action"], "approve");
  EXPECT_EQ(request["opcode"].get<std::string>().substr(0, 2), "AC");
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  const std::string receipt = atm_test::ReadWhole(atm_test::RuntimeDir() + "/printers/receipt.txt");
  EXPECT_NE(receipt.find("BALANCE IDR 1234567"), std::string::npos) << receipt;

  // Fast cash D: the host does not answer; the terminal gives up, no note leaves.
  ASSERT_NE(at = t.WaitTrace("SHOW SCREEN 010", at), std::string::npos) << t.Trace();
  ASSERT_TRUE(Session(t, card, card.pin, "AD", &at)) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("TRANSACTION REPLY TIME OUT", at), std::string::npos) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  EXPECT_EQ(Requests(t), 3u);
  EXPECT_EQ(Terminal::CashCount()["taken"], 0);
  EXPECT_EQ(t.StopVarnel(), 0);
  EXPECT_EQ(t.SupplyCounters()["TotalNotesDispensed"], "00000000000000000000");
}

TEST(TerminalFailures, NotesLeftBehindAreRetractedAndACardLeftBehindIsCaptured) {
  Terminal t("leftbehind");
  ASSERT_NO_FATAL_FAILURE(t.PowerUpConfigured());
  const terminal::Card card = terminal::TestCard("magnetic");
  size_t at = t.traceStart_;

  // Fast cash A approved, the notes presented and not taken: retracted.
  ASSERT_TRUE(Session(t, card, card.pin, "AA", &at)) << t.Trace();
  ASSERT_TRUE(atm_test::WaitUntil([] { return Terminal::CashCount()["output"] == 2; }, 30000)) << t.Trace();
  ASSERT_TRUE(atm_test::WaitUntil([] { return Terminal::CashCount()["retract"] == 2; }, 60000)) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  auto cash = Terminal::CashCount();
  EXPECT_EQ(cash["taken"], 0);
  EXPECT_EQ(cash["cassettes"] + cash["taken"] + cash["reject"] + cash["retract"], cash["loaded"]);
  EXPECT_EQ(Terminal::CashInfoSteps(),
            "DISPENSE/SUCCESS/CDM_DISPENSE:2 PRESENT/SUCCESS/ TAKE_NOTE_TIMEOUT// TAKE_NOTE_TIMEOUT_RETRACT//CDM_RETRACT:2 ")
      << "the control application saw the notes paid, left and retracted";

  // A balance inquiry whose card is not taken: captured and counted.
  ASSERT_NE(at = t.WaitTrace("SHOW SCREEN 010", at), std::string::npos) << t.Trace();
  ASSERT_TRUE(Session(t, card, card.pin, "C", &at)) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("CAPTURING CARD", at, 60000), std::string::npos) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  EXPECT_EQ(Terminal::Sim("card status"), "OK none bin=1");
  EXPECT_EQ(t.StopVarnel(), 0);

  const std::string journal = t.Journal();
  EXPECT_NE(journal.find("BILL/S RETRACTED"), std::string::npos) << journal;
  EXPECT_NE(journal.find("CARD CAPTURED"), std::string::npos) << journal;
  EXPECT_NE(journal.find("CARD NOT TAKEN, RETAINED"), std::string::npos) << journal;
  // The notes left the cassettes: the counters of the dispense.
  EXPECT_EQ(t.SupplyCounters()["NotesRemained"], "00499004990000000000");
  // The captured card is counted when it is captured, with no reply after it.
  EXPECT_EQ(t.SupplyCounters()["CardsCaptured"], "00001");
}

TEST(TerminalFailures, ADispenserFaultPaysNothingAndReportsItAndACutLineTakesTheTerminalOffLine) {
  Terminal t("faults");
  ASSERT_NO_FATAL_FAILURE(t.PowerUpConfigured());
  const terminal::Card card = terminal::TestCard("magnetic");
  size_t at = t.traceStart_;

  // The dispenser fails between the customer's choice and the host's answer.
  ASSERT_EQ(Terminal::Sim("cash fault -14"), "OK");
  ASSERT_TRUE(Session(t, card, card.pin, "AA", &at)) << t.Trace();
  // The solicited status is a device fault of the dispenser ('E').
  nlohmann::json fault;
  ASSERT_TRUE(t.WaitMessage(
      [](const nlohmann::json& j) {
        return j.value("class", "") == "22" && j.value("status", "") == "8" && j["fields"].size() > 4 &&
               j["fields"][4].get<std::string>().rfind("E", 0) == 0;
      },
      &fault))
      << atm_test::ReadWhole(t.Decoded().string());
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  auto cash = Terminal::CashCount();
  EXPECT_EQ(cash["taken"] + cash["output"] + cash["stacker"], 0) << "no note left the dispenser";
  EXPECT_NE(t.Journal().find("DISPENSE FAIL"), std::string::npos) << t.Journal();
  EXPECT_EQ(t.Journal().find("DISPENSE(0/"), std::string::npos) << "no good status for the failed dispense\n"
                                                                << t.Journal();
  ASSERT_EQ(Terminal::Sim("cash fault 0"), "OK");

  // The host's line is cut while a request waits: the terminal goes off-line.
  ASSERT_NE(at = t.WaitTrace("SHOW SCREEN 010", at), std::string::npos) << t.Trace();
  ASSERT_TRUE(Session(t, card, card.pin, "AD", &at)) << t.Trace();
  const size_t journal = t.Journal().size();
  t.Host("close");
  ASSERT_NE(t.WaitJournal("LINE DOWN", journal), std::string::npos) << t.Journal();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(t.WaitJournal("ENTER OFFLINE MODE", journal), std::string::npos) << t.Journal();
  EXPECT_EQ(Terminal::CashCount()["taken"], 0);
  EXPECT_EQ(t.StopVarnel(), 0);
}

}  // namespace
