// The other roads of the sample bank's menu through the whole simulated
// terminal: an amount the cardholder types, and a PIN change.
#include "host_script.h"
#include "terminal.h"

namespace {

using terminal::Terminal;

// Card in and PIN, then the menu key; the trace position of the menu state.
bool ToMenu(Terminal& t, const terminal::Card& card, size_t* at) {
  if (Terminal::Sim(card.InsertLine()) != "OK") return false;
  if ((*at = t.WaitTrace("STATE 001 TYPE B", *at)) == std::string::npos) return false;
  if (Terminal::Sim("keys " + card.pin) != "OK") return false;
  return (*at = t.WaitTrace("STATE 004 TYPE E", *at)) != std::string::npos;
}

// The next transaction request the host got after the first skip messages.
bool NextRequest(Terminal& t, size_t skip, nlohmann::json* request) {
  return t.WaitMessage([](const nlohmann::json& j) { return j.value("class", "") == "11"; }, request, 30000, skip);
}

TEST(TerminalRoads, OtherAmountIsPaidAndANewPinGoesToTheHostUnderThePinKey) {
  Terminal t("roads");
  ASSERT_NO_FATAL_FAILURE(t.PowerUpConfigured());
  const terminal::Card card = terminal::TestCard("magnetic");
  size_t at = t.traceStart_;

  // Other amount: the typed amount in the request, its notes paid.
  ASSERT_TRUE(ToMenu(t, card, &at)) << t.Trace();
  ASSERT_EQ(Terminal::Sim("keys B"), "OK");
  ASSERT_NE(at = t.WaitTrace("STATE 020 TYPE F", at), std::string::npos) << t.Trace();
  ASSERT_EQ(Terminal::Sim("keys 300000"), "OK");
  ASSERT_EQ(Terminal::Sim("keys A"), "OK");
  nlohmann::json request;
  ASSERT_TRUE(NextRequest(t, 0, &request)) << atm_test::ReadWhole(t.Decoded().string()) << t.Trace();
  EXPECT_EQ(request["opcode"].get<std::string>().substr(0, 2), "AB");
  EXPECT_EQ(request["amount"], "000000300000");
  EXPECT_EQ(request["pin"], "ok");
  EXPECT_EQ(request["action"], "approve");
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  auto cash = Terminal::CashCount();
  EXPECT_EQ(cash["taken"], 4);
  EXPECT_EQ(cash["cassettes"] + cash["stacker"] + cash["output"] + cash["taken"] + cash["reject"] + cash["retract"],
            cash["loaded"]);
  const std::string receipt = atm_test::ReadWhole(atm_test::RuntimeDir() + "/printers/receipt.txt");
  EXPECT_NE(receipt.find("WITHDRAWAL IDR 300000"), std::string::npos) << receipt;

  // PIN change: the new PIN reaches the host as a block under the PIN key.
  ASSERT_NE(at = t.WaitTrace("SHOW SCREEN 010", at), std::string::npos) << t.Trace();
  const size_t seen = t.Messages().size();
  ASSERT_TRUE(ToMenu(t, card, &at)) << t.Trace();
  ASSERT_EQ(Terminal::Sim("keys D"), "OK");
  ASSERT_NE(at = t.WaitTrace("STATE 040 TYPE B", at), std::string::npos) << t.Trace();
  ASSERT_EQ(Terminal::Sim("keys 4711"), "OK");
  ASSERT_TRUE(NextRequest(t, seen, &request)) << atm_test::ReadWhole(t.Decoded().string()) << t.Trace();
  EXPECT_EQ(request["opcode"].get<std::string>().substr(0, 2), "AD");
  EXPECT_EQ(hostscript::PinOfBlock(request["pinblock"], terminal::HexBytes(terminal::TestKey("W01")), card.Pan()), "4711");
  EXPECT_EQ(request["action"], "approve");
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  EXPECT_EQ(Terminal::CashCount()["taken"], 4) << "a PIN change pays nothing";
  EXPECT_EQ(t.StopVarnel(), 0);

  const std::string journal = t.Journal();
  size_t line = 0;
  for (const char* text : {"CASH 300000 PAID", "MONEY TAKEN", "CARD TAKEN", "PIN CHANGE", "CARD TAKEN"}) {
    line = journal.find(text, line);
    ASSERT_NE(line, std::string::npos) << text << "\n" << journal;
  }
  EXPECT_EQ(t.SupplyCounters()["TotalNotesDispensed"], "00002000020000000000");
}

}  // namespace
