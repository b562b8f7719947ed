// The contactless card reader over the simulated contactless reader
// service: the idle-state read with the reader's own transaction, the
// card's track 2 and tags, the failed read, the status keys and the chip
// commands of a contactless transaction.
#include <xfs/sim_services.h>

#include <filesystem>
#include <fstream>

#include "Hardware/CCardReader.h"
#include "Hardware/CEmvclessCardReader.h"
#include "Hardware/CRFReader.h"
#include "sim/contactless.h"
#include "sim/emv_card.h"
#include "states/CStateManager.h"
#include "states/CZeroState.h"
#include "states/OInService.h"
#include "trans/tests/trans_fixture.h"

using namespace transtest;

// Global card reader that the chip-command test points at its own CCardReader and sets back to
// null before deleting it, so no later code reaches a deleted object.
extern CCardReader* g_pCardReader;

namespace {

// Track 2 equivalent (57), account number (5A), dedicated file name (84) and terminal country (9F1A).
const sim::Bytes kClessData = {0x57, 0x0D, 0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x00, 0x10, 0xD3, 0x01, 0x22, 0x01,
                               0x1F, 0x5A, 0x08, 0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x00, 0x10, 0x84, 0x07,
                               0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10, 0x9F, 0x1A, 0x02, 0x03, 0x60};

// Builds a contactless card with one transaction made of a single answer: outcome 3 and the given
// data as the data read, which the reader later exposes as tags and track 2.
sim::ClessCard ClessTestCard(const sim::Bytes& data) {
  sim::ClessAnswer answer;
  answer.txOutcome = 3;  // online request
  answer.dataRead = data;
  sim::ClessCard card;
  card.transactions = {{answer}};
  return card;
}

// Runs each test in a temporary run folder. SetUp writes the XFS, state and tag map files, loads
// the zero state, installs the simulated reader, then creates and opens the readers, and TearDown
// undoes this in reverse. The XFS file names CLIDC30 under RFIDC, the same name the simulated
// service is installed and unregistered under, so the two must change together.
class ClessReader : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    g_oConfiguration.vSetRunFolder(dir_.c_str());
    snprintf(g_oConfiguration.m_szXFSConfigPath, sizeof g_oConfiguration.m_szXFSConfigPath, "%s/ZEP_XFS_Config.ini",
             dir_.c_str());
    snprintf(g_oConfiguration.m_szDevicePath, sizeof g_oConfiguration.m_szDevicePath, "%s/Device.ini", dir_.c_str());
    std::ofstream(g_oConfiguration.m_szXFSConfigPath) << "[RFIDC]\r\nServiceName=CLIDC30\r\n";
    std::filesystem::create_directories(dir_ + "/hlxconfig/state");
    std::filesystem::create_directories(dir_ + "/hlxconfig/EMVContactless");
    // The zero state: its no-FIT next state (field 7) is where a contactless card goes with ReadInZero.
    std::ofstream(dir_ + "/hlxconfig/state/000.txt") << "A001002003004005006000120";
    // The state tables are reloaded after 000.txt is written and before the zero state data is
    // loaded, so the zero state sees the next state 120 that the first test expects.
    CStateManager::GetInstance().iReloadStateTables(1);
    OInService::GetInstance().m_iZeroStateNumber = 0;
    CZeroState::GetInstance().vLoadZeroStateData();
    // A request for 5F2A is answered from 9F1A, which is why Tag("5F2A") gives 0360 although the
    // card sends no 5F2A; the spaces around the value do not stop the mapping.
    std::ofstream(dir_ + "/hlxconfig/EMVContactless/EMVClessMapTag.txt") << "[EMVClessMapTag]\r\n5F2A= 9F1A \r\n";
    // ReadInZero=1 lets the idle state start a contactless read; the failed-read test clears it
    // with Common("") and must call vLoadConfig again for the reader to see the change.
    Common("[RFReader]\nReadInZero=1\n");
    // The field is reset and configured before it is installed, so the service opened below starts
    // from this configuration; the failed-read test resets it again to drop it.
    field_.Reset();
    field_.Configure({0x9F, 0x1A, 0x02, 0x03, 0x60}, {{{0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10}, {0x03}}}, 0);
    xfs::InstallSimulatedContactlessReader("CLIDC30", field_);
    // The contactless mode equals the 2 passed to pCreate below; TearDown sets it back to 0.
    g_oConfiguration.m_iContactless = 2;
    g_pEmvclessCardReader = CEmvclessCardReader::pCreate(2, (dir_ + "/").c_str());
    ASSERT_NE(g_pEmvclessCardReader, nullptr);
    CRFReader& rf = CRFReader::GetInstance();
    rf.vLoadConfig();
    ASSERT_EQ(0, rf.iOpenDev(nullptr));
    // Both are cleared because a completed read sets them (true and 16 in the first test);
    // TearDown clears them again for the next test.
    Buffers().vSetRFCardTrans(false);
    g_iIdleResultCode = 0;
  }
  void TearDown() override {
    // A read left pending by a test is cancelled, with up to 10 s to finish, before the device it
    // uses is closed and deleted and the service is unregistered.
    CRFReader::GetInstance().vCancelRead(10000);
    g_pEmvclessCardReader->CloseDevice(nullptr, 30000, 0);
    delete g_pEmvclessCardReader;
    g_pEmvclessCardReader = nullptr;
    xfs::UnregisterService("CLIDC30");
    g_oConfiguration.m_iContactless = 0;
    Buffers().vSetRFCardTrans(false);
    g_iIdleResultCode = 0;
    TransTest::TearDown();
  }
  // A card held to the reader during an idle-state read; false when the read did not complete.
  bool TapDuringIdleRead(const sim::ClessCard& card) {
    CRFReader& rf = CRFReader::GetInstance();
    // The read is started before the tap so the card arrives while the reader waits; a nonzero
    // start result means no read and no tap.
    if (rf.iStartReadInIdle() != 0) return false;
    field_.Tap(card);
    // Only a done event signalled within 20 s counts as a completed read; a timeout returns false.
    return WaitForSingleObject(rf.hReadDone(), 20000) == WAIT_OBJECT_0;
  }
  std::string Tag(const char* tag) {
    char value[1024] = "";
    int length = 0;
    // Any nonzero result from iGetTagValue becomes "-", so an absent tag such as 9F02 compares as
    // "-"; the length output is not used.
    return CRFReader::GetInstance().iGetTagValue(tag, value, &length) == 0 ? value : "-";
  }
  std::string Status(const char* key) {
    char value[64] = "";
    // A key missing from the RFREADER section of Device.ini reads as "-".
    GetPrivateProfileStringA("RFREADER", key, "-", value, sizeof value, g_oConfiguration.m_szDevicePath);
    return value;
  }

  // The simulated field shared by SetUp, the helpers and the tests: Tap, Remove and SetOffline
  // change what the installed service reports.
  sim::ContactlessField field_;
};

}  // namespace

TEST_F(ClessReader, AnIdleReadOfACardStartsTheContactlessTransaction) {
  CRFReader& rf = CRFReader::GetInstance();
  // bStartContactlessTransaction gives 1 once after a completed read: 0 before the tap, 1 after
  // it, 0 again at the end of the test.
  EXPECT_EQ(0, rf.bStartContactlessTransaction()) << "no read completed yet";
  ASSERT_TRUE(TapDuringIdleRead(ClessTestCard(kClessData)));
  EXPECT_EQ(1, rf.bStartContactlessTransaction());
  // 16 is the idle result for a good read; the failed read in the next test gives 18.
  EXPECT_EQ(g_iIdleResultCode, 16);
  EXPECT_TRUE(Buffers().bIsRFCardTrans());
  EXPECT_EQ(OInService::GetInstance().iGetCurrentState(), 120) << "ReadInZero: the no-FIT next state";
  EXPECT_EQ(field_.LastTransactionData(), (sim::Bytes{0x9C, 0x01, 0x00})) << "PerformTransDefaultData";
  // Track 2 comes from tag 57: 4761739001010010D30122011F has its D separator turned into '=' and
  // its trailing F pad dropped, giving 4761739001010010=30122011 in 89 and 92, while 8906 holds
  // only the digits before the separator.
  EXPECT_EQ(Buffer(89), "4761739001010010=30122011");
  EXPECT_EQ(Buffer(92), "4761739001010010=30122011");
  EXPECT_EQ(Buffer(8906), "4761739001010010");
  // The masked copy keeps the first four and last four digits and stars the eight between them.
  EXPECT_STREQ(g_szCardNumber, "4761********0010") << "the card number copy, masked by LogMask";
  // Tags: the read data, a tag mapped to another, the AID from 84.
  EXPECT_EQ(Tag("57"), "4761739001010010D30122011F");
  EXPECT_EQ(Tag("5F2A"), "0360") << "mapped to 9F1A";
  EXPECT_EQ(Tag("9F02"), "-");
  char aid[64] = "";
  EXPECT_EQ(0, rf.iGetAID(aid));
  EXPECT_STREQ(aid, "A0000000031010");
  const std::string journal = Journal();
  EXPECT_NE(journal.find("START UP RFCARD READER IN WELCOME STATE"), std::string::npos);
  EXPECT_NE(journal.find("TRANSACTION START WITH CONTACTLESS"), std::string::npos);
  EXPECT_NE(journal.find("RFCARD INSERTED. PAN: 4761********0010"), std::string::npos) << journal;
  // Searching the whole journal for the clear number checks every line, not just the PAN line
  // above.
  EXPECT_EQ(journal.find("4761739001010010"), std::string::npos) << "never the whole card number";
  EXPECT_EQ(0, rf.bStartContactlessTransaction()) << "the read is taken once";
}

TEST_F(ClessReader, ReadsThatFailOrCannotStart) {
  CRFReader& rf = CRFReader::GetInstance();
  // The reader's kernel without configuration answers the transaction with an error.
  field_.Reset();
  // With the field's configuration dropped, the card is tapped before the read starts, so it is
  // already present when the read begins.
  field_.Tap(ClessTestCard(kClessData));
  ASSERT_EQ(0, rf.iStartReadInIdle());
  ASSERT_EQ(WaitForSingleObject(rf.hReadDone(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  // A failed read still completes and is taken as a contactless start, but with result 18 and no
  // RF card transaction.
  EXPECT_EQ(1, rf.bStartContactlessTransaction());
  EXPECT_EQ(g_iIdleResultCode, 18) << "a failed read";
  EXPECT_FALSE(Buffers().bIsRFCardTrans());
  EXPECT_NE(TraceText().find("RFCardResult iRet="), std::string::npos);
  // An offline reader: no read starts, the journal says why.
  field_.SetOffline(true);
  // An offline reader makes iStartReadInIdle return 1 after logging its status query.
  EXPECT_EQ(1, rf.iStartReadInIdle());
  EXPECT_NE(Journal().find("RF READER | GET STATUS("), std::string::npos) << Journal();
  // Without ReadInZero and without a contactless next state the idle state reads no contactless card.
  field_.SetOffline(false);
  Common("");
  rf.vLoadConfig();
  // With ReadInZero cleared and the configuration reloaded, the start is refused and the read
  // state stays 0.
  EXPECT_EQ(1, rf.iStartReadInIdle());
  EXPECT_EQ(rf.iGetReadState(), 0);
}

TEST_F(ClessReader, StatusKeysFollowTheReader) {
  CRFReader& rf = CRFReader::GetInstance();
  // Online the keys read 0, 0 and 1; going offline raises ErrSeverity to 4. The field is put back
  // online before TearDown cancels and closes.
  rf.vWriteStatusToIni('y', nullptr, nullptr);
  EXPECT_EQ(Status("ErrSeverity"), "0");
  EXPECT_EQ(Status("transstatus"), "0");
  EXPECT_EQ(Status("supplystatus"), "1");
  field_.SetOffline(true);
  rf.vWriteStatusToIni('y', nullptr, nullptr);
  EXPECT_EQ(Status("ErrSeverity"), "4");
  field_.SetOffline(false);
}

TEST_F(ClessReader, ChipCommandsOfAContactlessTransactionGoToTheCardInTheField) {
  std::string error;
  sim::ClessCard card = ClessTestCard(kClessData);
  card.chip = sim::EmvCard::Load(ATM_SOURCE_DIR "/platform/sim/cards/emv_test_card.ini", &error);
  ASSERT_TRUE(card.chip) << error;
  ASSERT_TRUE(field_.Tap(card));
  auto* reader = new CCardReader();
  g_pCardReader = reader;
  // With the RF transaction flag set, chip commands go to the card in the field, so powering
  // succeeds with no contact chip.
  Buffers().vSetRFCardTrans(true);
  char atr[64] = {};
  unsigned atrLength = sizeof atr;
  EXPECT_EQ(0, reader->iICCPressAndAct(atr, atrLength, nullptr)) << "no contact chip to power";
  // An ISO 7816 SELECT by name: class 00, instruction A4, P1 04, P2 00, Lc 0E for the 14-character
  // name 1PAY.SYS.DDF01, then Le 00.
  const char selectPse[] = {0x00, static_cast<char>(0xA4), 0x04, 0x00, 0x0E, '1', 'P', 'A', 'Y', '.', 'S',
                            'Y', 'S', '.', 'D', 'D', 'F', '0', '1', 0x00};
  char answer[300];
  unsigned answerLength = sizeof answer;
  ASSERT_EQ(0, reader->iAutoICControl(selectPse, sizeof selectPse, answer, answerLength, nullptr));
  // The last two bytes of the answer are the status word, 90 00 for success.
  ASSERT_GE(answerLength, 2u);
  EXPECT_EQ(static_cast<unsigned char>(answer[answerLength - 2]), 0x90);
  EXPECT_EQ(answer[answerLength - 1], 0x00);
  field_.Remove();
  answerLength = sizeof answer;
  // After Remove the same command fails, because its answer came from the card in the field.
  EXPECT_NE(0, reader->iAutoICControl(selectPse, sizeof selectPse, answer, answerLength, nullptr))
      << "no card in the field";
  // The flag and the global are cleared before the reader is deleted so nothing reaches it
  // afterwards.
  Buffers().vSetRFCardTrans(false);
  g_pCardReader = nullptr;
  delete reader;
}
