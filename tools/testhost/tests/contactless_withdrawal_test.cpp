// A contactless card's withdrawal through the whole simulated terminal: the
// idle state starts the reader's own contactless transaction, the card held
// to the reader gives its track 2 equivalent data, the zero state's
// extension leads to the PIN, the request carries that track 2, the host
// approves and the notes come out.
#include <filesystem>
#include <fstream>

#include "host_script.h"
#include "terminal.h"

namespace {

using terminal::Terminal;
namespace fs = std::filesystem;

// The bank's configuration with a contactless reader (device list item 33:
// the reader's own transaction) on the simulated contactless service, its
// configuration files, and a zero state whose extension names the PIN state
// for contactless cards.
void ContactlessTerminal(Terminal& t) {
  const fs::path varnel = t.root() / "VARNEL";
  const fs::path zep = varnel / "data" / "zep.xml";
  std::string xml = install_tree::ReadAll(zep);
  const size_t at = xml.find("rfreader=\"0\"");
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, 12, "rfreader=\"2\"");
  std::ofstream(zep, std::ios::binary) << xml;
  Terminal::AddKey(varnel / "ZEP_XFS_Config.ini", "RFIDC", "ServiceName=CLIDC30");
  const fs::path cless = varnel / "HLXConfig" / "EMVContactless";
  fs::create_directories(cless);
  std::ofstream(cless / "EMVClessCommon.txt")
      << "[EmvclessConfigure]\r\nIsLoad=1\r\n[TerminalData]\r\nCountry=HEX|9F1A|0360\r\n";
  std::ofstream(cless / "EMVClessApplication.txt")
      << "[Application]\r\nNumOfEntry=1\r\n[Application_0001]\r\nAppId=A0000000031010\r\nKernelID=03\r\n";
  const fs::path hlx = varnel / "HLXConfig";
  fs::copy(terminal::Bank() / "state", hlx / "state", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(terminal::Bank() / "fit", hlx / "fit", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ofstream(hlx / "state" / "000.txt", std::ios::binary) << "A010005011002000000050900";
  std::ofstream(hlx / "state" / "050.txt", std::ios::binary) << "Z001000000000000001000000";
}

TEST(Terminal, ContactlessWithdrawalStartsAtTheIdleStateAndPaysOut) {
  Terminal t("clesswithdrawal");
  ASSERT_NO_FATAL_FAILURE(ContactlessTerminal(t));
  t.Start();
  ASSERT_NE(t.WaitJournal("ENTER OUTOFSERVICE MODE"), std::string::npos) << t.Journal();
  ASSERT_NO_FATAL_FAILURE(t.GoInService());
  ASSERT_NE(t.WaitJournal("START UP RFCARD READER IN WELCOME STATE"), std::string::npos) << t.Trace();
  const terminal::Card card = terminal::TestCard("chip");
  ASSERT_EQ(Terminal::Sim("cless tap emv=" + (terminal::Bank() / card.emv).string()), "OK");
  size_t at = t.traceStart_;
  ASSERT_NE(at = t.WaitTrace("CONTACTLESS CARD ACCEPTED: NEXT STATE 001", at), std::string::npos) << t.Trace();
  EXPECT_EQ(Terminal::Sim("cless take"), "OK") << "the card leaves the field once read";
  nlohmann::json request;
  ASSERT_TRUE(t.FastCashRequest(card.pin, &at, &request));
  EXPECT_EQ(request["card"], "chip");
  EXPECT_EQ(request["pin"], "ok");
  EXPECT_EQ(request["track2"], card.track2) << "the card's track 2 equivalent data";
  EXPECT_EQ(request["chip"], "") << "the reader's own kernel: no chip data of the terminal's kernel";
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  EXPECT_EQ(t.StopVarnel(), 0);
  t.Stop();

  const std::string journal = t.Journal();
  size_t line = journal.find("ENTER INSERVICE MODE");
  for (const char* text : {"START UP RFCARD READER IN WELCOME STATE", "TRANSACTION START WITH CONTACTLESS",
                           "RFCARD INSERTED. PAN: 5622********3214", "DISPENSE SUCCESS", "CASH 150000 PAID",
                           "MONEY TAKEN"}) {
    ASSERT_NE(line, std::string::npos) << journal;
    line = journal.find(text, line);
    EXPECT_NE(line, std::string::npos) << text << "\n" << journal;
  }
}

}  // namespace
