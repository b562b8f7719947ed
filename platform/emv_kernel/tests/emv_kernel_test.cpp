// The contact kernel driving the simulated EMV card through whole
// transactions: the host side computes the ARPC with the card's key.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "emv_kernel/emv_kernel.h"
#include "hex_bytes.h"
#include "sim/emv_card.h"
#include "sim/emv_crypto.h"

using emvk::Bytes;

namespace {

// ATM_SOURCE_DIR is a string macro joined to the literal at compile time.
const char* kCardFile = ATM_SOURCE_DIR "/platform/sim/cards/emv_test_card.ini";

// The terminal side of the test: the card, the host's answer, the PIN.
class Terminal : public OEmvIntf {
 public:
  // The card is shared with the fixture, so tests can read the card's state after the kernel has
  // used it.
  explicit Terminal(std::shared_ptr<sim::EmvCard> card) : card_(std::move(card)) {}
  // Each command goes to the simulated card. Only its first two bytes are logged, as hex. If the
  // answer is longer than the caller's capacity in *len, 1 is returned and nothing is copied.
  int iIFDIccExchangeAPDU(int n, const unsigned char* cmd, unsigned* len, unsigned char* ans) override {
    const Bytes answer = card_->Answer(Bytes(cmd, cmd + n));
    commands.push_back(emvk::ToHex(Bytes(cmd, cmd + (n < 2 ? n : 2))));
    if (answer.size() > *len) return 1;
    memcpy(ans, answer.data(), answer.size());
    *len = static_cast<unsigned>(answer.size());
    return 0;
  }
  // Counts each call. Without a host answer it returns a non-zero code, which the decline test
  // expects back from iEmvXOnlineAuthorisation. Otherwise it fills the whole response structure:
  // the 2-byte ARC, optionally a 10-byte IAD, and the queued script.
  int iOnlineAuthorisation(int, int, unsigned char* response, int) override {
    ++onlineCalls;
    if (!hostAnswers) return 1443;
    tEmvHostResponse r{};
    r.iARCLength = 2;
    memcpy(r.acARC, arc.data(), 2);
    if (sendArpc) {
      // The issuer checks the ARQC and answers with the ARPC.
      char atcText[8] = "", arqcText[32] = "";
      int n = 0;
      kernel->iGetTagValue("9F36", atcText, &n);
      kernel->iGetTagValue("9F26", arqcText, &n);
      // The ATC comes back as hex text, so "0011" becomes 0x11.
      const uint16_t atc = static_cast<uint16_t>(strtoul(atcText, nullptr, 16));
      const Bytes mk = card_->App(0).masterKey;
      std::map<uint32_t, Bytes> values;
      // Reads the listed tags from the kernel into a map keyed by numeric tag, so the card's
      // cryptogram can be recomputed. The value of tag 0x82 is also passed on its own.
      for (const char* tag : {"9F02", "9F03", "9F1A", "95", "5F2A", "9A", "9C", "9F37", "82"}) {
        char v[64] = "";
        kernel->iGetTagValue(tag, v, &n);
        values[emvk::TagFromText(tag)] = H(v);
      }
      // Compares the recomputed cryptogram with the kernel's 9F26. The result is kept for the
      // approval test to check.
      arqcValid = sim::emv::Cryptogram(mk, atc, values, values[0x82]) == H(arqcText);
      Bytes arpc = sim::emv::Arpc(sim::emv::SessionKey(mk, atc), H(arqcText), arc);
      // Flipping one bit makes the card reject the ARPC. The "wrong ARPC" case then expects an AAC
      // and TVR byte 5 of "40".
      if (corruptArpc) arpc[0] ^= 1;
      // The IAD holds the 8-byte ARPC followed by the 2-byte ARC.
      r.iIADLength = 10;
      memcpy(r.acIAD, arpc.data(), 8);
      memcpy(r.acIAD + 8, arc.data(), 2);
    }
    r.iScriptLength = static_cast<int32_t>(script.size());
    if (!script.empty()) memcpy(r.acScript, script.data(), script.size());
    memcpy(response, &r, sizeof r);
    return 0;
  }
  // Hands out the queued PIN blocks in order and returns 1 once the queue is empty, which the PIN
  // test treats as "not entered". snprintf with 17 writes at most 16 characters and the
  // terminator. *length is set to 4 whatever the block is.
  int iGetPin(char* block, int* length, int) override {
    ++pinCalls;
    if (pins.empty()) return 1;
    snprintf(block, 17, "%s", pins.front().c_str());
    pins.erase(pins.begin());
    *length = 4;
    return 0;
  }
  int iGetAmount(double* amount) override {
    *amount = 12000;
    return 0;
  }
  // Records the names in the order offered. A negative choice returns 1, which the kernel reports
  // as EMVK_ERR_CANCELLED.
  int iSelectApplication(char** names, unsigned count, int* chosen, int) override {
    offered.assign(names, names + count);
    *chosen = choice;
    return choice < 0 ? 1 : 0;
  }
  int DisplayMessage(int, int) override { return 0; }

  std::shared_ptr<sim::EmvCard> card_;
  // Set by the fixture before any callback, so iOnlineAuthorisation can read tags back from the
  // kernel.
  EmvKernel* kernel = nullptr;
  std::vector<std::string> commands;
  std::vector<std::string> offered;
  std::vector<std::string> pins;
  Bytes arc = {'0', '0'};
  Bytes script;
  bool hostAnswers = true, sendArpc = true, corruptArpc = false, arqcValid = false;
  int onlineCalls = 0, pinCalls = 0, choice = 0;
};

// Returns "-" when the kernel fails, so a missing tag shows up as a plain mismatch in the
// assertion.
std::string Tag(EmvKernel& k, const char* tag) {
  char v[1100] = "";
  int n = 0;
  return k.iGetTagValue(tag, v, &n) == 0 ? v : "-";
}

class Kernel : public ::testing::Test {
 protected:
  // The card is loaded once. Init is called again by tests that need a fresh kernel, or that have
  // swapped card_.
  void SetUp() override {
    std::string error;
    card_ = sim::EmvCard::Load(kCardFile, &error);
    ASSERT_TRUE(card_) << error;
    Init();
  }
  // Powers the card on again and builds a new terminal and kernel. The shared application table is
  // cleared with an empty path so nothing carries over from an earlier run. Then the two AIDs and
  // the terminal and currency configuration are loaded.
  void Init() {
    card_->PowerOn();
    terminal_ = std::make_unique<Terminal>(card_);
    kernel_ = std::make_unique<EmvKernel>();
    terminal_->kernel = kernel_.get();
    kernel_->vSetCallback(terminal_.get());
    emvk::AppTable::Instance().SetPath("");
    emvk::AppTable::Instance().Records().clear();
    ASSERT_EQ(1, kernel_->LoadCfg_AppIds("A0000000031010=A0000000041010="));
    ASSERT_EQ(1, kernel_->LoadCfg_Term("77099F1A0208409F350114"));
    ASSERT_EQ(1, kernel_->LoadCfg_Curr("77095F2A0208405F360102"));
  }
  // Selection to terminal action analysis; the first AC type.
  int FirstHalf() {
    int autoSelect = 0, ac = -1;
    EXPECT_EQ(0, kernel_->iEmvXBuildAppCandidates());
    EXPECT_EQ(0, kernel_->iEmvXApplicationSelected(&autoSelect));
    EXPECT_EQ(0, kernel_->iEmvXApplicationInitialised());
    EXPECT_EQ(0, kernel_->iEmvXApplicationLoaded());
    EXPECT_EQ(0, kernel_->iEmvXDataAuthentification());
    EXPECT_EQ(0, kernel_->iEmvXProcessingRestrictions());
    EXPECT_EQ(0, kernel_->iEmvXCardHolderVerification());
    EXPECT_EQ(0, kernel_->iEmvXTerminalRiskManagement());
    EXPECT_EQ(0, kernel_->iEmvXTerminalActionAnalysis(&ac));
    return ac;
  }
  int SecondHalf(int ac) {
    // The return code is not checked here. The decline test checks it on its own.
    kernel_->iEmvXOnlineAuthorisation(&ac);
    EXPECT_EQ(0, kernel_->iEmvXCompleted(&ac, 0));
    return ac;
  }
  std::shared_ptr<sim::EmvCard> card_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<EmvKernel> kernel_;
};

}  // namespace

TEST_F(Kernel, OnlineApprovalWithIssuerAuthentication) {
  EXPECT_EQ(FirstHalf(), AC_ARQC);
  char aid[40] = "", name[70] = "";
  EXPECT_EQ(0, kernel_->iGetSelectedApp(aid, name));
  EXPECT_STREQ(aid, "A0000000031010");
  EXPECT_STREQ(name, "TEST DEBIT");
  EXPECT_EQ(Tag(*kernel_, "57"), "4761739001010010D30122010000000000");
  EXPECT_EQ(Tag(*kernel_, "9F34"), "420100") << "online PIN at an unattended cash terminal";
  // Offline data authentication not performed; online PIN entered; floor limit exceeded.
  EXPECT_EQ(Tag(*kernel_, "95"), "8000048000");
  EXPECT_EQ(Tag(*kernel_, "9F36"), "0011");
  EXPECT_EQ(Tag(*kernel_, "9F27"), "80");
  EXPECT_EQ(SecondHalf(AC_ARQC), AC_TC);
  EXPECT_TRUE(terminal_->arqcValid) << "the issuer verifies the ARQC";
  EXPECT_EQ(Tag(*kernel_, "9F27"), "40");
  EXPECT_EQ(Tag(*kernel_, "8A"), "3030");
  // The first two hex characters are the first byte of tag 9B.
  EXPECT_EQ(Tag(*kernel_, "9B").substr(0, 2), "78") << "CVM, card risk, issuer auth, TRM performed";
  unsigned char ac[8];
  // Writes 8 bytes, which must match the cryptogram in 9F26.
  kernel_->vGetCompletionData(ac);
  EXPECT_EQ(emvk::ToHex(ac, 8), Tag(*kernel_, "9F26"));
  EXPECT_EQ(card_->App(0).lastOnlineAtc, 0x11) << "the card recorded the online transaction";
}

TEST_F(Kernel, DeclinesOfHostCardAndIssuerAuthentication) {
  struct Case {
    const char* name;
    Bytes arc;
    bool answers, corrupt;
    int expected;
    const char* tvr5;
    const char* arcTag;
  } cases[] = {
      {"host declines", {'0', '5'}, true, false, AC_AAC, "00", "3035"},
      {"wrong ARPC: the card declines", {'0', '0'}, true, true, AC_AAC, "40", "3030"},
      {"no host answer: default action codes decline", {'0', '0'}, false, false, AC_AAC, "00", "5A33"},
  };
  // Each case calls Init for a new kernel and terminal, while the same card_ object stays in use.
  for (const auto& c : cases) {
    Init();
    terminal_->arc = c.arc;
    terminal_->hostAnswers = c.answers;
    terminal_->corruptArpc = c.corrupt;
    ASSERT_EQ(FirstHalf(), AC_ARQC) << c.name;
    int ac = AC_ARQC;
    const int rc = kernel_->iEmvXOnlineAuthorisation(&ac);
    // A non-zero return is expected exactly when the host gives no answer.
    EXPECT_EQ(rc != 0, !c.answers) << c.name;
    EXPECT_EQ(0, kernel_->iEmvXCompleted(&ac, 0)) << c.name;
    EXPECT_EQ(ac, c.expected) << c.name;
    // Characters 8–9 are the fifth byte of the 5-byte TVR.
    EXPECT_EQ(Tag(*kernel_, "95").substr(8, 2), c.tvr5) << c.name;
    EXPECT_EQ(Tag(*kernel_, "8A"), c.arcTag) << c.name;
  }
  // The card's own decline at the second GENERATE AC.
  sim::EmvApp app = card_->App(0);
  app.declineSecondAc = true;
  card_ = std::make_shared<sim::EmvCard>(card_->Atr(), card_->Track2(), true, std::vector<sim::EmvApp>{app});
  Init();
  ASSERT_EQ(FirstHalf(), AC_ARQC);
  EXPECT_EQ(SecondHalf(AC_ARQC), AC_AAC);
}

TEST_F(Kernel, IssuerScriptsRunAndReportTheirResults) {
  // Script 72 (after the final AC): application block; script 71 with a command the card refuses.
  terminal_->script = H("72129F1804112233448609841E00000400000000" "71109F18045566778886078401000002AABB");
  ASSERT_EQ(FirstHalf(), AC_ARQC);
  EXPECT_EQ(SecondHalf(AC_ARQC), AC_TC);
  char results[2048] = "";
  kernel_->iGetScriptResult(results);
  EXPECT_STREQ(results,
               "1100000055667788"   // 71: first command failed
               "2000000011223344");  // 72: done
  EXPECT_EQ(Tag(*kernel_, "95").substr(8, 2), "20") << "script failed before the final AC";
  const auto ran = card_->ScriptCommands();
  // Two commands reached the card, and the second one starts with 841E.
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1], "841E");
}

TEST_F(Kernel, SelectionAmongApplicationsAndTheListMethod) {
  sim::EmvApp first = card_->App(0), second = card_->App(0);
  second.aid = H("A0000000041010");
  // The literal is split because "\x01APP" would take the A into the hex escape.
  second.label = "SECOND\x01" "APP";
  second.priority = 2;
  first.priority = 3;
  // Runs with and without a PSE. Both must give the same list and the same choice.
  for (bool pse : {true, false}) {
    card_ = std::make_shared<sim::EmvCard>(card_->Atr(), card_->Track2(), pse, std::vector<sim::EmvApp>{first, second});
    Init();
    // Index 1 of the offered list is the first app, because priority 2 puts the second app in
    // front of it.
    terminal_->choice = 1;
    int autoSelect = 0;
    ASSERT_EQ(0, kernel_->iEmvXBuildAppCandidates()) << pse;
    ASSERT_EQ(0, kernel_->iEmvXApplicationSelected(&autoSelect));
    ASSERT_EQ(terminal_->offered.size(), 2u);
    EXPECT_EQ(terminal_->offered[0], "SECONDAPP") << "priority order; labels cut to printable characters";
    char aid[40] = "";
    kernel_->iGetSelectedApp(aid, nullptr);
    EXPECT_STREQ(aid, "A0000000031010");
  }
  // A cancelled selection; the automatic selection of the first.
  Init();
  terminal_->choice = -1;
  int autoSelect = 0;
  ASSERT_EQ(0, kernel_->iEmvXBuildAppCandidates());
  EXPECT_EQ(EMVK_ERR_CANCELLED, kernel_->iEmvXApplicationSelected(&autoSelect));
  // With automatic selection set, selection succeeds even though the callback would still cancel.
  autoSelect = 1;
  EXPECT_EQ(0, kernel_->iEmvXApplicationSelected(&autoSelect));
  // No matching application.
  Init();
  // The test relies on this call replacing the AIDs loaded by Init. Otherwise the card's own AID
  // would still match.
  ASSERT_EQ(1, kernel_->LoadCfg_AppIds("A0000000651010="));
  EXPECT_EQ(EMVK_ERR_NO_APP, kernel_->iEmvXBuildAppCandidates());
}

TEST_F(Kernel, OfflinePlaintextPinTriesAndTheBound) {
  sim::EmvApp app = card_->App(0);
  app.pin = "1234";
  app.objects[0x8E] = H("00000000000000004101");  // offline plaintext PIN, else fail
  // The card is built once before the loop, so its PIN try counter carries across cases. That is
  // why the last case gets no PIN prompt at all.
  card_ = std::make_shared<sim::EmvCard>(card_->Atr(), card_->Track2(), true, std::vector<sim::EmvApp>{app});
  struct Case {
    const char* name;
    std::vector<std::string> pins;
    const char* cvmResult;
    const char* tvr3;
    int calls;
  } cases[] = {
      {"right at the second try", {"241239FFFFFFFFFF", "241234FFFFFFFFFF"}, "410102", "00", 2},
      {"not entered", {}, "410101", "90", 1},
      {"wrong three times: the tries run out", {"241111FFFFFFFFFF", "241111FFFFFFFFFF", "241111FFFFFFFFFF",
                                                   "241234FFFFFFFFFF"}, "410101", "A0", 3},
      {"the tries are spent", {"241234FFFFFFFFFF"}, "410101", "A0", 0},
  };
  for (const auto& c : cases) {
    Init();
    terminal_->pins = c.pins;
    int autoSelect = 0;
    ASSERT_EQ(0, kernel_->iEmvXBuildAppCandidates());
    ASSERT_EQ(0, kernel_->iEmvXApplicationSelected(&autoSelect));
    ASSERT_EQ(0, kernel_->iEmvXApplicationInitialised());
    ASSERT_EQ(0, kernel_->iEmvXApplicationLoaded());
    ASSERT_EQ(0, kernel_->iEmvXCardHolderVerification());
    EXPECT_EQ(Tag(*kernel_, "9F34"), c.cvmResult) << c.name;
    // Characters 4–5 are the third TVR byte.
    EXPECT_EQ(Tag(*kernel_, "95").substr(4, 2), c.tvr3) << c.name;
    EXPECT_EQ(terminal_->pinCalls, c.calls) << c.name;
  }
}

TEST_F(Kernel, RestrictionsRiskManagementAndOrder) {
  int ac = 0;
  // Called before any step of the transaction has run.
  EXPECT_EQ(EMVK_ERR_SEQUENCE, kernel_->iEmvXTerminalActionAnalysis(&ac)) << "nothing read yet";
  // An expired card not valid at ATMs, another version, the consecutive offline limit passed.
  sim::EmvApp app = card_->App(0);
  app.expiry = "200101";
  app.objects[0x9F07] = H("FD00");
  app.objects[0x9F08] = H("0002");
  app.objects[0x9F14] = H("01");
  app.objects[0x9F23] = H("05");
  app.lastOnlineAtc = 0;
  card_ = std::make_shared<sim::EmvCard>(card_->Atr(), card_->Track2(), true, std::vector<sim::EmvApp>{app});
  Init();
  ASSERT_EQ(1, kernel_->LoadCfg_Term("77079F1B0400010000"));  // floor limit 655.36
  // The returned AC type is not checked. The EXPECTs inside still require every step to return 0.
  FirstHalf();
  // b2: versions differ, expired, service not allowed, new card; b4: both offline limits.
  EXPECT_EQ(Tag(*kernel_, "95").substr(2, 2), "D8");
  EXPECT_EQ(Tag(*kernel_, "95").substr(6, 2), "60");
  EXPECT_EQ(Tag(*kernel_, "9F27"), "00") << "the terminal declines: service not allowed";
}

TEST(KernelStore, DataStoreSaveLoadAndDamage) {
  const std::string dir = testing::TempDir() + "/emvstore";
  std::filesystem::create_directories(dir + "/data");
  EmvKernel kernel;
  kernel.vSetHomeFolder(dir);
  void* object = nullptr;
  // Object type 2 is used here as a KernelData store.
  ASSERT_EQ(0, EmvKernelCreateObject(2, &object));
  auto* data = static_cast<emvk::KernelData*>(object);
  std::vector<tEmvAppRecord> records(2);
  memset(records.data(), 0, records.size() * sizeof(tEmvAppRecord));
  records[1].usVersion = 0x8C;
  ASSERT_EQ(2, emvk::KernelData::Write(data, records.data(), 2));
  ASSERT_EQ(1, emvk::KernelData::Save(data));
  emvk::AppTable::Instance().Records().clear();
  // The application table is cleared first, so the records can only come back through the saved
  // file.
  EXPECT_EQ(0, kernel.iOpenDataStore());
  ASSERT_EQ(2, emvk::KernelData::Read(data, records.data(), 255));
  EXPECT_EQ(records[1].usVersion, 0x8C);
  // A damaged store is reported.
  {
    FILE* f = fopen((dir + "/data/EmvXData.mdb").c_str(), "r+b");
    ASSERT_TRUE(f);
    // Overwriting one byte at offset 20 must make the next open report an error.
    fseek(f, 20, SEEK_SET);
    fputc('x', f);
    fclose(f);
  }
  EXPECT_NE(0, kernel.iOpenDataStore());
  // Starts non-null to show that a failed create sets the output to nullptr.
  void* cless = reinterpret_cast<void*>(1);
  EXPECT_NE(0, EmvKernelCreateObject(5, &cless));
  EXPECT_EQ(cless, nullptr);
  emvk::KernelData::Release(data);
  // Resets the shared table's path so later tests do not use this temporary folder.
  emvk::AppTable::Instance().SetPath("");
}
