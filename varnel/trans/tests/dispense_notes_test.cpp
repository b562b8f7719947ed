// The serial numbers of the notes a reply pays out: the control
// application's note list, the transaction store, the receipt's OCR text
// and the journal; a failed dispense's own result in the journal and the
// cash information; and the reply's cash-in and palm-vein functions.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../cash/tests/cash_fixture.h"
#include "Hardware/OCDM.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "base/LOGMODULE/TLog.h"
#include "base/tests/trace_text.h"
#include "cheque/CChequeImp.h"
#include "deposit/CashDepositImp.h"
#include "generic/IAppPipeClient.h"
#include "generic/NoteListRecord.h"
#include "platform/path.h"
#include "sim/printers.h"
#include "states/enhanced/CEnhanceNeighbours.h"
#include "trans/OProcFunction.h"
#include "trans/OTransaction.h"
#include "trans_fixture.h"

namespace {

// The control application's end of its pipe: keeps every one-way frame.
class NoteListPipe : public IAppPipeClient {
 public:
  // Registers itself as the hub's pipe client for its lifetime and unregisters in the destructor.
  NoteListPipe() { g_oGeneric.vSetAppPipeClient(this); }
  ~NoteListPipe() override { g_oGeneric.vSetAppPipeClient(nullptr); }
  // Request-and-reply calls fail with -1. Only one-way iSend frames are kept, in the order they
  // are sent.
  int iSendAndReceive(const char*, const std::string&, std::string&, DWORD) override { return -1; }
  int iSend(const char*, const std::string& request) override {
    frames.push_back(request);
    return 0;
  }
  std::vector<std::string> frames;
};

// Returns the text of Ledgeo/transdetail.log under the runtime directory. SetUp removes Ledgeo, so
// the store starts empty in each test.
std::string StoreLog() { return atm_test::ReadWhole(atm_test::RuntimeDir() + "/Ledgeo/transdetail.log"); }

// n zeroed records whose serial numbers are S1 to Sn.
std::vector<_wfs_crm_cash_info_details> SerialRecords(int n) {
  std::vector<_wfs_crm_cash_info_details> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::memset(&records[static_cast<size_t>(i)], 0, sizeof records[0]);
    std::snprintf(records[static_cast<size_t>(i)].szSerialNumber, sizeof records[0].szSerialNumber, "S%d", i + 1);
  }
  return records;
}

class DispenseNotes : public cashtest::CashTerminal {
 protected:
  void SetUp() override {
    CashTerminal::SetUp();
    // The store directory is removed, so entries and the offline marker from earlier tests are
    // gone.
    std::filesystem::remove_all(atm_test::RuntimeDir() + "/Ledgeo");
    g_oConfiguration.m_iProtocol = 0;
  }
  void TearDown() override {
    // A null, zero-count build clears the OCR text, so no text carries into the next test.
    CashDepositImp::BuildOcrText(nullptr, 0);
    g_oConfiguration.m_iProtocol = 0;
    CashTerminal::TearDown();
  }
  void Common(const char* section, const char* key, const char* value) {
    WritePrivateProfileStringA(section, key, value, g_oConfiguration.m_szCommonConfigPath);
  }
};

TEST_F(DispenseNotes, PaidNotesReachTheAppTheStoreTheReceiptTextAndTheJournal) {
  // The notes trace turns on the store. The two CIM switches add the OCR text to the receipt and
  // the journal.
  Common("CUSTOMIZE", "NotesTrace", "1");
  Common("CIM", "LogOcrInReceipt", "1");
  Common("CIM", "LogOcrInEJ", "1");
  Load({cashtest::Cas("CAS1", '1', 100, 50)});
  g_oJournal.bLoadSwitches(g_oConfiguration.m_szZEPConfigPath, 0, 0);
  const std::string journal = platform::MapPath(g_oEJ.GetFullPath());
  const size_t before = atm_test::ReadWhole(journal).size();
  NoteListPipe app;
  OProcFunction& reply = OProcFunction::GetInstance();
  reply.m_tReplyInfo.aiNotes[0] = 4;
  // The trace size is kept so only this dispense's trace lines are searched.
  const size_t traced = TraceText().size();
  EXPECT_EQ(reply.iProcFuncType08('C'), NEXT_CMD);
  // The note count is reset at once; the fixture's tear-down does not reset it.
  reply.m_tReplyInfo.aiNotes[0] = 0;
  // The image information of the withdrawal goes to the hub (not built yet).
  EXPECT_NE(TraceText().substr(traced).find("OGeneric::vSaveOCRImageInfo NOT AVAILABLE"), std::string::npos);
  const std::vector<std::string> serials = sim::CashDispenser::Instance().LastDispenseSerials();
  ASSERT_EQ(serials.size(), 4u);

  // The dispense's cash information record, then the note list: one 3147
  // frame of the whole record.
  ASSERT_EQ(app.frames.size(), 2u);
  const std::string& info = app.frames[0];
  ASSERT_EQ(info.substr(0, 16), "0000316300224505");
  EXPECT_STREQ(info.c_str() + 16, "CASH_DISPENSE");
  EXPECT_STREQ(info.c_str() + 16 + 128, "DISPENSE");
  // The record fields are read at fixed offsets 128, 1216, 1856 and 2624 after the head. Each is a
  // zero-terminated string.
  EXPECT_STREQ(info.c_str() + 16 + 1216, "SUCCESS");
  EXPECT_STREQ(info.c_str() + 16 + 1856, "REPLY_CMD");
  EXPECT_STREQ(info.c_str() + 16 + 2624, "CDM_DISPENSE") << "with the paid notes";
  const std::string& frame = app.frames[1];
  // The note list frame carries the whole tNoteListRecord, so its length is exactly 16 + its size.
  ASSERT_EQ(frame.size(), 16u + sizeof(tNoteListRecord));
  EXPECT_EQ(frame.substr(0, 16), "0000314700087264");
  auto list = std::make_unique<tNoteListRecord>();
  // The record is copied out of the frame into its own object before its fields are read.
  std::memcpy(list.get(), frame.data() + 16, sizeof *list);
  EXPECT_STREQ(list->szName, "CDM_DISPENSE");
  ASSERT_EQ(list->iCount, 4);
  for (int i = 0; i < 4; ++i) {
    // Each entry's raw record holds a cash information details struct. The serials match the
    // dispenser's in dispense order.
    const auto* note = reinterpret_cast<const _wfs_crm_cash_info_details*>(list->aEntries[i].acRecord);
    EXPECT_EQ(note->szSerialNumber, serials[static_cast<size_t>(i)]);
  }

  // The store: the transaction and one entry per note, in order.
  const std::string store = StoreLog();
  EXPECT_EQ(transtest::Count(store, "TRANS|0|"), 1u) << store;
  // The transaction line ends in the note count 4. Each NOTE line is searched after the previous
  // one, so order is checked too.
  size_t at = store.find("|4\n");
  ASSERT_NE(at, std::string::npos) << store;
  for (int i = 0; i < 4; ++i) {
    at = store.find("NOTE|" + std::to_string(i) + "|", at);
    ASSERT_NE(at, std::string::npos) << store;
    // Cuts the line at its newline. The serial must appear as a whole field between two '|'.
    const std::string line = store.substr(at, store.find('\n', at) - at);
    EXPECT_NE(line.find("|" + serials[static_cast<size_t>(i)] + "|"), std::string::npos) << line;
  }

  // The receipt's text, three a line (HLX), and the journal lines.
  EXPECT_EQ(CashDepositImp::GetOcrText(),
            "OCR:\r\n" + serials[0] + " " + serials[1] + " " + serials[2] + " \r\n" + serials[3] + " ");
  const std::string text = atm_test::ReadWhole(journal).substr(before);
  EXPECT_NE(text.find("NOTE SERIAL NO: " + serials[3] + " \r\n"), std::string::npos) << text;
  // The notes are presented and then taken, so the balance check at the end sees them out of the
  // dispenser.
  ASSERT_TRUE(g_pCDM->bDeliver());
  sim::CashDispenser::Instance().TakeNotes();

  // The session's end clears the text: the next receipt does not carry it.
  g_oTransaction.vClearVar();
  EXPECT_EQ(CashDepositImp::GetOcrText(), "");
  ExpectBalance();
}

TEST_F(DispenseNotes, NotesThatCannotBePresentedAreRetractedAndReported) {
  Load({cashtest::Cas("CAS1", '1', 100, 50)});
  NoteListPipe app;
  OProcFunction& reply = OProcFunction::GetInstance();
  reply.m_tReplyInfo.aiNotes[0] = 3;
  ASSERT_EQ(reply.iProcFuncType08('C'), NEXT_CMD);
  reply.m_tReplyInfo.aiNotes[0] = 0;
  // The dispense frames are dropped, so only the frames of the failed present are checked.
  app.frames.clear();
  // The shutter jam is on only for the present call, and is then cleared.
  sim::CashDispenser::Instance().SetShutterJam(true);
  EXPECT_EQ(reply.ProcFuncType09(), NEXT_MSG);
  sim::CashDispenser::Instance().SetShutterJam(false);
  std::vector<std::string> seen;
  for (const std::string& f : app.frames) {
    // The first eight characters are the frame code. Cash information frames are summed up as
    // step/result/list name, and list frames by their name.
    const std::string code = f.substr(0, 8);
    if (code == "00003163") seen.push_back(std::string(f.c_str() + 16 + 128) + "/" + (f.c_str() + 16 + 1216) + "/" +
                                           (f.c_str() + 16 + 2624));
    if (code == "00003147") seen.push_back(std::string("list ") + (f.c_str() + 16));
  }
  // The failed present is reported first, then the retract list and its retract record. All 3
  // notes end in the retract bin.
  EXPECT_EQ(seen, (std::vector<std::string>{"PRESENT/FAIL/", "list CDM_RETRACT", "RETRACT/PRESENT_FAIL_RETRACT/CDM_RETRACT"}));
  EXPECT_EQ(sim::CashDispenser::Instance().Count().inRetractBin, 3);
  ExpectBalance();
}

// A failed dispense journals the dispenser's own result, not a later status
// read that finds the device well, and hands that result to the control
// application with the dispense step. Every second note is rejected: a
// cassette of four pays two of three and runs empty; the device stays well.
TEST_F(DispenseNotes, ACassetteThatRunsEmptyIsJournaledAndReportedWithTheDispensesOwnResult) {
  Load({cashtest::Cas("CAS1", '1', 100, 4)});
  // With every second note rejected and only 4 notes loaded, 3 notes cannot all be paid. The
  // cassette runs empty and the call returns NEXT_MSG.
  sim::CashDispenser::Instance().SetRejectEvery(2);
  const size_t before = transtest::JournalText().size();
  NoteListPipe app;
  OProcFunction& reply = OProcFunction::GetInstance();
  reply.m_tReplyInfo.aiNotes[0] = 3;
  EXPECT_EQ(reply.iProcFuncType08('C'), NEXT_MSG);
  reply.m_tReplyInfo.aiNotes[0] = 0;
  const std::string journal = transtest::JournalText().substr(before);
  EXPECT_NE(journal.find("DISPENSE FAIL"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("DISPENSE SUCCESS"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("DISPENSE(0/"), std::string::npos) << "a good status for a failed dispense\n" << journal;
  size_t lines = 0;
  // Each search starts one character past the last match, so every occurrence is counted once.
  for (size_t at = journal.find("DISPENSER | DISPENSE(-302/"); at != std::string::npos;
       at = journal.find("DISPENSER | DISPENSE(-302/", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << "the adapter's line and the reply's line\n" << journal;
  // The cash information of the dispense step (16-byte frame head).
  bool sent = false;
  for (const std::string& f : app.frames) {
    // Only cash information frames whose step field is DISPENSE are checked.
    if (f.compare(0, 8, "00003163") != 0 || std::string(f.c_str() + 16 + 128) != "DISPENSE") continue;
    // The frame must hold the whole record before any field is read at its offsets.
    ASSERT_GE(f.size(), 16u + tDepositInfoRecord::kSize);
    EXPECT_STREQ(f.c_str() + 16 + tDepositInfoRecord::kResultOffset, "FAIL");
    // The integers are copied out of the frame bytes with memcpy, which needs no alignment of
    // those bytes.
    int32_t code = 0;
    tDevReturn first{};
    std::memcpy(&code, f.data() + 16 + tDepositInfoRecord::kResultCodeOffset, sizeof code);
    std::memcpy(&first, f.data() + 16 + tDepositInfoRecord::kDevResultsOffset, sizeof first);
    EXPECT_EQ(code, -302);
    EXPECT_EQ(first.iLogicCode, -302);
    EXPECT_EQ(first.iType, 12051) << "cassette 1 empty";
    sent = true;
  }
  EXPECT_TRUE(sent);
  ExpectBalance();
}

TEST_F(DispenseNotes, OcrTextLinesByDialectAndSetting) {
  const auto records = SerialRecords(7);
  struct Case {
    int protocol;
    const char* setting;
    int count;
    const char* text;
  } cases[] = {
      {0, "1", 7, "OCR:\r\nS1 S2 S3 \r\nS4 S5 S6 \r\nS7 "},
      {1, "1", 7, "OCR:\r\nS1 S2 S3 \r\nS4 S5 S6 \r\nS7 \r\n"},
      {0, "1", 1, "OCR:\r\nS1 "},
      {1, "1", 1, "OCR:\r\nS1 \r\n"},
      {1, "1", 3, "OCR:\r\nS1 S2 S3 \r\n"},
      {0, "0", 7, ""},
      {0, "1", 0, ""},
  };
  for (const Case& c : cases) {
    Common("CIM", "LogOcrInReceipt", c.setting);
    g_oConfiguration.m_iProtocol = c.protocol;
    // Each call replaces the previous text, so every case is compared on its own.
    CashDepositImp::BuildOcrText(records.data(), c.count);
    EXPECT_EQ(CashDepositImp::GetOcrText(), c.text) << c.protocol << " " << c.setting << " " << c.count;
  }
}

TEST_F(DispenseNotes, TheStoreTakesAtMost1024EntriesAndOnlyWhenTracingAndReady) {
  const auto records = SerialRecords(1500);
  // With NotesTrace off, the store is not asked and no log file appears.
  EXPECT_EQ(CashDepositImp::InsertTransDetailRecord(records.data(), 1500), 0) << "NotesTrace off";
  EXPECT_EQ(StoreLog(), "") << "the store is not asked";
  Common("CUSTOMIZE", "NotesTrace", "1");
  // A null record list or a count of 0 returns 0 even with tracing on.
  EXPECT_EQ(CashDepositImp::InsertTransDetailRecord(nullptr, 3), 0);
  EXPECT_EQ(CashDepositImp::InsertTransDetailRecord(records.data(), 0), 0);
  // 1500 records return 1, but only 1024 are stored: the count line reads 1024 and the last entry
  // is index 1023 with serial S1024.
  EXPECT_EQ(CashDepositImp::InsertTransDetailRecord(records.data(), 1500), 1);
  const std::string store = StoreLog();
  EXPECT_NE(store.find("|1024\n"), std::string::npos) << store.substr(0, 200);
  EXPECT_EQ(transtest::Count(store, "NOTE|"), 1024u);
  EXPECT_NE(store.find("NOTE|1023|0|S1024|"), std::string::npos);

  // Creates an empty "offline" file in the store directory. The store then answers not ready, so
  // nothing is added and the agent's status line is traced.
  std::fclose(std::fopen((atm_test::RuntimeDir() + "/Ledgeo/offline").c_str(), "w"));
  EXPECT_EQ(CashDepositImp::InsertTransDetailRecord(records.data(), 2), 0);
  EXPECT_EQ(StoreLog(), store) << "an agent that is not ready stores nothing";
  EXPECT_NE(TraceText().find("GetAgentManageStatus false, lStatus=0, szErrCode=AGENT OFFLINE"),
            std::string::npos);
}

class ReceiptOcrLine : public transtest::TransTest {
 protected:
  // The OCR text is cleared and the receipt printer the test created is deleted, before the base
  // tear-down.
  void TearDown() override {
    CashDepositImp::BuildOcrText(nullptr, 0);
    delete g_pReceiptPrinter;
    g_pReceiptPrinter = nullptr;
    TransTest::TearDown();
  }
};

TEST_F(ReceiptOcrLine, TheSerialNumbersEndTheLastReceiptBlockThatHasRoom) {
  Common("[CIM]\nLogOcrInReceipt=1\n");
  const auto records = SerialRecords(4);
  // Function 'P' is mapped to a receipt print, with next state 100.
  Table({{'P', "4", 1}});
  Function("P");
  reply_->iNextState = 100;
  g_pReceiptPrinter = new ReceiptPrinter();
  const std::string receipt = sim::Printers::OutputPath("receipt");
  struct Case {
    int lines;
    bool withOcr;
  } cases[] = {{1, true}, {248, true}, {249, false}};
  for (const Case& c : cases) {
    // The print entries are cleared and the OCR text rebuilt for each case.
    std::memset(reply_->aPrint, 0, sizeof reply_->aPrint);
    for (int i = 0; i < c.lines; ++i) PrintEntry(i, '2', "RECEIPT LINE ");
    CashDepositImp::BuildOcrText(records.data(), 4);
    // The receipt output size is kept, so only this run's printed text is checked.
    const size_t before = transtest::ReadFile(receipt).size();
    EXPECT_EQ(Run(), NEXT_CMD);
    const std::string printed = transtest::ReadFile(receipt).substr(before);
    const std::string ocr = "RECEIPT LINE OCR:\r\nS1 S2 S3 \r\nS4 \n-------- CUT --------";
    EXPECT_EQ(printed.find(ocr) != std::string::npos, c.withOcr) << c.lines << "\n" << printed.substr(0, 300);
    // The OCR block appears at most once per receipt.
    EXPECT_EQ(transtest::Count(printed, "OCR:"), c.withOcr ? 1u : 0u);
  }
}

// The reply's deposit and palm-vein functions hand their step to the
// module that owns the device and turn its answer into the reply's result.
class ReplyDeviceSteps : public transtest::TransTest {
 protected:
  void TearDown() override {
    // The cash-in, coin deposit and palm flags and the facade instance are reset before the base
    // tear-down.
    g_oConfiguration.m_iCashIn = 0;
    g_oConfiguration.m_iCoinDeposit = 0;
    g_oConfiguration.m_iPalmVein = 0;
    CashDepositImp::SetInstance(nullptr);
    TransTest::TearDown();
  }
  // Runs the reply; each module step's "NOT AVAILABLE" line is written once
  // when it is the step reached ("<step> NOT AVAILABLE"), else not at all.
  int RunReachingOnly(const std::vector<std::string>& steps, const char* reached, const std::string& label) {
    // Counts each step's "NOT AVAILABLE" line in the trace before the run. After the run, only the
    // step equal to reached may have one more line. For example, reached FuncRollback raises that
    // count by one and leaves the other four counts unchanged.
    std::vector<size_t> before;
    const std::string earlier = TraceText();
    for (const std::string& step : steps) before.push_back(transtest::Count(earlier, step + " NOT AVAILABLE"));
    const int result = Run();
    const std::string trace = TraceText();
    for (size_t i = 0; i < steps.size(); ++i) {
      // A null reached means no step may gain a line.
      const bool ran = reached && steps[i] + " NOT AVAILABLE" == reached;
      EXPECT_EQ(transtest::Count(trace, steps[i] + " NOT AVAILABLE"), before[i] + (ran ? 1u : 0u))
          << steps[i] << ": " << label;
    }
    return result;
  }
};

TEST_F(ReplyDeviceSteps, CashInRefundAndPalmStepsReachTheirModules) {
  CashDepositImp facade;
  // Reply functions M, N, O and Q are mapped to their function codes.
  Table({{'M', "-", 1}, {'N', "'", 1}, {'O', "*", 1}, {'Q', "+", 1}});
  reply_->iNextState = 100;
  struct Case {
    const char* function;
    int cashIn, coin, palm;
    int mark;  // the module's result mark before the step
    const char* readyWhenError;
    int result;
    const char* reached;  // the module step that ran, or nullptr
  } cases[] = {
      {"M", 0, 0, 0, 0, "1", NEXT_CMD, nullptr},
      {"M", 1, 0, 0, 0, "1", NEXT_CMD, "CashDepositImp::FuncCashInEnd NOT AVAILABLE"},
      {"M", 1, 0, 0, NEXT_MSG, "1", NEXT_MSG, "CashDepositImp::FuncCashInEnd NOT AVAILABLE"},
      {"N", 1, 0, 0, 0, "1", NEXT_MSG, "CashDepositImp::FuncCashInEnd NOT AVAILABLE"},
      {"O", 1, 0, 0, 0, "1", NEXT_CMD, "CashDepositImp::FuncRollback NOT AVAILABLE"},
      {"O", 1, 0, 0, 0, "0", NEXT_MSG, "CashDepositImp::FuncRollback NOT AVAILABLE"},
      {"M", 1, 1, 0, 0, "1", NEXT_CMD, "CoinDeposit::FuncCashInEnd NOT AVAILABLE"},
      {"O", 1, 1, 0, 0, "1", NEXT_CMD, "CoinDeposit::FuncRollback NOT AVAILABLE"},
      {"Q", 0, 0, 0, 0, "1", NEXT_CMD, nullptr},
      {"Q", 0, 0, 1, 0, "1", NEXT_MSG, "CPalmState::iProcReplyStep NOT AVAILABLE"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.function) + " cash-in " + std::to_string(c.cashIn) + " coin " +
                              std::to_string(c.coin) + " palm " + std::to_string(c.palm) + " mark " +
                              std::to_string(c.mark) + " ready " + c.readyWhenError;
    Common(std::string("[CIM]\nSendReadyWhenError=") + c.readyWhenError + "\n");
    g_oConfiguration.m_iCashIn = c.cashIn;
    g_oConfiguration.m_iCoinDeposit = c.coin;
    g_oConfiguration.m_iPalmVein = c.palm;
    // The facade is the instance only when cash-in is configured. Otherwise the instance is null.
    CashDepositImp::SetInstance(c.cashIn ? &facade : nullptr);
    facade.SetFuncResult(c.mark);
    Function(c.function);
    const std::vector<std::string> steps = {"CashDepositImp::FuncCashInEnd", "CashDepositImp::FuncRollback",
                                            "CoinDeposit::FuncCashInEnd", "CoinDeposit::FuncRollback",
                                            "CPalmState::iProcReplyStep"};
    EXPECT_EQ(RunReachingOnly(steps, c.reached, label), c.result) << label;
    // The module's mark is always 0 after the run, so a mark is not seen by a later reply.
    EXPECT_EQ(facade.GetFuncResult(), 0) << "a mark is taken once: " << label;
  }
}

// The cheque, night-safe and note-store functions of a reply reach the
// modules that own them: the cheque decision writes the bunch's reply list
// (store, or return on the host's 'E') and hands it to the module, single
// cheques are stored by the cheque facade, and storing notes follows only a
// verify (or a protocol without one).
TEST_F(ReplyDeviceSteps, ChequeNightSafeAndNoteStoreFunctionsReachTheirModules) {
  CashDepositImp facade;
  CChequeImp& cheques = CChequeImp::GetInstance();
  CCurrencyAcceptor& acceptor = CCurrencyAcceptor::GetInstance();
  Table({{'K', ":", 1}, {'E', ":", 1}, {'L', "c", 1}, {'S', "6", 1}, {'T', "A", 1}});
  reply_->iNextState = 100;
  struct Case {
    const char* function;
    int chequeType;
    bool ipmHeld;  // the item processing module holds an accepted cheque
    int cashIn, preStep, protocol;
    int result;
    const char* reached;   // the module step that ran, or nullptr
    const char* decision;  // the bunch's reply decision written, or nullptr
  } cases[] = {
      {"K", 0, false, 0, 0, 0, NEXT_CMD, nullptr, nullptr},
      {"K", 1, false, 0, 0, 0, NEXT_CMD, "CChequeImp::iStore NOT AVAILABLE", nullptr},
      {"K", 2, false, 0, 0, 0, NEXT_MSG, "CBunchCheque::ProcessReplyData NOT AVAILABLE", "01"},
      {"E", 2, false, 0, 0, 0, NEXT_MSG, "CBunchCheque::ProcessReplyData NOT AVAILABLE", "00"},
      {"K", 3, false, 0, 0, 0, NEXT_CMD, nullptr, "01"},  // no item processing module
      {"K", 3, true, 0, 0, 0, NEXT_CMD, "CChequeImp::iStore NOT AVAILABLE", nullptr},
      {"L", 0, false, 0, 0, 0, NEXT_CMD, nullptr, nullptr},
      {"L", 2, false, 0, 0, 0, NEXT_MSG, "CBunchCheque::ProcessReplyData NOT AVAILABLE", nullptr},
      {"S", 0, false, 0, 0, 0, NEXT_MSG, "CNightSafeDeposit::iDoDeposit NOT AVAILABLE", nullptr},
      {"T", 0, false, 0, 2, 0, NEXT_CMD, nullptr, nullptr},
      {"T", 0, false, 1, 2, 0, NEXT_CMD, "CashDepositImp::FuncCashInEnd NOT AVAILABLE", nullptr},
      {"T", 0, false, 1, 102, 0, NEXT_CMD, "CashDepositImp::FuncCashInEnd NOT AVAILABLE", nullptr},
      {"T", 0, false, 1, 1, 0, NEXT_MSG, "CCurrencyAcceptor::iSendErrorToHost NOT AVAILABLE", nullptr},
      {"T", 0, false, 1, 1, 3, NEXT_CMD, "CashDepositImp::FuncCashInEnd NOT AVAILABLE", nullptr},
  };
  const std::vector<std::string> steps = {"CChequeImp::iStore", "CBunchCheque::ProcessReplyData",
                                          "CIPMBunchCheque::ProcessReplyData", "CNightSafeDeposit::iDoDeposit",
                                          "CashDepositImp::FuncCashInEnd", "CCurrencyAcceptor::iSendErrorToHost"};
  for (const Case& c : cases) {
    const std::string label = std::string(c.function) + " cheque " + std::to_string(c.chequeType) +
                              (c.ipmHeld ? " held" : "") + " cash-in " + std::to_string(c.cashIn) + " step " +
                              std::to_string(c.preStep) + " protocol " + std::to_string(c.protocol);
    // The CIM Protocol key is written per case alongside SendReadyWhenError=1.
    Common("[CIM]\nSendReadyWhenError=1\nProtocol=" + std::to_string(c.protocol) + "\n");
    g_oConfiguration.m_iChequeType = c.chequeType;
    g_oConfiguration.m_iCashIn = c.cashIn;
    CashDepositImp::SetInstance(c.cashIn ? &facade : nullptr);
    // The held IPM records and both bunches' reply lists are reset, so only this case's decision
    // is counted.
    cheques.m_oChequeIPM.m_vecProcRes.clear();
    if (c.ipmHeld) cheques.m_oChequeIPM.m_vecProcRes.push_back(tChequeRecord{});
    for (CBunchChequeBase* bunch : {static_cast<CBunchChequeBase*>(&cheques.m_oBunchCheque),
                                    static_cast<CBunchChequeBase*>(&cheques.m_oIpmBunchCheque)}) {
      memset(bunch->m_tReplyCheques, 0, sizeof bunch->m_tReplyCheques);
      bunch->m_wReplyChequeCount = 0;
    }
    acceptor.iStep = c.preStep;
    Function(c.function);
    EXPECT_EQ(RunReachingOnly(steps, c.reached, label), c.result) << label;
    // Type 3 writes to the IPM bunch; every other type writes to the plain bunch.
    const CBunchChequeBase& bunch = c.chequeType == 3 ? static_cast<const CBunchChequeBase&>(cheques.m_oIpmBunchCheque)
                                                      : cheques.m_oBunchCheque;
    if (c.decision) {
      EXPECT_EQ(bunch.m_wReplyChequeCount, 1) << label;
      // The single written entry has cheque id "000" and carries the case's decision flag.
      EXPECT_STREQ(bunch.m_tReplyCheques[0].sChequeID, "000") << label;
      EXPECT_STREQ(bunch.m_tReplyCheques[0].depositFlag, c.decision) << label;
    } else {
      EXPECT_EQ(bunch.m_wReplyChequeCount, 0) << label;
    }
    if (c.function[0] == 'T') {
      // With cash-in, the acceptor's step ends at 3. Without it, the step is left as set before
      // the run.
      EXPECT_EQ(acceptor.iStep, c.cashIn ? 3 : c.preStep) << label;
    }
  }
  // The cheque singleton, cheque type and acceptor steps are put back for later tests.
  cheques.m_oChequeIPM.m_vecProcRes.clear();
  g_oConfiguration.m_iChequeType = 0;
  acceptor.iStep = acceptor.iPreStep = 0;
}

// A reply of another transaction first gives back what the module of the
// configured cheque type still holds: the pending notes are rolled back and
// the held cheques are returned, unless the next state keeps them.
TEST_F(ReplyDeviceSteps, TransactionChainReturnsTheHeldItems) {
  CashDepositImp facade;
  CashDepositImp::SetInstance(&facade);
  CChequeImp& cheques = CChequeImp::GetInstance();
  ICIM module;
  ICIM* const savedModule = g_pChequeCIM;
  // A local ICIM takes the place of the cheque device for this test. The saved pointer is put back
  // at the end.
  g_pChequeCIM = &module;
  OProcFunction& reply = OProcFunction::GetInstance();
  struct Case {
    int chequeType;
    bool held;
    const char* keep;  // TransChainKeepItemState
    std::vector<std::string> reached;
  } cases[] = {
      {2, true, "", {"CashDepositImp::HasPendingDeposit NOT AVAILABLE", "CBunchCheque::ProcessReplyData NOT AVAILABLE"}},
      {2, false, "", {"CashDepositImp::HasPendingDeposit NOT AVAILABLE"}},
      {2, true, "200, 100 ", {}},
      {3, true, "", {}},  // no item processing module
      {0, true, "", {}},
  };
  const std::vector<std::string> steps = {"CashDepositImp::HasPendingDeposit", "CBunchCheque::ProcessReplyData",
                                          "CIPMBunchCheque::ProcessReplyData"};
  for (const Case& c : cases) {
    const std::string label = "type " + std::to_string(c.chequeType) + (c.held ? " held" : "") + " keep " + c.keep;
    Common(std::string("[CUSTOMIZE]\nIsSupportTransChain=1\nTransChainKeepItemState=") + c.keep + "\n");
    g_oConfiguration.m_iChequeType = c.chequeType;
    for (CBunchChequeBase* bunch : {static_cast<CBunchChequeBase*>(&cheques.m_oBunchCheque),
                                    static_cast<CBunchChequeBase*>(&cheques.m_oIpmBunchCheque)}) {
      // A bunch holds items when its summary has one record.
      bunch->m_vecSummaryInfo.assign(c.held ? 1 : 0, tChequeRecord{});
      bunch->m_wReplyChequeCount = 0;
    }
    const std::string earlier = TraceText();
    // Chains to next state 100, the state the keep list in the third case names.
    reply.vTransactionChain('B', 100);
    const std::string trace = TraceText();
    for (const std::string& step : steps) {
      const std::string line = step + " NOT AVAILABLE";
      const bool ran = std::find(c.reached.begin(), c.reached.end(), line) != c.reached.end();
      EXPECT_EQ(transtest::Count(trace, line), transtest::Count(earlier, line) + (ran ? 1u : 0u)) << step << ": " << label;
    }
    // Cheques are returned only for type 2 with a held bunch and an empty keep list. Then one
    // reply entry is flagged "00".
    const bool returned = c.chequeType == 2 && c.held && !*c.keep;
    EXPECT_EQ(cheques.m_oBunchCheque.m_wReplyChequeCount, returned ? 1 : 0) << label;
    if (returned) {
      EXPECT_STREQ(cheques.m_oBunchCheque.m_tReplyCheques[0].depositFlag, "00") << "all returned";
    }
  }
  for (CBunchChequeBase* bunch : {static_cast<CBunchChequeBase*>(&cheques.m_oBunchCheque),
                                  static_cast<CBunchChequeBase*>(&cheques.m_oIpmBunchCheque)})
    bunch->m_vecSummaryInfo.clear();
  g_pChequeCIM = savedModule;
  g_oConfiguration.m_iChequeType = 0;
}

TEST_F(ReplyDeviceSteps, DdcFunctionDataRunsItsSubCommandsInOrder) {
  g_oConfiguration.m_iCashIn = 1;
  OProcFunction& reply = OProcFunction::GetInstance();
  const size_t before = TraceText().size();
  // The literal is split after "\x1D", because a hex escape takes every hex digit after it and
  // would swallow the 'D' of "DP02". Sub-command CI runs before DP.
  EXPECT_EQ(reply.iProcFuncType31("1:xCI01\x1D" "DP02"), NEXT_CMD);
  // "CI" alone is too short, so neither sub-command runs again: each trace line appears once.
  EXPECT_EQ(reply.iProcFuncType31("CI"), NEXT_CMD) << "too short: nothing runs";
  const std::string trace = TraceText().substr(before);
  const size_t ci = trace.find("CCurrencyAcceptor::DoFuncCurrencyAcceptorDDC NOT AVAILABLE");
  const size_t dp = trace.find("CBulkDocDeposit::DoFuncBulkDocumentDeposit NOT AVAILABLE");
  ASSERT_NE(ci, std::string::npos) << trace;
  ASSERT_NE(dp, std::string::npos) << trace;
  EXPECT_LT(ci, dp);
  EXPECT_EQ(transtest::Count(trace, "DoFuncCurrencyAcceptorDDC NOT AVAILABLE"), 1u);
  EXPECT_EQ(transtest::Count(trace, "DoFuncBulkDocumentDeposit NOT AVAILABLE"), 1u);
}

}  // namespace
