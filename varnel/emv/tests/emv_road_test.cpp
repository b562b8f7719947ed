// A chip card transaction in Varnel over the simulated card reader and EMV
// card: chip power, application selection and records through the kernel,
// the 'I' state's request with the chip data, the host's answer with the
// ARPC that it computes from the card's key, the second GENERATE AC and the
// reply run only when the card approves.
#include <xfs/idc.h>
#include <xfs/sim_services.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "Hardware/CCardReader.h"
#include "OCardDev.h"
#include "emv/OEMVHandler.h"
#include "emv_kernel/emv_tlv.h"
#include "generic/IAppPipeClient.h"
#include "sim/card_slot.h"
#include "sim/emv_card.h"
#include "sim/emv_crypto.h"
#include "screen/OScreen.h"
#include "states/CStateManager.h"
#include "states/OKey.h"
#include "states/OMagneticCard.h"
#include "trans/tests/trans_fixture.h"

using namespace transtest;

// Global card reader: SetUp sets it to a new CCardReader over the simulated slot, and TearDown
// deletes it and sets it back to null.
extern CCardReader* g_pCardReader;

namespace {

// Card definition loaded afresh by InsertChipCard and EmvCard, so a change made for one case does
// not carry into the next.
const char* kCardFile = ATM_SOURCE_DIR "/platform/sim/cards/emv_test_card.ini";
// Start of the chip data field in the request record, read as 1024 hex characters; the CAM flags
// field read at 1373 with width 5 ends where it begins.
constexpr size_t kIccOffset = 1378;

// Holds g_HostMsgLock around vQueueHostMsg because the server thread queues the reply while the
// state machine runs on the test thread.
void Queue(int code) {
  EnterCriticalSection(&g_HostMsgLock);
  vQueueHostMsg(code);
  LeaveCriticalSection(&g_HostMsgLock);
}

// Polls up to 3000 times at 2 ms, about 6 s, for at least n messages to the recording window.
bool WaitReceived(size_t n) {
  for (int i = 0; i < 3000; ++i) {
    if (RecordingWindow::Received().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Cuts the fixed-width field at its first NUL; a field without one keeps its whole width.
std::string Field(const std::string& record, size_t offset, size_t width) {
  const std::string f = record.substr(offset, width);
  return f.substr(0, f.find('\0'));
}

// The tags of the request's chip data.
std::map<uint32_t, emvk::Bytes> Tags(const std::string& hex) {
  std::map<uint32_t, emvk::Bytes> out;
  emvk::Bytes data;
  std::vector<emvk::TlvItem> items;
  if (!emvk::FromHex(hex, &data) || !emvk::ParseTlv(data, &items)) return out;
  for (const auto& i : items) out[i.tag] = i.value;
  return out;
}

// The control application on its pipe: it answers the kernel's PIN request
// (3186) with the plaintext PIN block the cardholder keyed in.
class PinApplication : public IAppPipeClient {
 public:
  // Answers only code 3186 with a 16-character header and a 524-byte record, returning -1
  // otherwise. The request is counted before the empty-block check, so the no-answer case still
  // counts. The answer copies the header and puts the block at offset 0, the int32 4 at 128 and
  // the int32 0 at 132.
  int iSendAndReceive(const char*, const std::string& request, std::string& answer, DWORD) override {
    const int code = atoi(request.substr(0, 8).c_str());
    if (code != 3186 || request.size() != 16 + 524) return -1;
    ++requests;
    if (block.empty()) return -1;
    std::string record(524, '\0');
    memcpy(&record[0], block.data(), block.size());
    const int32_t length = 4, result = 0;
    memcpy(&record[128], &length, 4);
    memcpy(&record[132], &result, 4);
    answer = request.substr(0, 16) + record;
    return 0;
  }
  int iSend(const char*, const std::string&) override { return 0; }
  std::string block;
  int requests = 0;
};

// Fixture for a whole chip card transaction. SetUp writes the EMV and state files, installs the
// simulated motorised reader, opens the card reader, sets the amount and PIN block buffers, resets
// and initializes the EMV handler and fills one FIT entry. Initialize is called after the EMV
// files are written, and TwoApplicationCard calls it again after rewriting the application file.
class EmvRoad : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    g_oConfiguration.vSetRunFolder(dir_.c_str());
    std::filesystem::create_directories(dir_ + "/hlxconfig/state");
    std::filesystem::create_directories(dir_ + "/hlxconfig/emvcfg");
    // Data_TransReq lists the tags whose values go into the request's chip data, which Serve
    // parses.
    std::ofstream(dir_ + "/hlxconfig/emvcfg/AppId_N.ini")
        << "[00]\r\nAID_Primary=A0000000031010\r\nAppVerHi_Primary=008C\r\n"
        << "Data_TransReq=9F2682959F279F109F369F379F029F039F1A5F2A9A9C9F349F355A57\r\n"
        << "Data_Completion=9F269F278A95\r\n";
    std::ofstream(dir_ + "/hlxconfig/emvcfg/Term.ini") << "[01]\r\nData=77099F1A0208409F350114\r\n";
    std::ofstream(dir_ + "/hlxconfig/emvcfg/Currency.ini") << "[01]\r\nData=77095F2A0208405F360102\r\n";
    // The 'I' state with the PIN, the amount, track 2 and its extension state asking for chip data.
    std::ofstream(dir_ + "/hlxconfig/state/100.txt") << "I010020001000000001129101";
    std::ofstream(dir_ + "/hlxconfig/state/101.txt") << "Z000000000000000000001000";
    // Begin chip initialisation (chip check 1), complete it, its extension naming the 'I' state.
    std::ofstream(dir_ + "/hlxconfig/state/005.txt") << "+006020001000000000000000";
    std::ofstream(dir_ + "/hlxconfig/state/006.txt") << "/255021022007000000000000";
    std::ofstream(dir_ + "/hlxconfig/state/007.txt") << "Z100000000000000000000000";
    std::ofstream(dir_ + "/hlxconfig/state/008.txt") << ";006020000000000000000000";
    // The tables are reloaded after all state files exist.
    CStateManager::GetInstance().iReloadStateTables(1);
    std::ofstream(dir_ + "/ZEP_XFS_Config.ini")
        << "[IDC]\r\nServiceName=IDC30\r\nReadCardCount=4\r\n"
        << "[XFS_Version]\r\nCurrentXFSVersion=Version30\r\nVersion30=0x00030003\r\n";
    // The slot is configured and reset before it is installed under IDC30, the service name the
    // XFS file gives.
    slot_.Configure(sim::ReaderKind::Motorised, 50);
    slot_.Reset();
    xfs::InstallSimulatedCardReader("IDC30", slot_);
    g_pCardReader = new CCardReader();
    tDevReturn ret[DEV_RETURN_COUNT];
    ASSERT_EQ(0, static_cast<OCardDev*>(g_pCardReader->pGetDev())->iInit(ret));
    g_oConfiguration.m_iCardReaderType = 1;
    g_oConfiguration.m_aiHostTimer[3] = 5;
    Table({{'P', "f", 1}});
    // The amount in buffer 65 appears as 9F02 000000012000 in the request.
    Buffers().vSetBufferStr(65, "000000012000");
    Buffers().vSetBufferStr(64, "PINBLOCK0123456");
    Buffers().vSetRFCardTrans(false);
    OEMVHandler::GetInstance().vResetTransaction();
    OEMVHandler::GetInstance().vSetEmvCardFlag(0);
    OEMVHandler::GetInstance().vSetChipActiveFlag(0);
    ASSERT_EQ(1, OEMVHandler::GetInstance().Initialize());
    // The test card's FIT entry: institution 476173 from the first digit.
    tFitRecord& fit = g_oConfiguration.m_aFit[0];
    memset(&fit, 0, sizeof fit);
    strncpy(fit.szInstitutionId, "476173", sizeof fit.szInstitutionId - 1);
    strncpy(fit.sz3ByteField, "0000", sizeof fit.sz3ByteField - 1);
    fit.aiByteFields[2] = 0x46;
  }
  void TearDown() override {
    // The reader is deleted before its service is unregistered; the FIT table and EMV flags are
    // cleared for the next test.
    delete g_pCardReader;
    g_pCardReader = nullptr;
    xfs::UnregisterService("IDC30");
    g_oConfiguration.m_iCardReaderType = 0;
    memset(g_oConfiguration.m_aFit, 0, sizeof g_oConfiguration.m_aFit);
    OEMVHandler::GetInstance().vSetEmvCardFlag(0);
    OEMVHandler::GetInstance().vResetTransaction();
    TransTest::TearDown();
  }
  // The card in, its chip powered, the application read.
  void InsertChipCard(const std::function<void(sim::EmvApp&)>& change = nullptr) {
    std::string error;
    card_ = sim::EmvCard::Load(kCardFile, &error);
    ASSERT_TRUE(card_) << error;
    // A change is applied to a copy of the first application, and a new card is built from that
    // copy alone, so a changed card has one application.
    if (change) {
      sim::EmvApp app = card_->App(0);
      change(app);
      card_ = std::make_shared<sim::EmvCard>(card_->Atr(), card_->Track2(), true, std::vector<sim::EmvApp>{app});
    }
    sim::Card card;
    card.track2 = card_->Track2();
    card.hasChip = true;
    card.atr = card_->Atr();
    card.emv = card_;
    // The card is inserted, taken in with its magnetic read, its chip powered, then its
    // application and card information read; each step must succeed before the next runs.
    ASSERT_TRUE(slot_.InsertCard(card));
    tDevReturn ret[DEV_RETURN_COUNT];
    ASSERT_EQ(0, static_cast<OCardDev*>(g_pCardReader->pGetDev())->iIntakeExMag(ret, 2000));
    char atr[64] = {};
    unsigned length = sizeof atr;
    ASSERT_EQ(0, g_pCardReader->iICCPressAndAct(atr, length, ret));
    ASSERT_TRUE(OEMVHandler::GetInstance().bIsChipActive());
    ASSERT_EQ(0, g_oGeneric.GetICCCardInfoForEMV());
    ASSERT_EQ(0, OEMVProcFunc::oGetInstance()->iGetCardInfo(3000, 1));
  }
  // The host: checks the ARQC of the request with the card's key and answers.
  struct Host {
    // False makes Serve return without a reply, the no-answer case.
    bool answer = true;
    // Two-character authorisation response code; the tests approve with 00 and decline with 05.
    std::string arc = "00";
    // Puts a note count of 2 in the reply's first note field.
    bool notes = false;
    const char* slip = "WITHDRAWAL 120.00\n";
    std::string script;  // issuer scripts, hex
    // Set by Serve: whether the ARQC recomputed from the card's master key matches 9F26.
    bool arqcValid = false;
    std::string request;
  };
  // Waits for the request, recomputes the ARQC from the card's master key, the ATC, the request's
  // tags and 82, then builds the reply: function P, a slip, next state 150, the ARC, an IAD of
  // ARPC then ARC, and any script. The reply is copied into g_pTransReplyBuffer before
  // CNTR_TRANSREPLY is queued, so it is complete when the state machine reads it.
  void Serve(Host* host) {
    if (!host->answer) return;
    ASSERT_TRUE(WaitReceived(1));
    host->request = RecordingWindow::Received()[0].data;
    auto tags = Tags(Field(host->request, kIccOffset, 1024));
    const emvk::Bytes mk = card_->App(0).masterKey;
    // The ATC is 9F36's two bytes, high byte first; any other length gives 0.
    const uint16_t atc = static_cast<uint16_t>(tags[0x9F36].size() == 2 ? tags[0x9F36][0] << 8 | tags[0x9F36][1] : 0);
    host->arqcValid = sim::emv::Cryptogram(mk, atc, tags, tags[0x82]) == tags[0x9F26];
    const emvk::Bytes arc(host->arc.begin(), host->arc.end());
    const emvk::Bytes arpc = sim::emv::Arpc(sim::emv::SessionKey(mk, atc), tags[0x9F26], arc);
    Function("P");
    PrintEntry(0, '1', host->slip);
    reply_->iNextState = 100 + 50;
    // ARC "00" is the characters 0x30 0x30, so iARC is 0x3030 and the IAD ends in 3030.
    reply_->iARC = arc[0] << 8 | arc[1];
    snprintf(reply_->szIAD, sizeof reply_->szIAD, "%s%s", emvk::ToHex(arpc).c_str(), emvk::ToHex(arc).c_str());
    if (host->notes) reply_->aiNotes[0] = 2;
    snprintf(reply_->szScript, sizeof reply_->szScript, "%s", host->script.c_str());
    // Copies character 20 of the request into position 27 of the reply's szAUC.
    reply_->szAUC[27] = host->request[20];
    memcpy(g_pTransReplyBuffer, reply_.get(), sizeof(tTransReplyRecord));
    Queue(CNTR_TRANSREPLY);
  }
  // A card read at the idle state: its tracks and its chip mark.
  void InsertCardAtIdle(const sim::Card& card) {
    ASSERT_TRUE(slot_.InsertCard(card));
    tDevReturn ret[DEV_RETURN_COUNT];
    ASSERT_EQ(0, static_cast<OCardDev*>(g_pCardReader->pGetDev())->iIntakeExMag(ret, 2000));
    // The chip mark is cleared before the read, so only this card's track can set it.
    OMagneticCard::GetInstance().vSetChipCard(false);
    OMagneticCard::GetInstance().iReadCardMessage(0, 0, ret);
  }
  // Also sets card_, so Serve checks the ARQC against this card's key; a load failure is only an
  // EXPECT, and the card is still returned.
  sim::Card EmvCard() {
    std::string error;
    card_ = sim::EmvCard::Load(kCardFile, &error);
    EXPECT_TRUE(card_) << error;
    sim::Card card;
    card.track2 = card_->Track2();
    card.hasChip = true;
    card.atr = card_->Atr();
    card.emv = card_;
    return card;
  }
  // The test card with a second application (TEST CREDIT, A0000000032010,
  // priority 2), both in the application file; the selection menu on A and I.
  void TwoApplicationCard(sim::Card* card) {
    std::ofstream(dir_ + "/hlxconfig/emvcfg/AppId_N.ini")
        << "[00]\r\nAID_Primary=A0000000031010\r\nAppVerHi_Primary=008C\r\n"
        << "Data_TransReq=9F2682959F279F109F369F379F029F039F1A5F2A9A9C9F349F355A57\r\n"
        << "[01]\r\nAID_Primary=A0000000032010\r\nAppVerHi_Primary=008C\r\n"
        << "Data_TransReq=9F2682959F279F109F369F379F029F039F1A5F2A9A9C9F349F355A57\r\n";
    // Initialize runs again so the handler reads the rewritten file with both applications.
    ASSERT_EQ(1, OEMVHandler::GetInstance().Initialize());
    *card = EmvCard();
    sim::EmvApp debit = card_->App(0);
    // The credit application copies the debit one, master key included, and changes only its AID,
    // label and priority.
    sim::EmvApp credit = debit;
    credit.aid = {0xA0, 0x00, 0x00, 0x00, 0x03, 0x20, 0x10};
    credit.label = "TEST CREDIT";
    credit.priority = 2;
    card_ = std::make_shared<sim::EmvCard>(card_->Atr(), card_->Track2(), true, std::vector<sim::EmvApp>{debit, credit});
    card->emv = card_;
    const int32_t fdk[8] = {500, 0, 0, 0, 0, 0, 0, 500};
    const int32_t nav[5] = {};
    // Registers the applications menu with screen 320 and these function key values.
    OEMVHandler::GetInstance().SetAppsMenu(320, fdk, nav);
  }
  // Runs one state from the given number and returns the state the machine moved to.
  int RunStateAt(int state) {
    OInService::GetInstance().vSetNextState(state);
    OInService::GetInstance().iProcessState();
    return OInService::GetInstance().iGetCurrentState();
  }
  void EjectCard() {
    tDevReturn ret[DEV_RETURN_COUNT];
    static_cast<OCardDev*>(g_pCardReader->pGetDev())->iReturn(ret);
    slot_.TakeCard();
  }
  // The server thread starts before vProcStateType09 because that call waits for the host reply;
  // it is joined afterwards, so the Host fields are filled before the caller reads them.
  int RunRequestState(Host* host) {
    OInService::GetInstance().vSetNextState(100);
    std::thread server([&] { Serve(host); });
    const int mode = OInService::GetInstance().vProcStateType09();
    server.join();
    return mode;
  }
  std::string Kernel(const char* tag) {
    char v[1100] = "";
    int n = 0;
    // "-" when the kernel has no value for the tag.
    return OEMVHandler::GetInstance().iGetTagValue(tag, v, &n) == 0 ? v : "-";
  }

  sim::CardSlot slot_;
  // The card last loaded; Serve reads its first application's master key.
  std::shared_ptr<sim::EmvCard> card_;
};

}  // namespace

TEST_F(EmvRoad, ApprovedByHostAndCard) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  InsertChipCard();
  EXPECT_EQ(Buffer(89), "4761739001010010=30122010000000000") << "track 2 from the chip";
  EXPECT_EQ(Buffer(92), "4761739001010010=30122010000000000");
  Host host;
  host.script = "72129F1804112233448609841E00000400000000";  // an application block after the final AC
  // 10 is the mode the request state returns in every case here.
  EXPECT_EQ(RunRequestState(&host), 10);
  ASSERT_FALSE(host.request.empty());
  EXPECT_TRUE(host.arqcValid) << "the request's chip data let the issuer verify the ARQC";
  const auto tags = Tags(Field(host.request, kIccOffset, 1024));
  // 9F27 80 in the request marks the ARQC of the first GENERATE AC.
  EXPECT_EQ(emvk::ToHex(tags.at(0x9F27)), "80");
  EXPECT_EQ(emvk::ToHex(tags.at(0x9F02)), "000000012000");
  EXPECT_EQ(Field(host.request, 1373, 5), "0000") << "CAM flags";
  // Track 2 sits at offset 21, 40 characters wide.
  EXPECT_EQ(Field(host.request, 21, 40), "4761739001010010=30122010000000000");
  EXPECT_EQ(Kernel("9F27"), "40") << "the card approved at the second GENERATE AC";
  EXPECT_EQ(Count(Journal(), "WITHDRAWAL 120.00"), 1u) << "the reply ran";
  // The journal names the TC by the kernel's final 9F26.
  EXPECT_NE(Journal().find("EMV Completion with TC:<" + Kernel("9F26") + ">."), std::string::npos);
  EXPECT_EQ(Buffer(8935), "150") << "the reply's next state";
  // Completion data saved for the next request; APDU data never in the trace.
  char completion[2048] = "";
  GetPrivateProfileStringA("TRANSACTION", "LASTCOMPLETIONDATA", "", completion, sizeof completion,
                           g_oConfiguration.m_szZEPConfigPath);
  // The completion data holds 9F27 with length 01 and value 40.
  EXPECT_NE(std::string(completion).find("9F2701" "40"), std::string::npos) << completion;
  char scripts[256] = "";
  GetPrivateProfileStringA("TRANSACTION", "LASTSCRIPTRESULT", "", scripts, sizeof scripts,
                           g_oConfiguration.m_szZEPConfigPath);
  EXPECT_STREQ(scripts, "2000000011223344") << "the script's result for the next message";
  // The card received exactly one script command.
  ASSERT_EQ(card_->ScriptCommands().size(), 1u);
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("APDU: 80 AE"), std::string::npos);
  // Track 2 with its D separator must not appear in the APDU trace, although command headers such
  // as 80 AE do.
  EXPECT_EQ(trace.find("4761739001010010D"), std::string::npos) << "no card data in the APDU trace";
}

TEST_F(EmvRoad, ModeThreeRequestCarriesTheDdcDataField) {
  InsertChipCard();
  OEMVHandler& emv = OEMVHandler::GetInstance();
  emv.m_iEmvMode = 3;
  // AppendTransReqObj adds 9F06 and 9F1A to the field; the mode goes back to 0 right after the
  // call.
  Common("[IDC]\nAppendTransReqObj=9F069F1A\n");
  char field[4096] = "";
  EXPECT_EQ(0, emv.iGetTransReqObjTags(field, sizeof field));
  emv.m_iEmvMode = 0;
  const std::string us = "\x1f";
  // The count 029 is the 27 base tags plus 84 and the appended 9F06; 9F1A is already present and
  // is not added again.
  const std::string text = field;
  // The default base list's 27 tags, then those of the request list (no mode 3 application file: the
  // default list, of which only 84 is new) and of the appended list that it lacks.
  EXPECT_EQ(text.rfind("9077" "14" "A0000000031010" "029" + us + "8C" + us, 0), 0u) << text;
  EXPECT_NE(text.find(us + "5A" + us + "4761739001010010" + us), std::string::npos) << "the host gets the PAN: " << text;
  EXPECT_NE(text.find(us + "9F02" + us + "000000012000" + us), std::string::npos) << text;
  EXPECT_NE(text.find(us + "9F53" + us + "5A" + us), std::string::npos) << "unread 9F53: " << text;
  const std::string tail = "9F45" + us + us + "84" + us + "A0000000031010" + us + "9F06" + us + "A0000000031010" + us;
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "9F1A only once, 9F06 appended last";
  EXPECT_EQ(emv.m_iTagCount, 0) << "no tag names recorded for the DDC field";
}

TEST_F(EmvRoad, DeclinesNeverPayOut) {
  // Builds a Host from its fields; the script defaults to none.
  auto host = [](bool answer, const char* arc, bool notes, const char* slip, const char* script = "") {
    Host h;
    h.answer = answer;
    h.arc = arc;
    h.notes = notes;
    h.slip = slip;
    h.script = script;
    return h;
  };
  struct Case {
    const char* name;
    bool cardDeclines;
    Host host;
    bool replyRuns;
    const char* journal;
    const char* cid;
  } cases[] = {
      {"host declines: its reply runs", false, host(true, "05", false, "DECLINED SLIP\n"), true,
       "EMV Completion with AAC:<", "00"},
      {"card declines at the second AC: no payout", true, host(true, "00", true, "MUST NOT PAY\n"), false,
       "HOST EMV DATA INVALIDE: LENGTH=0", "00"},
      {"no host answer: declined, failure next state", false, host(false, "00", false, "NO SLIP\n"), false,
       "EMV NO HOST REPLY", "00"},
      {"approved, a script failed before the final AC: no payout", false,
       host(true, "00", true, "MUST NOT PAY EITHER\n", "71109F18045566778886078401000002AABB"), false,
       "ISSUER SCRIPT PROCESSING FAIL!!", "40"},
  };
  // Each case starts with a fresh recording window and online flag, and checks only the journal
  // written after it starts.
  for (auto& c : cases) {
    RecordingWindow hlx(HOST_LINK_WINDOW);
    OInService::GetInstance().m_iOnlineDone = 0;
    const std::string before = Journal();
    if (!c.host.answer) g_oConfiguration.m_aiHostTimer[3] = 1;
    if (c.cardDeclines)
      InsertChipCard([](sim::EmvApp& app) { app.declineSecondAc = true; });
    else
      InsertChipCard();
    EXPECT_EQ(RunRequestState(&c.host), 10) << c.name;
    EXPECT_EQ(OInService::GetInstance().m_iOnlineDone, 1) << c.name << ": online, answered or not";
    const std::string journal = Journal().substr(before.size());
    // 9F27 ends as 00, an AAC, for each decline, and as 40 when the card approved before a script
    // failed.
    EXPECT_EQ(Kernel("9F27"), c.cid) << c.name;
    EXPECT_EQ(journal.find(c.host.slip) != std::string::npos, c.replyRuns) << c.name;
    EXPECT_NE(journal.find(c.journal), std::string::npos) << c.name << journal;
    // The reply's next state 150 only when the reply ran, otherwise the request state's failure
    // next state 020.
    if (c.replyRuns) {
      EXPECT_EQ(Buffer(8935), "150") << c.name << ": the reply's next state";
    } else {
      EXPECT_EQ(Buffer(8889), "020") << c.name << ": the state's failure next state";
    }
    // The card is returned and the transaction, function commands and reply record cleared so the
    // next case does not inherit them.
    Buffers().vClearBuffer(8935);
    tDevReturn ret[DEV_RETURN_COUNT];
    static_cast<OCardDev*>(g_pCardReader->pGetDev())->iReturn(ret);
    slot_.TakeCard();
    OEMVHandler::GetInstance().vResetTransaction();
    OProcFunction::GetInstance().vFreeFuncCmdMsg();
    memset(reply_.get(), 0, sizeof(tTransReplyRecord));
  }
}

// SetUp's Initialize has copied the store to its backup; a damaged store is restored from that
// backup by the next Initialize.
TEST_F(EmvRoad, DataStoreBackupAndRestore) {
  const std::string store = dir_ + "/data/EmvXData.mdb", backup = dir_ + "/data/EmvXData_Pre.mdb";
  EXPECT_EQ(ReadFile(store), ReadFile(backup)) << "a good start backs the store up";
  std::ofstream(store, std::ios::trunc) << "damaged";
  EXPECT_EQ(1, OEMVHandler::GetInstance().Initialize());
  EXPECT_NE(TraceText().find("EmvXData.mdb recover succussful."), std::string::npos);
  EXPECT_EQ(ReadFile(store), ReadFile(backup));
}

TEST_F(EmvRoad, ChipPowerFaultsAndTheContactlessSwitch) {
  // A chip that gives no answer to reset.
  sim::Card card;
  card.track2 = "4761739001010010=3012";
  card.hasChip = true;
  // A two-byte ATR and an injected chip error make powering fail.
  card.atr = {0x3B, 0x00};
  ASSERT_TRUE(slot_.InsertCard(card));
  tDevReturn ret[DEV_RETURN_COUNT];
  ASSERT_EQ(0, static_cast<OCardDev*>(g_pCardReader->pGetDev())->iIntakeExMag(ret, 2000));
  slot_.InjectFault(sim::Fault::ChipError);
  char atr[64] = {};
  unsigned length = sizeof atr;
  EXPECT_NE(0, g_pCardReader->iICCPressAndAct(atr, length, ret));
  EXPECT_FALSE(OEMVHandler::GetInstance().bIsChipActive());
  // Without a contactless reader the contactless flag alone leaves the contact chip in charge (the
  // contactless reader's own road: cless_reader_test).
  Buffers().vSetRFCardTrans(true);
  length = sizeof atr;
  // The fault lasts for one power attempt; the second attempt powers the contact chip although the
  // RF flag is set.
  EXPECT_EQ(0, g_pCardReader->iICCPressAndAct(atr, length, ret)) << "the fault is gone";
  EXPECT_TRUE(OEMVHandler::GetInstance().bIsChipActive()) << "the contact chip was powered";
  Buffers().vSetRFCardTrans(false);
}

TEST_F(EmvRoad, ChipStatesPowerTheChipReadTheApplicationAndLeadToTheRequest) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  InsertCardAtIdle(EmvCard());
  ASSERT_TRUE(OMagneticCard::GetInstance().bIsChipCard(0)) << "service code 201 marks the chip";
  // State 5 powers the chip and moves to 6 at EMV stage 1; state 6 reads the application and moves
  // to its extension's next state 100.
  EXPECT_EQ(RunStateAt(5), 6) << "begin chip initialisation";
  EXPECT_TRUE(OEMVHandler::GetInstance().bIsChipActive());
  EXPECT_EQ(OEMVHandler::GetInstance().m_iEmvStage, 1);
  EXPECT_EQ(RunStateAt(6), 100) << "complete application initialisation: the extension's next state";
  EXPECT_EQ(OEMVHandler::GetInstance().iGetEmvCardFlag(), 1);
  EXPECT_EQ(Buffer(92), "4761739001010010=30122010000000000") << "track 2 equivalent from the chip";
  EXPECT_NE(Journal().find("CHIP APPLICATION TEST DEBIT"), std::string::npos);
  Host host;
  OInService::GetInstance().vSetNextState(100);
  std::thread server([&] { Serve(&host); });
  // Runs the request state through the state machine rather than calling vProcStateType09, with
  // the same server thread.
  OInService::GetInstance().iProcessState();
  server.join();
  EXPECT_TRUE(host.arqcValid);
  EXPECT_EQ(Kernel("9F27"), "40") << "the card approved at the second GENERATE AC";
  EXPECT_EQ(Count(Journal(), "WITHDRAWAL 120.00"), 1u);
  EjectCard();
}

TEST_F(EmvRoad, ChipStatesSendCardsWithoutAUsableChipTheMagneticWay) {
  // A magnetic card (service code 101) at a chip-check state.
  sim::Card magnetic;
  magnetic.track2 = "4761739001010010=30121011143878089";
  InsertCardAtIdle(magnetic);
  EXPECT_FALSE(OMagneticCard::GetInstance().bIsChipCard(0));
  // A card without the chip mark leaves state 5 for 20 and state 6 for 22.
  EXPECT_EQ(RunStateAt(5), 20);
  EXPECT_NE(TraceText().find("Current Transaction Is TXN_MAGNETIC"), std::string::npos);
  EXPECT_EQ(RunStateAt(6), 22) << "no chip application begun";
  EjectCard();

  // A chip that does not answer: the chip is released, the magnetic way.
  sim::Card chip = EmvCard();
  InsertCardAtIdle(chip);
  // The fault makes state 5 release the chip and clear the chip flag, again going to 20.
  slot_.InjectFault(sim::Fault::ChipError);
  EXPECT_EQ(RunStateAt(5), 20);
  EXPECT_FALSE(OEMVHandler::GetInstance().bIsChipActive());
  EXPECT_EQ(OEMVProcFunc::oGetInstance()->m_iChipFlag, 0);
  EXPECT_NE(Journal().find("CHIP POWER FAILED, MAGNETIC FALLBACK"), std::string::npos);
  // The second try powers it again and starts the application.
  EXPECT_EQ(RunStateAt(8), 6);
  EXPECT_TRUE(OEMVHandler::GetInstance().bIsChipActive());
  EXPECT_EQ(RunStateAt(6), 100);
  EjectCard();
}

TEST_F(EmvRoad, OfflinePinIsTakenByTheControlApplicationAndVerifiedByTheCard) {
  PinApplication app;
  g_oGeneric.vSetAppPipeClient(&app);
  struct Case {
    const char* name;
    std::string block;
    int requestsAtLeast;
    bool verified;
  } cases[] = {
      {"the right PIN", "241234FFFFFFFFFF", 1, true},
      {"a wrong PIN, asked again while the card allows", "249999FFFFFFFFFF", 3, false},
      {"no answer from the control application", "", 1, false},
  };
  for (const Case& c : cases) {
    app.block = c.block;
    app.requests = 0;
    // Offline plaintext PIN always, PIN 1234.
    InsertChipCard([](sim::EmvApp& a) {
      a.pin = "1234";
      a.objects[0x8E] = {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00};
    });
    OEMVConvertIntf* kernel = OEMVHandler::GetInstance().pGetConvertIntf();
    // Runs cardholder verification, which asks the control application for the PIN through code
    // 3186.
    kernel->iEmvXCardHolderVerification();
    const std::string tvr = Kernel("95");
    ASSERT_EQ(tvr.size(), 10u) << c.name;
    // TVR 95 is 5 bytes, 10 hex characters; characters 4 and 5 are its third byte, and its 0x80
    // bit clear means the PIN was verified.
    EXPECT_EQ((std::stoi(tvr.substr(4, 2), nullptr, 16) & 0x80) == 0, c.verified) << c.name << " TVR " << tvr;
    // A wrong PIN is asked for again while the card allows, so at least 3 requests.
    EXPECT_GE(app.requests, c.requestsAtLeast) << c.name;
    if (!c.block.empty()) {
      EXPECT_EQ(TraceText().find(c.block), std::string::npos) << "the PIN block is not traced";
    }
    EjectCard();
    OEMVHandler::GetInstance().vResetTransaction();
  }
  g_oGeneric.vSetAppPipeClient(nullptr);
}

// A card with two applications: the cardholder picks the second on the
// selection page, and the chip transaction goes on with it.
TEST_F(EmvRoad, TwoApplicationsAreChosenOnTheSelectionPage) {
  sim::Card card;
  ASSERT_NO_FATAL_FAILURE(TwoApplicationCard(&card));
  // The screen file for the selection page.
  OScreen::GetInstance().iWriteScreenFile(500, "&&S************&&E");
  InsertCardAtIdle(card);
  const size_t from = TraceText().size();
  // The key thread waits up to 20 s for the prompt in the trace written after the starting point,
  // then injects A whether or not the prompt appeared.
  std::thread keys([&] {
    for (int i = 0; i < 2000; ++i) {
      if (TraceText().find("wait for key to Input: %IA", from) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    OKey::vInjectKey('A');
  });
  EXPECT_EQ(RunStateAt(5), 6) << "begin chip initialisation with the cardholder's choice";
  keys.join();
  // Key A selects index 1, the second application, TEST CREDIT.
  EXPECT_EQ(OEMVHandler::GetInstance().m_iSelectedAPPID, 1);
  EXPECT_EQ(RunStateAt(6), 100);
  EXPECT_EQ(Kernel("84"), "A0000000032010") << "the credit application selected";
  EXPECT_NE(Journal().find("CHIP APPLICATION TEST CREDIT"), std::string::npos);
  EjectCard();
  // The menu flag set by TwoApplicationCard is cleared so later tests show no menu.
  OEMVHandler::GetInstance().m_bHaveAppsMenu = 0;
}

TEST_F(EmvRoad, TheKernelsLoggedCandidatesLetTheCommonAidChoose) {
  const size_t from = TraceText().size();
  sim::Card card;
  ASSERT_NO_FATAL_FAILURE(TwoApplicationCard(&card));
  // With the common AID list holding the credit AID and EMVCommAID on, selection needs no page.
  g_oConfiguration.m_vecCommAID = {"A0000000032010"};
  g_oConfiguration.EMVCommAID = 1;
  InsertCardAtIdle(card);
  EXPECT_EQ(RunStateAt(5), 6) << "no page shown, no key asked for";
  g_oConfiguration.m_vecCommAID.clear();
  OEMVHandler::GetInstance().m_bHaveAppsMenu = 0;
  // The kernel logged both candidates, and index 1 is the one whose AID is in the common list.
  EXPECT_EQ(OEMVHandler::GetInstance().m_iLogAppCount, 2);
  EXPECT_EQ(OEMVHandler::GetInstance().m_iSelectedAPPID, 1);
  EXPECT_STREQ(OEMVHandler::GetInstance().m_atLogApps[1].acLabel, "TEST CREDIT");
  EXPECT_EQ(TraceText().find("wait for key to Input", from), std::string::npos);
  EXPECT_EQ(RunStateAt(6), 100);
  EXPECT_EQ(Kernel("84"), "A0000000032010") << "the common AID's application selected";
  EjectCard();
}
