// The transaction request record from the buffers and the 'I' state's send
// flags, its send to the host link window and the wait for the reply.
#include <platform/clock.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "aux/OPicPoints.h"
#include "cheque/CChequeImp.h"
#include "states/OKey.h"
#include "states/SupervisorTables.h"
#include "trans/OTransaction.h"
#include "trans_fixture.h"

using namespace transtest;

namespace {

// Builds an 'I' state record whose values fill value[0], value[1], … in the order given, with
// fieldCount fixed at 8, so callers pass at most eight values. In these tests value[0] and
// value[1] are the screen and the time-out next state. Values 2 to 7 are the send flags: value[3]
// bit 1 sends track 3 and bit 2 sends track 1, and value[7] bit 1 sends buffer B and bit 2 sends
// buffer C. For example, {…, 0, 2, …, 2} asks for track 1 and buffer C only.
tStateRecord RequestState(std::initializer_list<int> values) {
  tStateRecord s{};
  s.type = 'I';
  int i = 0;
  for (int v : values) s.value[i++] = v;
  s.fieldCount = 8;
  return s;
}

// Takes width bytes at offset and cuts them at the first NUL, so a zero-padded record field reads
// as its text. A field with no NUL is returned whole, which lets the tests catch text that fills
// its field.
std::string Field(const std::string& record, size_t offset, size_t width) {
  const std::string f = record.substr(offset, width);
  return f.substr(0, f.find('\0'));
}

// Fills the buffers that the request copies into the record. Buffer 8910 goes to offset 0, 89 to
// 21 (track 2), 90 to 61 (track 3), 8892 to 168 (op code), 65 to 178 (amount), 64 to 191 (PIN), 66
// to 224 (B), 67 to 480 (C) and 88 to 736 (track 1). MCON '3' makes the record's co-ordination
// number '4'.
class Request : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    Buffers().vSetBufferStr(8910, "001");
    Buffers().vSetBufferStr(89, "4761739001010010=25122011143878089");
    Buffers().vSetBufferStr(90, "TRACK3DATA");
    Buffers().vSetBufferStr(88, "B4761739001010010^CARDHOLDER/A^2512");
    Buffers().vSetBufferStr(8892, "AB  C   ");
    Buffers().vSetBufferStr(65, "000000012000");
    Buffers().vSetBufferStr(64, "PINBUFFER");
    Buffers().vSetBufferStr(66, "BUFFER-B");
    Buffers().vSetBufferStr(67, "BUFFER-C");
    Buffers().vSetMCON('3');
    OInService& s = OInService::GetInstance();
    // The service is a singleton that lives across tests, so pending PIN blocks and U/V fields
    // from an earlier test would otherwise reach this test's records.
    s.m_szPinBlock[0] = s.m_szPinBlock2[0] = s.m_szBufferU[0] = s.m_szBufferV[0] = '\0';
  }
  // The record is built on the heap and returned as raw bytes of sizeof(tTransRequestRecord), so
  // Field can slice it at the protocol offsets. A nonzero build result is reported, but the bytes
  // are still returned.
  std::string Build(const tStateRecord& state) {
    auto r = std::make_unique<tTransRequestRecord>();
    EXPECT_EQ(OInService::GetInstance().iCreateTransactionRequestMsg(r.get(), state), 0);
    return std::string(reinterpret_cast<const char*>(r.get()), sizeof(tTransRequestRecord));
  }
};

// Queues a code from the host link program.
void Queue(int code) {
  // The host message queue is shared with the thread that waits for the reply, so every push
  // happens under g_HostMsgLock.
  EnterCriticalSection(&g_HostMsgLock);
  vQueueHostMsg(code);
  LeaveCriticalSection(&g_HostMsgLock);
}

// Waits until the host link window has received n messages.
bool WaitReceived(size_t n) {
  // Polls up to 2000 times at 2 ms each, about 4 s in all, before it reports that the window never
  // got n messages.
  for (int i = 0; i < 2000; ++i) {
    if (RecordingWindow::Received().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace

TEST_F(Request, FieldsByTheStatesSendFlags) {
  struct Field_ {
    size_t offset, width;
    const char* value;
  };
  struct Case {
    const char* name;
    tStateRecord state;
    std::vector<Field_> fields;
  } cases[] = {
      {"everything",
       RequestState({10, 20, 1, 3, 1, 1, 1, 3}),
       {{0, 10, "001"},
        {20, 1, "4"},
        {21, 40, "4761739001010010=25122011143878089"},
        {61, 107, "TRACK3DATA"},
        {168, 10, "AB  C   "},
        {178, 13, "000000012000"},
        {191, 33, "PINBUFFER"},
        {224, 256, "BUFFER-B"},
        {480, 256, "BUFFER-C"},
        {736, 79, "B4761739001010010^CARDHOLDER/A^2512"},
        {3552, 1, "0"}}},
      {"nothing asked",
       RequestState({10, 20, 0, 0, 0, 0, 0, 0}),
       {{21, 40, ""}, {61, 107, ""}, {168, 10, ""}, {178, 13, ""}, {191, 33, ""}, {224, 256, ""}, {480, 256, ""},
        {736, 79, ""}}},
      {"track 1 and buffer C only",
       RequestState({10, 20, 0, 2, 0, 0, 0, 2}),
       {{61, 107, ""}, {736, 79, "B4761739001010010^CARDHOLDER/A^2512"}, {224, 256, ""}, {480, 256, "BUFFER-C"}}},
      {"track 3, op code and amount",
       RequestState({10, 20, 0, 1, 1, 1, 0, 0}),
       {{61, 107, "TRACK3DATA"}, {168, 10, "AB  C   "}, {178, 13, "000000012000"}, {191, 33, ""}}},
  };
  // MCON is set again before each case, so every record is built from the same co-ordination
  // value.
  for (const auto& c : cases) {
    Buffers().vSetMCON('3');
    const std::string r = Build(c.state);
    for (const auto& f : c.fields) EXPECT_EQ(Field(r, f.offset, f.width), f.value) << c.name << " @" << f.offset;
    // The time variant number and the last serial number are present whatever the send flags are:
    // 8 characters in a 9-byte field, and 4 in a 5-byte field.
    EXPECT_EQ(Field(r, 10, 9).size(), 8u) << "time variant number";
    EXPECT_EQ(Field(r, 815, 5).size(), 4u) << "last serial number";
  }
}

// When both PIN blocks are pending, the second one is sent and copied to m_szPinBufferCopy, and it
// is used up after one request. The U field lands at 861, while the V text set here does not
// appear at 1117.
TEST_F(Request, PinBlockPreferenceBoundsAndTheBufferFields) {
  OInService& s = OInService::GetInstance();
  strcpy(s.m_szPinBlock, "FIRSTBLOCK");
  strcpy(s.m_szPinBlock2, "SECONDBLOCK");
  strcpy(s.m_szBufferU, "UFIELD");
  strcpy(s.m_szBufferV, "not a V field");
  const tStateRecord state = RequestState({10, 20, 0, 0, 0, 0, 1, 0});
  std::string r = Build(state);
  EXPECT_EQ(Field(r, 191, 33), "SECONDBLOCK");
  EXPECT_EQ(Field(r, 861, 256), "UFIELD");
  EXPECT_EQ(Field(r, 1117, 256), "");
  EXPECT_STREQ(s.m_szPinBufferCopy, "SECONDBLOCK");
  r = Build(state);
  EXPECT_EQ(Field(r, 191, 33), "FIRSTBLOCK") << "the second block is taken once";

  // A buffer longer than its field is cut inside the field.
  Buffers().vSetBufferStr(89, std::string(100, '9').c_str());
  r = Build(RequestState({10, 20, 1, 0, 0, 0, 0, 0}));
  // 100 digits go into a 40-byte field: 39 are kept and the 40th byte (offset 60) is the
  // terminator. r[61] being NUL shows that nothing spills into the track 3 field.
  EXPECT_EQ(Field(r, 21, 40), std::string(39, '9'));
  EXPECT_EQ(r[61], '\0');
}

// The cheque field at 5602 stays empty while no cheque is deposited. It reads "a0" once the
// deposited list is non-empty and no code line comes back, and it is empty again under protocol 1.
// Building with the op-code flag also hands the op code to OPicPoints.
TEST_F(Request, HeldChequeMarksTheChequeFieldAndTheOpCodeReachesTheCamera) {
  CChequeImp& cheques = CChequeImp::GetInstance();
  const tStateRecord state = RequestState({10, 20, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(Field(Build(state), 5602, 259), "") << "no cheque held";
  EXPECT_STREQ(OPicPoints::GetInstance().pszOperationCode(), "AB  C   ");
  cheques.m_oBunchCheque.m_vecDepositedCheques.push_back({});
  EXPECT_EQ(Field(Build(state), 5602, 259), "a0") << "held, no code line from the module";
  EXPECT_NE(TraceText().find("CChequeImp::iGetCPMData NOT AVAILABLE"), std::string::npos);
  g_oConfiguration.m_iProtocol = 1;
  EXPECT_EQ(Field(Build(state), 5602, 259), "") << "DDC";
  // Protocol and deposited cheques are globals, so they are put back for the tests that follow.
  g_oConfiguration.m_iProtocol = 0;
  cheques.m_oBunchCheque.m_vecDepositedCheques.clear();
}

// A full round trip. iSendRequestAndWaitReply blocks until a matching reply arrives or 10000
// passes, so the host side runs on its own thread. That thread answers only after the request
// reaches the window.
TEST_F(Request, SentAsTheTransactionRequestAndTheReplyRuns) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  Table({{'P', "f", 1}});
  Function("P");
  PrintEntry(0, '1', "WITHDRAWAL 120.00\n");
  reply_->iNextState = 100;
  std::thread host([&] {
    ASSERT_TRUE(WaitReceived(1));
    const auto got = RecordingWindow::Received();
    // A reply is accepted only when szAUC[27] holds the request's co-ordination number (byte 20),
    // so it is copied from the request actually sent.
    reply_->szAUC[27] = got[0].data[20];  // the request's co-ordination number
    memcpy(g_pTransReplyBuffer, reply_.get(), sizeof(tTransReplyRecord));
    Queue(CNTR_TRANSREPLY);
  });
  const tStateRecord state = RequestState({10, 20, 1, 0, 1, 1, 0, 0});
  EXPECT_EQ(OInService::GetInstance().iSendRequestAndWaitReply(state, 10000), CNTR_TRANSREPLY);
  host.join();
  const auto got = RecordingWindow::Received();
  ASSERT_GE(got.size(), 1u);
  // The request goes to the host link window as message code 9, carrying the whole 14935-byte
  // record.
  EXPECT_EQ(got[0].code, 9u);
  ASSERT_EQ(got[0].data.size(), 14935u);
  EXPECT_EQ(Field(got[0].data, 21, 40), "4761739001010010=25122011143878089");
  EXPECT_EQ(Field(got[0].data, 178, 13), "000000012000");
  EXPECT_EQ(Count(Journal(), "WITHDRAWAL 120.00"), 1u);
  // Running the reply prints the journal entry once and puts the reply's iNextState (100) into
  // buffer 8935 as text.
  EXPECT_EQ(Buffer(8935), "100") << "the reply's next state, named by the state manager";
}

// The host's interactive response: timer, display flag, keys, screen data.
void InteractiveResponse(int32_t seconds, const char* keys, const char* screen) {
  // Builds the interaction buffer. Bytes 0 to 3 hold the int32 timer in native byte order, byte 4
  // holds the display flag '1', keys start at 5 (up to 31 characters) and the screen starts at 37.
  // Each screen text begins with a three-digit number, such as "123".
  memset(g_InterTransBuffer, 0, sizeof g_InterTransBuffer);
  memcpy(g_InterTransBuffer, &seconds, sizeof seconds);
  g_InterTransBuffer[4] = '1';
  snprintf(reinterpret_cast<char*>(g_InterTransBuffer + 5), 32, "%s", keys);
  snprintf(reinterpret_cast<char*>(g_InterTransBuffer + 37), 8104, "%s", screen);
}

// The first response has a zero timer, so it times out with no key and sends nothing. The second
// waits 30 s for A or B: 'C' is ignored and 'B' sends a new code 9 request with "B" in buffer B.
// The reply then has to match that second request.
TEST_F(Request, InteractiveResponseShowsItsScreenAndTheKeyGoesInANewRequest) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  Table({{'P', "f", 1}});
  Function("P");
  reply_->iNextState = 100;
  std::string screenFile;
  std::thread host([&] {
    ASSERT_TRUE(WaitReceived(1));
    // Each response is taken from the one buffer once its screen is written.
    auto shown = [](const char* number) {
      // Waits up to about 10 s for buffer 8949 to name the screen. g_InterTransBuffer is single,
      // so the next response must not overwrite it before the last one is parsed.
      for (int i = 0; i < 5000 && Buffer(8949).find(number) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    // No key within the time: nothing more is sent for it.
    InteractiveResponse(0, "AB", "123NO ANSWER");
    Queue(CNTR_INTERTRANS);
    shown("123");
    InteractiveResponse(30, "AB", "124CHOOSE A OR B");
    Queue(CNTR_INTERTRANS);
    shown("124");
    screenFile = Buffer(8949);
    // Two responses have arrived but only the first request has been sent, which shows that the
    // timed-out response sent nothing.
    ASSERT_EQ(RecordingWindow::Received().size(), 1u);
    OKey::vInjectKey('C');  // not one of its keys
    OKey::vInjectKey('B');
    ASSERT_TRUE(WaitReceived(2));
    // The reply answers the key's request, so it carries that request's co-ordination number and
    // not the first one's.
    reply_->szAUC[27] = RecordingWindow::Received()[1].data[20];
    memcpy(g_pTransReplyBuffer, reply_.get(), sizeof(tTransReplyRecord));
    Queue(CNTR_TRANSREPLY);
  });
  const tStateRecord state = RequestState({10, 20, 1, 0, 1, 1, 0, 0});
  EXPECT_EQ(OInService::GetInstance().iSendRequestAndWaitReply(state, 10000), CNTR_TRANSREPLY);
  host.join();
  std::vector<RecordingWindow::Got> got;
  // Only code 9 messages are kept, so any other traffic to the window does not shift the indexes.
  for (const auto& m : RecordingWindow::Received())
    if (m.code == 9) got.push_back(m);
  ASSERT_EQ(got.size(), 2u) << "the request and the key's request";
  EXPECT_EQ(Field(got[1].data, 224, 256), "B") << "the key in buffer B";
  EXPECT_EQ(Field(got[1].data, 21, 40), "4761739001010010=25122011143878089") << "as the state asks";
  EXPECT_NE(got[0].data[20], got[1].data[20]) << "a request of its own";
  // The screen file holds the screen text without its leading three-digit number.
  EXPECT_EQ(ReadFile(platform::MapPath(screenFile)), "CHOOSE A OR B") << screenFile;
  const std::string trace = TraceText();
  EXPECT_EQ(Count(trace, "PARSING INTERACTIVE MSG."), 2u);
  EXPECT_EQ(Count(trace, "INTERACTION: NO KEY."), 1u);

  // A response without keys or screen is refused.
  InteractiveResponse(30, "", "125TEXT");
  EXPECT_EQ(OInService::GetInstance().iParseInteractionMsg(g_InterTransBuffer), 1);
  // Keys are present here, but the screen text "12" is shorter than the three-digit number, so
  // this response is refused as well.
  InteractiveResponse(30, "A", "12");
  EXPECT_EQ(OInService::GetInstance().iParseInteractionMsg(g_InterTransBuffer), 1);
}

// A stale CNTR_TRANSREPLY is queued before the request, and a reply naming another co-ordination
// number is queued after it. Neither is run, so the wait ends at the time-out and returns 0.
TEST_F(Request, RepliesThatAnswerNoRequestAreNotRun) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  Table({{'P', "f", 1}});
  Function("P");
  PrintEntry(0, '1', "MUST NOT PRINT\n");
  reply_->iNextState = 100;
  memcpy(g_pTransReplyBuffer, reply_.get(), sizeof(tTransReplyRecord));
  Queue(CNTR_TRANSREPLY);  // left from an earlier request
  Queue(CNTR_LINEUP);
  // The fake clock is moved 500 per real millisecond, so the 30000 time-out passes within a few
  // dozen milliseconds of real time.
  platform::FakeClock clock;
  platform::SetClock(&clock);
  std::atomic<bool> running{true};
  std::thread host([&] {
    ASSERT_TRUE(WaitReceived(1));
    reply_->szAUC[27] = '9';  // another request's number
    memcpy(g_pTransReplyBuffer, reply_.get(), sizeof(tTransReplyRecord));
    Queue(CNTR_TRANSREPLY);
    // running is atomic because the main thread clears it while the host thread reads it. The loop
    // keeps the clock moving until the wait has returned.
    while (running) {
      clock.Advance(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const tStateRecord state = RequestState({10, 20, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(OInService::GetInstance().iSendRequestAndWaitReply(state, 30000), 0) << "time-out";
  running = false;
  host.join();
  // The real clock is put back before the journal and queue checks run and before later tests.
  platform::SetClock(nullptr);
  EXPECT_EQ(Journal().find("MUST NOT PRINT"), std::string::npos);
  // Both TRANSREPLY messages were used up by the wait, while the CNTR_LINEUP is still queued and
  // the queue is empty after it (-1).
  EXPECT_EQ(iTakeHostMsg(), CNTR_LINEUP) << "other host messages are kept for the state machine";
  EXPECT_EQ(iTakeHostMsg(), -1);
}

TEST_F(Request, TimeOutClearsThePinCopy) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  // With host timer 3 at 0, the wait times out at once after the one request is sent. That
  // time-out clears the PIN copy the request made for the PIN flag in value[6].
  g_oConfiguration.m_aiHostTimer[3] = 0;
  OInService& s = OInService::GetInstance();
  EXPECT_EQ(s.iRunTransRequestState(RequestState({10, 20, 0, 0, 0, 0, 1, 0})), 10);
  EXPECT_EQ(s.m_szPinBufferCopy[0], '\0');
  EXPECT_EQ(RecordingWindow::Received().size(), 1u);
}

TEST_F(Request, StateParameters) {
  g_oConfiguration.m_aiHostTimer[3] = 45;
  int screen = 0, timeoutNext = 0, failNext = 0, timer = 0, ext = 0, emv = 7, online = 7;
  // Timer comes from m_aiHostTimer[3] (45), and the fail next state equals the time-out next state
  // (34). With value[6] at 0x81, ext is 1, while emv and online, preset to 7, come back 0.
  OInService::GetInstance().vGetTransReqStateParams(RequestState({12, 34, 0, 0, 0, 0, 0x81, 50}), &screen,
                                                    &timeoutNext, &failNext, &timer, &ext, &emv, &online);
  EXPECT_EQ(screen, 12);
  EXPECT_EQ(timeoutNext, 34);
  EXPECT_EQ(failNext, 34);
  EXPECT_EQ(timer, 45);
  EXPECT_EQ(ext, 1);
  EXPECT_EQ(emv, 0) << "no extension state behind field 7";
  EXPECT_EQ(online, 0);
}

TEST_F(Request, CashOperationRecordCarriesOperationAmountAndLastStatusOnly) {
  // The last transaction status is global, so it is saved here and restored after the cases.
  const auto keepLastStatus = g_oTransaction.m_iLastTransStatus;
  g_oTransaction.m_iLastTransStatus = 0;
  OInService& s = OInService::GetInstance();
  strcpy(s.m_szPinBlock2, "SECONDBLOCK");
  Buffers().vSetBufferStr(8914, "BARCODE");
  struct Case {
    int cassette, operation, amount;
    const char* opCode;
    const char* amountText;
  } cases[] = {{3, 0, 50000, "030", "000000050000"}, {32, 2, 0, "322", "000000000000"}, {1, 5, 7, "015", "000000000007"}};
  for (const auto& c : cases) {
    Buffers().vSetMCON('3');
    // The buffer is pre-filled with 'x' so that the NUL checks below show the builder zeroes the
    // whole record itself.
    std::string r(sizeof(tTransRequestRecord), 'x');
    ASSERT_EQ(s.iCreateCashOperationTransMsg(r.data(), c.cassette, c.operation, c.amount), 0) << c.opCode;
    EXPECT_EQ(Field(r, 0, 10), "001");
    EXPECT_EQ(Field(r, 20, 1), "4") << "the next co-ordination number";
    EXPECT_EQ(Field(r, 168, 10), c.opCode);
    EXPECT_EQ(Field(r, 178, 13), c.amountText);
    EXPECT_EQ(Field(r, 815, 5).size(), 4u) << "the last status is sent without a last transaction";
    EXPECT_NE(r[820], '\0');
    // None of the cardholder's data goes with a supervisor operation.
    for (size_t offset : {21u, 61u, 191u, 224u, 480u, 736u, 3554u}) EXPECT_EQ(r[offset], '\0') << offset;
  }
  EXPECT_STREQ(s.m_szPinBlock2, "SECONDBLOCK") << "the pending PIN block stays for the cardholder's request";
  g_oTransaction.m_iLastTransStatus = keepLastStatus;

  // Values that do not fit their fields give 1 and an empty record.
  for (auto bad : {std::array<int, 3>{100, 0, 1}, {1, 10, 1}, {1, 0, -5}, {-1, 0, 1}}) {
    std::string r(sizeof(tTransRequestRecord), 'x');
    EXPECT_EQ(s.iCreateCashOperationTransMsg(r.data(), bad[0], bad[1], bad[2]), 1);
    EXPECT_EQ(r.find_first_not_of('\0'), std::string::npos);
  }
  EXPECT_EQ(s.iCreateCashOperationTransMsg(nullptr, 1, 0, 1), 1);
}

TEST_F(Request, NotesClearGoesToTheHostLinkAsACashOperation) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  // With SendCashMsg=1, a notes clear is sent at once as message code 16. It carries op code "322"
  // (cassette 32, operation 2) and a zero amount.
  Common("[CUSTOMIZE]\nSendCashMsg=1\n");
  EXPECT_EQ(g_oGeneric.iSendNotesClearMsg(), 1);
  ASSERT_TRUE(WaitReceived(1));
  const auto got = RecordingWindow::Received();
  EXPECT_EQ(got[0].code, 16u);
  ASSERT_EQ(got[0].data.size(), 14935u);
  EXPECT_EQ(Field(got[0].data, 168, 10), "322");
  EXPECT_EQ(Field(got[0].data, 178, 13), "000000000000");
}

TEST_F(Request, SupervisorRecordFromTheTablesAndItsMissingConfiguration) {
  // With empty tables, building fails with 1 and writes one configuration trace line.
  vClearSupervisorTables();
  OInService& s = OInService::GetInstance();
  std::string r(sizeof(tTransRequestRecord), 'x');
  EXPECT_EQ(s.iCreateSupervisorTransMsg(r.data(), 1, 0, 100), 1) << "nothing loaded";
  EXPECT_EQ(Count(TraceText(), "SUPERVISOR TRANSACTION, Can not find configuration."), 1u);

  // Screen C12 goes into slot 1. Only entries 2 and 3 get op codes, and only entry 2 has its
  // amount flag set, so "ADDNOTE " carries the amount and "CLEAR   " does not.
  tSupervisorScreen& c12 = g_atSupervisorScreens[1];
  strcpy(c12.szName, "C12");
  strcpy(c12.szTrack2, "1234567890=2512?");
  strcpy(c12.szTrack3, "T3?");
  strcpy(c12.aEntries[2].szOpCode, "ADDNOTE ");
  strcpy(c12.aEntries[3].szOpCode, "CLEAR   ");
  c12.aiAmountFlags[2] = 1;
  // Each transaction row gives a type, the screen name it uses and an entry index into that
  // screen.
  g_atSupervisorTrans[0] = {1, "C12", 3};   // clear notes
  g_atSupervisorTrans[1] = {3, "C12", 2};   // notes of cassette 2
  g_atSupervisorTrans[2] = {11, "C15", 2};  // coins of hopper 2, a screen not loaded
  g_atSupervisorTrans[3] = {12, "C12", 10};  // an entry index out of range

  struct Case {
    int cassette, operation, amount, result;
    const char* opCode;
    const char* amountText;
    const char* trace;
  } cases[] = {
      {2, 0, 40000, 0, "ADDNOTE ", "000000040000", nullptr},
      {32, 2, 500, 0, "CLEAR   ", "", nullptr},
      {2, 4, 1, 1, "", "", "SUPERVISOR TRANSACTION, Can not find supervisor screens."},
      {3, 4, 1, 1, "", "", "SUPERVISOR TRANSACTION, Can not find configuration."},
      {4, 0, 1, 1, "", "", "SUPERVISOR TRANSACTION, Can not find configuration."},
  };
  for (const auto& c : cases) {
    // A failing case must add exactly one line of its trace. A successful case counts every
    // "SUPERVISOR TRANSACTION" line and must add none.
    const size_t before = Count(TraceText(), c.trace ? c.trace : "SUPERVISOR TRANSACTION");
    std::string rec(sizeof(tTransRequestRecord), 'x');
    EXPECT_EQ(s.iCreateSupervisorTransMsg(rec.data(), c.cassette, c.operation, c.amount), c.result) << c.opCode;
    EXPECT_EQ(Field(rec, 168, 10), c.opCode);
    EXPECT_EQ(Field(rec, 178, 13), c.amountText);
    if (c.result == 0) {
      EXPECT_EQ(Field(rec, 0, 10), "001");
      EXPECT_EQ(Field(rec, 21, 40), "1234567890=2512?");
      EXPECT_EQ(Field(rec, 61, 107), "T3?");
      EXPECT_EQ(Field(rec, 191, 33), "");
    } else {
      // A failed build leaves the 'x'-filled record all NUL.
      EXPECT_EQ(rec.find_first_not_of('\0'), std::string::npos);
    }
    EXPECT_EQ(Count(TraceText(), c.trace ? c.trace : "SUPERVISOR TRANSACTION"), before + (c.trace ? 1 : 0)) << c.opCode;
  }
  // The supervisor tables are globals, so they are cleared again for later tests.
  vClearSupervisorTables();
}
