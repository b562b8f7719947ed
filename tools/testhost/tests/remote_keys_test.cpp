// Remote key loading with RSA through the whole simulated terminal: the
// factory certifies the PIN pad with the maker's test issuer key; the test
// host checks the PIN pad's public key, sends its own public key and a
// master key under the PIN pad's key (by both forms of key load), then the
// PIN key under that master key; the cardholder's PIN block under it is the
// one the host checks.
#include <sys/stat.h>

#include "host_script.h"
#include "terminal.h"

namespace {

using terminal::Terminal;
namespace fs = std::filesystem;

std::string RklTestKeyFile(const char* name) {
  return (install_tree::SourceRoot() / "tools" / "testhost" / "fixtures" / "rkl" / name).string();
}

TEST(TerminalRemoteKeys, AMasterKeyLoadedByRsaCarriesThePinKeyThatTheHostChecks) {
  Terminal t("remote_keys");
  t.Zep("EJ_LOG", "_LOG_%KEY%_DATA_=1");  // key loading steps in the journal
  const fs::path hlx = t.root() / "VARNEL" / "HLXConfig";
  fs::create_directories(hlx);
  fs::copy(terminal::Bank() / "state", hlx / "state", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(terminal::Bank() / "fit", hlx / "fit", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  t.Start();
  ASSERT_NE(t.WaitJournal("ENTER OUTOFSERVICE MODE"), std::string::npos) << t.Journal();

  // Uncertified, the PIN pad has no signed public key to give.
  t.Host("rkl " + RklTestKeyFile("issuer_test_key.pem") + " " + RklTestKeyFile("hsm_test_key.pem") + " " +
         terminal::TestKey("MK1"));
  ASSERT_TRUE(t.WaitNote("rkl failed")) << atm_test::ReadWhole(t.Decoded().string());
  ASSERT_EQ(Terminal::Sim("pinrsa certify " + RklTestKeyFile("issuer_test_key.pem")), "OK");
  const std::vector<unsigned char> master = terminal::HexBytes(terminal::TestKey("MK1"));
  // By the extended key loads in base 94, then by the key exchange in Base64.
  for (const char* form : {" base94", ""}) {
    const size_t seen = t.Messages().size();
    t.Host("rkl " + RklTestKeyFile("issuer_test_key.pem") + " " + RklTestKeyFile("hsm_test_key.pem") + " " +
           terminal::TestKey("MK1") + form);
    nlohmann::json note;
    ASSERT_TRUE(t.WaitMessage([](const nlohmann::json& j) { return j.value("note", "").rfind("rkl ", 0) == 0; },
                              &note, 60000, seen))
        << atm_test::ReadWhole(t.Decoded().string());
    EXPECT_EQ(note["note"], "rkl done kvv=" + hostscript::CheckValue(master))
        << form << "\n" << atm_test::ReadWhole(t.Decoded().string()) << t.Trace();
  }

  // The PIN key under the new master key (key change '2', decimal bytes).
  const std::vector<unsigned char> pinKey = terminal::HexBytes(terminal::TestKey("W01"));
  std::string digits;
  for (unsigned char b : hostscript::Encipher(master, pinKey)) {
    char d[4];
    snprintf(d, sizeof d, "%03u", b);
    digits += d;
  }
  ASSERT_EQ(digits.size(), 48u);
  const size_t before = t.Messages().size();
  t.Host("send 3<FS>000<FS><FS>32<FS>" + digits);
  ASSERT_TRUE(t.WaitMessage([](const nlohmann::json& j) { return j.value("status", "") == "9"; }, nullptr, 30000, before))
      << atm_test::ReadWhole(t.Decoded().string()) << t.Trace();

  // In service: the withdrawal's PIN block deciphers under the host's PIN key.
  t.Host("send 1<FS>000<FS><FS>1");
  size_t at = t.WaitTrace("INSERVICE: ZERO STATE 000.", 0);
  ASSERT_NE(at, std::string::npos) << t.Trace();
  const terminal::Card card = terminal::TestCard("magnetic");
  ASSERT_EQ(Terminal::Sim(card.InsertLine()), "OK");
  nlohmann::json request;
  ASSERT_TRUE(t.FastCashRequest(card.pin, &at, &request));
  EXPECT_EQ(request["pin"], "ok") << "the PIN block under the PIN key that came under the RSA-loaded master key";
  EXPECT_EQ(request["action"], "approve");
  ASSERT_TRUE(Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_TRUE(Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  EXPECT_EQ(t.StopVarnel(), 0);
  t.Stop();

  const std::string kvv = hostscript::CheckValue(master);
  EXPECT_NE(t.Journal().find("A KEY LOADED THROUGH RSA KEY, KVV:[" + kvv + "]"), std::string::npos) << t.Journal();
  const std::string trace = t.Trace();
  for (const char* line : {"'G' - Send EPP public key: return '2'", "'B' - Load HSM public key and signature: SUCCESS",
                           "'C' - Load initial master key (A - key) with RSA key: return '3'",
                           "'P' - EPP public key and signature: SUCCESS",
                           "'P' - Load new Host Security Module (HSM) public key and signature: SUCCESS",
                           "'M' - Load new Initial Master key (A-key) and signature, new key KVV"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;

  // The PIN pad's private key lives only in its owner-only store; no key
  // value, PIN or PIN block anywhere else the terminal's programs wrote.
  const fs::path store = fs::path(atm_test::RuntimeDir()) / "sim" / "pinpad";
  struct stat st {};
  ASSERT_EQ(stat((store / "epp_key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::istringstream pem(atm_test::ReadWhole((store / "epp_key.pem").string()));
  std::string line, privateLine;
  for (int i = 0; i < 4 && std::getline(pem, line);) privateLine = line, ++i;
  ASSERT_EQ(privateLine.size(), 64u);
  const std::map<std::string, std::string> secrets = {
      {"master key", terminal::TestKey("MK1")},
      {"master key (bytes)", std::string(master.begin(), master.end())},
      {"PIN key", terminal::TestKey("W01")},
      {"PIN", card.pin},
      {"PIN block", hostscript::BlockOfPin(card.pin, pinKey, card.Pan())},
      {"PIN pad private key", privateLine},
  };
  std::vector<std::string> found = terminal::FilesHolding({fs::path(atm_test::RuntimeDir())}, Terminal::BankSide(), secrets);
  std::erase_if(found, [&](const std::string& f) {
    return f.find("/ControlApp/") != std::string::npos || f.rfind((store / "epp_key.pem").string() + ":", 0) == 0;
  });
  std::string list;
  for (const std::string& f : found) list += f + "\n";
  EXPECT_TRUE(found.empty()) << list;
}

}  // namespace
