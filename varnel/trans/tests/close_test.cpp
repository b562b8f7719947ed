// The close state and the card return of a reply over the simulated card
// reader; the transaction clean-up; the enhanced parameter options.
#include <xfs/idc.h>
#include <xfs/sim_services.h>

#include <platform/clock.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/OSound.h"
#include "ticking_clock.h"
#include "Hardware/CCardReader.h"
#include "OCardDev.h"
#include "generic/tests/sim_card_reader.h"
#include "trans/OTransaction.h"
#include "trans_fixture.h"

using namespace transtest;

// Declared here: the device globals' header names the device libraries' own
// result record, which the card reader library defines apart.
extern CCardReader* g_pCardReader;



namespace {

// A close ('J') state with its receipt, no-receipt and card-retained screens and next state 0.
tStateRecord CloseState() {
  tStateRecord s{};
  s.type = 'J';
  s.value[0] = 31;   // receipt screen
  s.value[1] = 0;    // next state
  s.value[2] = 32;   // no-receipt screen
  s.value[3] = 33;   // card-retained screen
  return s;
}

// Before each test, sets a scratch directory as the current directory, installs the simulated
// reader there and inserts a card carrying track 2. Host timers 2 and 9 are set to 0 and 30.
class CloseWithCard : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    const std::string dir = atm_test::MakeScratchDir("closecard");
    char old[1024] = {};
    GetCurrentDirectoryA(sizeof old, old);
    oldDir_ = old;
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    // The reader must be installed before a card can be taken in.
    ASSERT_TRUE(reader_.Install(dir));
    g_oConfiguration.m_aiHostTimer[2] = 0;
    g_oConfiguration.m_aiHostTimer[9] = 30;
    sim::Card card;
    card.track2 = "4761739001010010=25122011143878089";
    ASSERT_TRUE(reader_.Intake(card));
  }
  void TearDown() override {
    // The clock is stopped before the reader is removed, so the beep worker has ended first.
    StopClock();
    reader_.Remove();
    SetCurrentDirectoryA(oldDir_.c_str());
    TransTest::TearDown();
  }
  void StartClock() { clock_.Start(); }
  void StopClock() {
    if (!clock_.Running()) return;
    // The take-card beep worker sleeps on this clock: it keeps running until
    // the worker has seen its stop flag.
    g_bStopBeep = 1;
    // Waits up to about 2000 ms for the beep worker to report that it has stopped.
    for (int i = 0; i < 2000 && g_iBeepThreadRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock_.Stop();
  }
  // Session data of a cardholder transaction.
  void FillSession() {
    // The ids are kBufTrack2, kBufPAN, kBufPin, kBufAmount and kBufFirstPinBlock, with matching
    // PIN and PAN copies in the singletons.
    Buffers().vSetBufferStr(89, "4761739001010010=25122011143878089");
    Buffers().vSetBufferStr(8906, "4761739001010010");
    Buffers().vSetBufferStr(64, "PINBLOCK");
    Buffers().vSetBufferStr(65, "000000012000");
    Buffers().vSetBufferStr(8944, "PINBLOCK1");
    strcpy(OInService::GetInstance().m_szPinBlock, "PINBLOCK");
    strcpy(OInService::GetInstance().m_szPinBufferCopy, "PINBLOCK");
    strcpy(g_oTransaction.m_tCard.szPAN, "4761739001010010");
    strcpy(g_oGeneric.m_szCardNo, "4761739001010010");
  }
  void ExpectSessionCleared() {
    // Also checks kBufB and kBufC (66, 67); kBufOperation (8892) must read as eight spaces.
    for (int id : {89, 8906, 64, 65, 8944, 66, 67}) EXPECT_EQ(Buffer(id), "") << id;
    EXPECT_EQ(Buffer(8892), "        ");
    EXPECT_EQ(OInService::GetInstance().m_szPinBlock[0], '\0');
    EXPECT_EQ(OInService::GetInstance().m_szPinBufferCopy[0], '\0');
    // Pre-filled with "x", so a PAN copy that was never written cannot pass as cleared.
    char pan[64] = "x";
    g_oTransaction.iGetPAN(pan);
    EXPECT_STREQ(pan, "") << "no card number survives the clean-up";
    EXPECT_EQ(g_oGeneric.m_szCardNo[0], '\0');
  }
  simreader::Reader reader_;
  sim::CardSlot& slot_ = reader_.slot;
  std::string oldDir_;
  atm_test::TickingClock clock_;
};

}  // namespace

TEST_F(CloseWithCard, CardReturnedAndTakenThenTheSessionIsCleared) {
  FillSession();
  // Flag '0', so the card is returned rather than kept.
  OProcFunction::GetInstance().vSetCardRetainFlag('0');
  StartClock();
  // Raises host timer 9 from 30 to 600 before the customer thread starts.
  g_oConfiguration.m_aiHostTimer[9] = 600;
  std::thread customer([this] {
    // Polls for up to about 5 s for the card at the mouth, then takes it whether or not it
    // appeared.
    for (int i = 0; i < 5000 && !slot_.CardAtMouth(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    slot_.TakeCard();
  });
  // Each of the three close-state tests expects a result of 10.
  EXPECT_EQ(OInService::GetInstance().iRunCloseState(CloseState()), 10);
  customer.join();
  EXPECT_EQ(slot_.Status().place, sim::CardPlace::None);
  EXPECT_EQ(slot_.Status().binCount, 0) << "not captured";
  ExpectSessionCleared();
}

// No customer thread, so the card is never taken: it goes to the bin and the journal records the
// retention.
TEST_F(CloseWithCard, CardNotTakenIsCapturedAtTheTimeOut) {
  FillSession();
  OProcFunction::GetInstance().vSetCardRetainFlag('0');
  StartClock();
  EXPECT_EQ(OInService::GetInstance().iRunCloseState(CloseState()), 10);
  EXPECT_NE(Journal().find("CARD NOT TAKEN, RETAINED"), std::string::npos);
  EXPECT_EQ(slot_.Status().binCount, 1) << "captured";
  ExpectSessionCleared();
}

// DDC: the take-card time-out reports the reader's fitness "4081" first; the
// card is then captured with its journal line and the retained fitness.
TEST_F(CloseWithCard, DdcCardNotTakenIsReportedThenCaptured) {
  // Records the messages sent to the host link window; the first two characters of each code 8
  // message are compared below.
  RecordingWindow link(HOST_LINK_WINDOW);
  FillSession();
  // Protocol 1 for this run only; it is reset to 0 afterwards so later tests see the default.
  g_oConfiguration.m_iProtocol = 1;
  OProcFunction::GetInstance().vSetCardRetainFlag('0');
  StartClock();
  EXPECT_EQ(OInService::GetInstance().iRunCloseState(CloseState()), 10);
  g_oConfiguration.m_iProtocol = 0;
  EXPECT_EQ(slot_.Status().binCount, 1) << "captured";
  const std::string journal = Journal();
  EXPECT_NE(journal.find("CARD CAPTURED: TAKE CARD TIMEOUT."), std::string::npos) << journal;
  EXPECT_EQ(journal.find("CARD NOT TAKEN, RETAINED"), std::string::npos) << "the capture writes its own line";
  std::vector<std::string> faults;
  // The messages can arrive late, so this polls for up to about 3 s until two of them have come
  // in.
  for (int i = 0; i < 300 && faults.size() < 2; ++i) {
    faults.clear();
    for (const auto& got : RecordingWindow::Received())
      if (got.code == 8) faults.push_back(got.data.substr(0, 2));
    if (faults.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(faults, (std::vector<std::string>{">B", "51"})) << "not taken, then captured";
  ExpectSessionCleared();
}

// A reply to function "E" with card return 1 and next state 100. With nobody taking the card, the
// reply sets the retain flag to '1', leaves m_bSendReady at 0 and journals the retention.
TEST_F(CloseWithCard, ReplyCardReturnNotTakenEndsTheReply) {
  Table({{'E', "E", 1}});
  Function("E");
  reply_->iCardReturn = 1;
  reply_->iNextState = 100;
  StartClock();
  EXPECT_EQ(Run(), NEXT_MSG);
  OProcFunction& p = OProcFunction::GetInstance();
  EXPECT_EQ(p.cGetCardRetainFlag(), '1');
  EXPECT_EQ(p.m_bSendReady, 0);
  EXPECT_NE(Journal().find("CARD NOT TAKEN, RETAINED"), std::string::npos);
}

class Options : public TransTest {};

// m01=255 sets options 0 to 6, but option 7 is m02 bit 6 and stays clear. m01=128 sets only bit 7,
// which is option 0. m00=1 sets the out-of-range options 23 and -1, which read m00 bit 0. An empty
// file leaves every option clear.
TEST_F(Options, EnhancedParameterBits) {
  CParaDefinition& d = CParaDefinition::GetInstance();
  d.vSetFileName(g_oConfiguration.m_szZEPConfigPath);
  struct Case {
    const char* ini;
    std::vector<int> set, clear;
  } cases[] = {
      {"[HLXENPARAM]\nm01=255\n", {0, 1, 2, 3, 4, 5, 6}, {7, 17}},
      {"[HLXENPARAM]\nm01=128\n", {0}, {1, 6}},
      {"[HLXENPARAM]\nm03=1\n", {17}, {11, 12, 13, 14, 15, 16}},
      {"[HLXENPARAM]\nm02=8\n", {}, {7, 8, 9, 10}},
      {"[HLXENPARAM]\nm00=1\n", {23, -1}, {0}},
      {"", {}, {0, 23}},
  };
  for (const auto& c : cases) {
    Zep(c.ini);
    for (int o : c.set) EXPECT_EQ(d.bIsOptionSet(o), 1) << c.ini << o;
    for (int o : c.clear) EXPECT_EQ(d.bIsOptionSet(o), 0) << c.ini << o;
  }
}

// The recorded '7' is restored over '1', and an empty MCN key restores '0'.
TEST_F(Options, MessageCoordinationNumberAcrossRestarts) {
  Buffers().vSetMCON('7');
  EXPECT_EQ(g_oTransaction.vRecordCurrentMCN(), 1);
  Buffers().vSetMCON('1');
  g_oTransaction.vReadMCNFromFile();
  EXPECT_EQ(Buffers().cGetMCON(), '7');
  Zep("[ATM]\nMCN=\n");
  g_oTransaction.vReadMCNFromFile();
  EXPECT_EQ(Buffers().cGetMCON(), '0');
}

// The second Atm entry matches current bank 002; it has no branchnum, so the number set beforehand
// stays. An empty bankno makes the load return 1.
TEST_F(Options, BankIdentityFromTheUserData) {
  std::filesystem::create_directories(dir_ + "/data");
  snprintf(g_szRunFolder, sizeof g_szRunFolder, "%s", dir_.c_str());
  std::ofstream(dir_ + "/data/userdata")
      << "<UserData><CurrentBank><Bank bankno=\"002\"/></CurrentBank>"
      << "<AtmInfo><Atm bankno=\"001\" atmnum=\"A1\" banknum=\"B1\" branchnum=\"C1\"/>"
      << "<Atm bankno=\"002\" atmnum=\"A2\" banknum=\"B2\"/></AtmInfo></UserData>";
  // A separate instance, so the global transaction is left untouched.
  OTransaction t;
  strcpy(t.m_szBranchNo, "KEPT");
  EXPECT_EQ(t.vLoadBankInfo(), 0);
  EXPECT_STREQ(t.m_szAtmNo, "A2");
  EXPECT_STREQ(t.m_szBankNo, "B2");
  EXPECT_STREQ(t.m_szBranchNo, "KEPT") << "a missing attribute leaves the number";
  std::ofstream(dir_ + "/data/userdata") << "<UserData><CurrentBank><Bank bankno=\"\"/></CurrentBank></UserData>";
  EXPECT_EQ(t.vLoadBankInfo(), 1);
}
