// A withdrawal of notes and coins through the whole simulated terminal with
// a coin dispenser: the host's reply names coins of two types; the notes are
// presented and taken, then the coins are paid from the hoppers, and the
// journal and the supply counters agree. A jammed hopper then pays nothing
// of its type and the coin dispenser's fault ('Y') reaches the host.
#include "terminal.h"

namespace {

using terminal::Terminal;
namespace fs = std::filesystem;

bool CoinSession(Terminal& t, const terminal::Card& card, size_t* at) {
  if (Terminal::Sim(card.InsertLine()) != "OK") return false;
  if (!t.KeysAt("STATE 001 TYPE B", card.pin, at)) return false;
  if (!t.KeysAt("STATE 004 TYPE E", "A", at)) return false;  // fast cash
  if (!t.KeysAt("STATE 010 TYPE E", "B", at)) return false;  // its amount B: notes and coins
  return (*at = t.WaitTrace("TRANSACTION REQUEST SENT", *at)) != std::string::npos;
}

TEST(TerminalCoins, NotesAndCoinsArePaidAndAJammedHopperIsReportedToTheHost) {
  Terminal t("coins");
  terminal::WithCoinDispenser(t.root());
  ASSERT_NO_FATAL_FAILURE(t.PowerUpConfigured());
  const terminal::Card card = terminal::TestCard("magnetic");
  size_t at = t.traceStart_;

  ASSERT_TRUE(CoinSession(t, card, &at)) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_TRUE(atm_test::WaitUntil([] { return Terminal::CoinCount()["taken"] == 5; }, 30000)) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  auto coins = Terminal::CoinCount();
  EXPECT_EQ(coins["cassettes"], 195);
  EXPECT_EQ(Terminal::CashCount()["taken"], 1) << "the note of type B";
  const size_t paidAt = t.Journal().size();
  {
    const std::string journal = t.Journal();
    size_t line = journal.find("CASH 100000 AND COINS PAID");
    EXPECT_LT(journal.find("COIN HOPPER STATUS:"), line) << "journalled at power-up too\n" << journal;
    for (const char* text : {"PRESENT SUCCESS.", "COIN HOPPER STATUS:", "[C1]:/IDR/500/NORMAL/0100",
                             "        [DENOID1 IDR] OUT: 03", "        [DENOID2 IDR] OUT: 02", "[CAS C1] OUT: 03",
                             "[CAS C2] OUT: 02", "COIN PRESENT SUCCESS."}) {
      ASSERT_NE(line, std::string::npos) << journal;
      line = journal.find(text, line);
      EXPECT_NE(line, std::string::npos) << text << "\n" << journal;
    }
  }
  // The hub's coin counters: five digits per hopper, as paid.
  auto counters = t.SupplyCounters();
  EXPECT_EQ(counters["totalcoinsdispensed"], "00003000020000000000");
  EXPECT_EQ(counters["coinsremained"], "00097000980000000000");
  EXPECT_EQ(counters["lastcoinsdispensed"], "00003000020000000000");

  // Hopper 2 jams: the notes and the coins of type 1 are paid, type 2 is not,
  // and the host gets the coin dispenser's device status.
  ASSERT_NE(at = t.WaitTrace("SHOW SCREEN 010", at), std::string::npos) << t.Trace();
  ASSERT_EQ(Terminal::Sim("coin jam C2"), "OK");
  ASSERT_TRUE(CoinSession(t, card, &at)) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  nlohmann::json fault;
  ASSERT_TRUE(t.WaitMessage(
      [](const nlohmann::json& j) {
        return j.value("class", "") == "22" && j.value("status", "") == "8" && j["fields"].size() > 4 &&
               j["fields"][4].get<std::string>().rfind("Y", 0) == 0;
      },
      &fault))
      << atm_test::ReadWhole(t.Decoded().string());
  EXPECT_EQ(fault["fields"][4].get<std::string>().substr(0, 2), "Y3") << fault.dump();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  coins = Terminal::CoinCount();
  EXPECT_EQ(coins["taken"], 8) << "three more coins of type 1";
  EXPECT_EQ(coins["cassettes"] + coins["taken"], coins["loaded"]);
  const std::string journal = t.Journal().substr(paidAt);
  EXPECT_NE(journal.find("COIN DISPENSER | DISPENSE(-306/"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("COIN PRESENT SUCCESS."), std::string::npos) << journal;
  EXPECT_EQ(t.StopVarnel(), 0);
}

}  // namespace
