// A chip card's withdrawals that must not pay through the whole simulated
// terminal: the host declines (its ARC makes the card answer AAC), the card
// declines at the second GENERATE AC although the host approved, and the
// host does not answer.
#include <cstring>
#include <fstream>

#include "host_script.h"
#include "terminal.h"

namespace {

using terminal::Terminal;

struct tChipDeclineRoad {
  const char* name;
  const char* fastCash;   // the fast cash key: its host answer in the bank's script
  bool cardDeclines;      // the card's own risk management declines at the second AC
  bool cardRetained;      // the host's reply keeps the card
  std::vector<const char*> journal;  // in this order
};

TEST(Terminal, ChipDeclinesAndNoHostAnswerNeverPayOut) {
  Terminal t("chipdeclines");
  t.Zep("HLXENPARAM", "t03=3");  // a short host wait for the unanswered request
  ASSERT_NO_FATAL_FAILURE(t.PowerUpConfigured());
  const terminal::Card card = terminal::TestCard("chip");
  // The same card whose chip declines at the second GENERATE AC.
  const std::filesystem::path declining = t.root() / "chip_declines.ini";
  {
    std::string text = install_tree::ReadAll(terminal::Bank() / card.emv);
    text.insert(text.find("[App1]") + 7, "SecondAC=AAC\n");
    std::ofstream(declining) << text;
  }
  const tChipDeclineRoad roads[] = {
      {"host declines", "C", false, true,
       {"EMV Completion with AAC:<", "CARD RETAINED BY HOST"}},
      {"card declines", "A", true, false,
       // the host's approval against the card's AAC: reported to the host, the reply not run
       {"EMV Completion with AAC:<", "HOST EMV DATA INVALIDE", "CARD TAKEN"}},
      {"no host answer", "D", false, false, {"EMV NO HOST REPLY, CARD", "CARD TAKEN"}},
  };
  size_t at = t.traceStart_;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    const size_t journalFrom = t.Journal().size();
    const size_t seen = t.Messages().size();
    std::string insert = card.InsertLine();
    if (road.cardDeclines) insert = insert.substr(0, insert.find("|emv=")) + "|emv=" + declining.string();
    ASSERT_TRUE(Terminal::SimUntilOk(insert)) << t.Trace();
    ASSERT_NE(at = t.WaitTrace("STATE 001 TYPE B", at), std::string::npos) << t.Trace();
    ASSERT_EQ(Terminal::Sim("keys " + card.pin), "OK");
    ASSERT_NE(at = t.WaitTrace("STATE 004 TYPE E", at), std::string::npos) << t.Trace();
    ASSERT_EQ(Terminal::Sim("keys A"), "OK");  // fast cash
    ASSERT_NE(at = t.WaitTrace("STATE 010 TYPE E", at), std::string::npos) << t.Trace();
    ASSERT_EQ(Terminal::Sim(std::string("keys ") + road.fastCash), "OK");
    nlohmann::json request;
    ASSERT_TRUE(t.WaitMessage([](const nlohmann::json& j) { return j.value("class", "") == "11"; }, &request, 30000,
                              seen))
        << atm_test::ReadWhole(t.Decoded().string());
    if (strcmp(road.fastCash, "D") != 0) {
      EXPECT_EQ(request["chip"], "arqc ok");
    }
    if (!road.cardRetained) {
      ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
    }
    ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
    if (!road.cardRetained) {
      ASSERT_NE(t.WaitJournal("CARD TAKEN", journalFrom), std::string::npos);
    }
    const std::string journal = t.Journal().substr(journalFrom);
    size_t line = 0;
    for (const char* text : road.journal) {
      line = journal.find(text, line);
      EXPECT_NE(line, std::string::npos) << text << "\n" << journal;
      if (line == std::string::npos) break;
    }
    EXPECT_EQ(journal.find("DISPENSE SUCCESS"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("PAID"), std::string::npos) << journal;
  }
  EXPECT_EQ(Terminal::CashCount()["taken"], 0);
  EXPECT_EQ(t.StopVarnel(), 0);
}

}  // namespace
