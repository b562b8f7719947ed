// A cardholder's withdrawal through the whole simulated terminal: the bank's
// host configures the terminal at power-up and puts it in service; a test
// card, its PIN and a fast cash amount lead to a transaction request that
// the host checks and approves; notes, receipt and card come out and are
// taken; the terminal is idle again.
#include "host_script.h"
#include "terminal.h"

namespace {

using terminal::Terminal;
namespace fs = std::filesystem;

TEST(Terminal, FastCashWithdrawalFromCardToIdle) {
  Terminal t("withdrawal");
  const auto t0 = std::chrono::steady_clock::now();
  auto lap = [&](const char* what) {
    fprintf(stderr, "LAP %s %.1f\n", what, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  };
  ASSERT_NO_FATAL_FAILURE(t.PowerUpWithTheBanksConfiguration());
  // The downloads are the terminal's state table and FIT now.
  for (const auto& e : fs::directory_iterator(terminal::Bank() / "state")) {
    const fs::path got = t.root() / "VARNEL" / "HLXConfig" / "state" / e.path().filename();
    EXPECT_TRUE(fs::exists(got)) << got;
  }
  lap("in service");
  const terminal::Card card = terminal::TestCard("magnetic");
  size_t at = t.traceStart_;
  ASSERT_EQ(Terminal::Sim(card.InsertLine()), "OK");
  ASSERT_NE(at = t.WaitTrace("STATE 001 TYPE B", at), std::string::npos) << t.Trace();
  ASSERT_EQ(Terminal::Sim("keys " + card.pin), "OK");
  ASSERT_NE(at = t.WaitTrace("STATE 004 TYPE E", at), std::string::npos) << t.Trace();
  ASSERT_EQ(Terminal::Sim("keys A"), "OK");  // fast cash
  ASSERT_NE(at = t.WaitTrace("STATE 010 TYPE E", at), std::string::npos) << t.Trace();
  ASSERT_EQ(Terminal::Sim("keys A"), "OK");  // 150000
  nlohmann::json request;
  ASSERT_TRUE(t.WaitMessage([](const nlohmann::json& j) { return j.value("class", "") == "11"; }, &request))
      << atm_test::ReadWhole(t.Decoded().string());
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
  lap("idle");
  EXPECT_EQ(t.StopVarnel(), 0);
  lap("varnel stopped");
  t.Stop();
  lap("stopped");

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
      terminal::FilesHolding({fs::path(atm_test::RuntimeDir())}, t.Decoded().parent_path(), secrets);
  std::erase_if(found, [](const std::string& f) { return f.find("/ControlApp/") != std::string::npos; });
  std::string list;
  for (const std::string& f : found) list += f + "\n";
  EXPECT_TRUE(found.empty()) << list;
}

}  // namespace
