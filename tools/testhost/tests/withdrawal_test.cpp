// A cardholder's withdrawal through the whole simulated terminal: the bank's
// host configures the terminal at power-up and puts it in service; a test
// card, its PIN and a fast cash amount lead to a transaction request that
// the host checks and approves; notes, receipt and card come out and are
// taken; the terminal is idle again.
#include <algorithm>

#include "host_script.h"
#include "terminal.h"

namespace {

using terminal::Terminal;
namespace fs = std::filesystem;

TEST(Terminal, FastCashWithdrawalFromCardToIdle) {
  Terminal t("withdrawal");
  // The paid notes' serial numbers go on the receipt and into the transaction store.
  t.Common("CIM", "LogOcrInReceipt=1");
  t.Common("CUSTOMIZE", "NotesTrace=1");
  ASSERT_NO_FATAL_FAILURE(t.PowerUpWithTheBanksConfiguration());
  // The downloads are the terminal's state table and FIT now.
  for (const auto& e : fs::directory_iterator(terminal::Bank() / "state")) {
    const fs::path got = t.root() / "VARNEL" / "HLXConfig" / "state" / e.path().filename();
    EXPECT_TRUE(fs::exists(got)) << got;
  }
  const terminal::Card card = terminal::TestCard("magnetic");
  size_t at = t.traceStart_;
  ASSERT_EQ(Terminal::Sim(card.InsertLine()), "OK");
  nlohmann::json request;
  ASSERT_TRUE(t.FastCashRequest(card.pin, &at, &request));
  EXPECT_EQ(request["track2"], card.track2);
  EXPECT_EQ(request["card"], "magnetic");
  EXPECT_EQ(request["pin"], "ok") << "the host deciphers the PIN block to the card's PIN";
  EXPECT_EQ(request["opcode"].get<std::string>().substr(0, 3), "AAA");
  EXPECT_EQ(request["action"], "approve");
  // Notes presented and taken; the card returned and taken.
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  ASSERT_NE(t.WaitTrace("SHOW SCREEN 010", at), std::string::npos) << "idle again\n" << t.Trace();
  // The simulated dispenser lives in Varnel: its balance before Varnel ends.
  auto cash = Terminal::CashCount();
  EXPECT_EQ(t.StopVarnel(), 0);
  t.Stop();

  // What the terminal showed, printed, journaled and counted.
  const std::vector<std::string> screens = Terminal::ScreensShown();
  std::string shown;
  for (const std::string& n : screens) shown += n + " ";
  size_t next = 0;
  for (const char* screen : {"010", "020", "030", "040", "070", "080", "010"}) {
    auto it = std::find(screens.begin() + static_cast<long>(next), screens.end(), screen);
    ASSERT_NE(it, screens.end()) << screen << " after the screens before it: " << shown;
    next = static_cast<size_t>(it - screens.begin()) + 1;
  }
  const std::string receipt = atm_test::ReadWhole(atm_test::RuntimeDir() + "/printers/receipt.txt");
  EXPECT_NE(receipt.find("WITHDRAWAL IDR 150000"), std::string::npos) << receipt;
  EXPECT_NE(receipt.find("-------- CUT --------"), std::string::npos) << receipt;
  const std::string journal = t.Journal();
  size_t line = journal.find("ENTER INSERVICE MODE", journal.rfind("ATM POWER UP"));
  for (const char* text : {"TRANSACTION REPLY NEXT 900", "TRANSACTION SERIAL NUMBER:0001", "DISPENSE SUCCESS",
                           "CASH 150000 PAID", "PRESENT SUCCESS.", "MONEY TAKEN", "CARD TAKEN"}) {
    ASSERT_NE(line, std::string::npos) << journal;
    line = journal.find(text, line);
    EXPECT_NE(line, std::string::npos) << text << "\n" << journal;
  }
  // The two notes paid: their serial numbers in the transaction store, on the
  // receipt and in the note list the control application got.
  const std::string store = atm_test::ReadWhole(atm_test::RuntimeDir() + "/Ledgeo/transdetail.log");
  std::vector<std::string> serials;
  for (size_t p = store.find("NOTE|"); p != std::string::npos; p = store.find("NOTE|", p + 1)) {
    const size_t from = store.find('|', store.find('|', p + 5) + 1) + 1;
    serials.push_back(store.substr(from, store.find('|', from) - from));
  }
  ASSERT_EQ(serials.size(), 2u) << store;
  EXPECT_NE(store.find("TRANS|0|"), std::string::npos) << store;
  EXPECT_NE(receipt.find("OCR:\r\n" + serials[0] + " " + serials[1] + " "), std::string::npos) << receipt;
  const std::string requests = atm_test::ReadWhole(atm_test::RuntimeDir() + "/ControlApp/requests.log");
  EXPECT_NE(requests.find(" 3147 87264 "), std::string::npos) << requests;
  // The dispenser's steps in the cash information records, the paid notes with the dispense.
  const std::string steps = Terminal::CashInfoSteps();
  EXPECT_EQ(steps, "DISPENSE/SUCCESS/CDM_DISPENSE:2 PRESENT/SUCCESS/ NOTE_TAKEN// ") << requests;
  // The dispense step carries the dispenser's own results.
  EXPECT_EQ(Terminal::CashInfoResults("DISPENSE"), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  auto counters = t.SupplyCounters();
  EXPECT_EQ(counters["NotesLoaded"], "00500005000000000000");
  EXPECT_EQ(counters["NotesRemained"], "00499004990000000000");
  EXPECT_EQ(counters["TotalNotesDispensed"], "00001000010000000000");
  EXPECT_EQ(counters["tsn"], "0001");
  // Every note is somewhere: in the cassettes, taken, rejected or retracted.
  EXPECT_EQ(cash["taken"], 2);
  EXPECT_EQ(cash["loaded"], 2000);
  EXPECT_EQ(cash["cassettes"] + cash["stacker"] + cash["output"] + cash["taken"] + cash["reject"] + cash["retract"],
            cash["loaded"]);

  // Nothing the terminal's programs wrote holds the card's number or tracks,
  // its PIN, its PIN block or the PIN key (the host's own record aside).
  const std::string key = terminal::TestKey("W01");
  std::vector<unsigned char> keyBytes;
  for (size_t i = 0; i + 1 < key.size(); i += 2) keyBytes.push_back(static_cast<unsigned char>(std::stoi(key.substr(i, 2), nullptr, 16)));
  std::string lowerKey = key;
  for (char& c : lowerKey) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const std::map<std::string, std::string> secrets = {
      {"card number", card.Pan()},
      {"track 1", card.track1},
      {"track 2", card.track2},
      {"PIN", card.pin},
      {"PIN block", hostscript::BlockOfPin(card.pin, keyBytes, card.Pan())},
      {"PIN key", key},
      {"PIN key (lower case)", lowerKey},
  };
  ASSERT_FALSE(secrets.at("PIN block").empty());
  // The install tree lies in the runtime folder. The host's record is the bank's; the control application stand-in keeps
  // the records Varnel hands it as it got them.
  std::vector<std::string> found =
      terminal::FilesHolding({fs::path(atm_test::RuntimeDir())}, Terminal::BankSide(), secrets);
  std::erase_if(found, [](const std::string& f) { return f.find("/ControlApp/") != std::string::npos; });
  std::string list;
  for (const std::string& f : found) list += f + "\n";
  EXPECT_TRUE(found.empty()) << list;
}

}  // namespace
