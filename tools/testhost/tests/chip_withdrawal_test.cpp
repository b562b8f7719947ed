// A chip card's withdrawal through the whole simulated terminal: the chip
// states power the chip and read its application, the PIN goes online, the
// request carries the ARQC that the host checks with the card's key and
// answers with an ARPC and an issuer script, the card approves at the second
// GENERATE AC, the notes come out and the ready carries the script's result.
#include <filesystem>
#include <fstream>

#include "host_script.h"
#include "terminal.h"

namespace {

using terminal::Terminal;
namespace fs = std::filesystem;

// The withdrawal; with parallel set, the bank's chip start state hands its
// work to the background and the later states join it.
void ChipWithdrawal(const char* name, bool parallel) {
  Terminal t(name);
  fs::path download = terminal::Bank() / "download.txt";
  if (parallel) {
    const fs::path bank = t.root() / "parallelbank";
    fs::copy(terminal::Bank(), bank, fs::copy_options::recursive);
    std::ofstream(bank / "state" / "005.txt", std::ios::binary) << "+006001001001000000000000";
    download = bank / "download.txt";
    t.Common("CUSTOMIZE", "ParallelProcessEMV=1");
  }
  ASSERT_NO_FATAL_FAILURE(t.PowerUpWithTheBanksConfiguration(download));
  const terminal::Card card = terminal::TestCard("chip");
  ASSERT_FALSE(card.emv.empty());
  size_t at = t.traceStart_;
  ASSERT_EQ(Terminal::Sim(card.InsertLine()), "OK");
  ASSERT_NE(at = t.WaitTrace("STATE 005 TYPE +", at), std::string::npos) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("STATE 006 TYPE /", at), std::string::npos) << t.Trace();
  nlohmann::json request;
  ASSERT_TRUE(t.FastCashRequest(card.pin, &at, &request));
  EXPECT_EQ(request["card"], "chip");
  EXPECT_EQ(request["pin"], "ok");
  EXPECT_EQ(request["chip"], "arqc ok") << "the request's chip data let the issuer verify the ARQC";
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  // The ready after the reply carries the completion data and the result of the host's issuer script.
  nlohmann::json ready;
  ASSERT_TRUE(t.WaitMessage(
      [](const nlohmann::json& j) {
        return j.value("class", "") == "22" && j.value("bytes", "").find("<GS>CAM") != std::string::npos;
      },
      &ready))
      << atm_test::ReadWhole(t.Decoded().string());
  const std::string readyBytes = ready.value("bytes", "");
  EXPECT_NE(readyBytes.find("9F2701" "40"), std::string::npos) << "the card's TC: " << readyBytes;
  EXPECT_NE(readyBytes.find("<GS>2000000011223344"), std::string::npos) << "the script ran: " << readyBytes;
  EXPECT_EQ(t.StopVarnel(), 0);
  t.Stop();

  const std::string journal = t.Journal();
  size_t line = journal.find("ENTER INSERVICE MODE", journal.rfind("ATM POWER UP"));
  for (const char* text : {"CHIP APPLICATION BANK DEBIT", "EMV Completion with TC:<", "DISPENSE SUCCESS",
                           "CASH 150000 PAID", "MONEY TAKEN", "CARD TAKEN"}) {
    ASSERT_NE(line, std::string::npos) << journal;
    line = journal.find(text, line);
    EXPECT_NE(line, std::string::npos) << text << "\n" << journal;
  }
  const std::string trace = t.Trace().substr(t.traceStart_);
  EXPECT_EQ(trace.find("Parallel Process EMV Thread Begin Runing.") != std::string::npos, parallel);
  if (parallel) {
    EXPECT_NE(trace.find("WaitBeginIccInitComplete ! m_iBeginIccInitThreadFlag=3, m_iNextStateForBeginIccInit=6, "
                         "m_iICCInitiStartedNextState=6"),
              std::string::npos)
        << "the background chip start kept its started state";
  }
}

TEST(Terminal, ChipWithdrawalGoesOnlineAndTheCardApproves) { ChipWithdrawal("chipwithdrawal", false); }

TEST(Terminal, ChipWithdrawalWithTheChipStartedInTheBackground) { ChipWithdrawal("chipparallel", true); }

}  // namespace
