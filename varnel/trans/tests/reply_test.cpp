// Reply intake and the function-command interpreter on reply records.
#include <utility>

#include "app/DeviceGlobals.h"
#include "sim/printers.h"
#include "trans_fixture.h"

using namespace transtest;

namespace {

// Walks the parsed function-command list from its head and returns each command's type and screen
// in list order.
std::vector<std::pair<char, int>> Commands() {
  std::vector<std::pair<char, int>> out;
  for (const tFUNCCMD* n = OProcFunction::GetInstance().m_tReplyInfo.pFuncCmd; n; n = n->pNext)
    out.emplace_back(n->cFuncType, n->iScreen);
  return out;
}

// Walks the parsed print-block list and returns each block's printer and line count in list order.
std::vector<std::pair<char, size_t>> Blocks() {
  std::vector<std::pair<char, size_t>> out;
  for (const tPRINTDATA* b = OProcFunction::GetInstance().m_tReplyInfo.pPrintData; b; b = b->pNext)
    out.emplace_back(b->cPrinter, b->lines.size());
  return out;
}

class ReplyIntake : public TransTest {};
class Interpreter : public TransTest {};

}  // namespace

// The cases show that under protocol 0 the separator after a numbered command ends the list, while
// after a bare 'E' the next command is still read; protocol 1 reads every command. A command
// without a number gets screen -1, "B@@5" gives screen 5, and empty text gives one command of type
// '\0'.
TEST_F(ReplyIntake, FunctionCommandTextByDialect) {
  struct Case {
    std::string text;
    int protocol;
    std::vector<std::pair<char, int>> commands;
  } cases[] = {
      {"B001", 0, {{'B', 1}}},
      {"B001\x1D" "C002", 0, {{'B', 1}}},
      {"B001\x1D" "C002", 1, {{'B', 1}, {'C', 2}}},
      {"E\x1D" "B005\x1C", 0, {{'E', -1}, {'B', 5}}},
      {"B@@5", 0, {{'B', 5}}},
      {"E", 0, {{'E', -1}}},
      {"", 0, {{'\0', -1}}},
  };
  for (const auto& c : cases) {
    g_oConfiguration.m_iProtocol = c.protocol;
    Function(c.text.c_str());
    // The previous case's list is freed first, so each case is checked against a list built from
    // its own text alone.
    OProcFunction::GetInstance().vFreeFuncCmdMsg();
    ASSERT_EQ(OProcFunction::GetInstance().iSetFuncCmdMsg(reply_.get()), 0) << c.text;
    EXPECT_EQ(Commands(), c.commands) << c.text << " protocol " << c.protocol;
  }
  // A full field of commands without a terminator stays inside its 4096 bytes.
  g_oConfiguration.m_iProtocol = 1;
  // Each "E\x1D" pair yields one command, so a 4096-byte field gives 2048 commands and nothing is
  // read past the field.
  for (size_t i = 0; i < sizeof reply_->szFunction; i += 2) {
    reply_->szFunction[i] = 'E';
    reply_->szFunction[i + 1] = '\x1D';
  }
  ASSERT_EQ(OProcFunction::GetInstance().iSetFuncCmdMsg(reply_.get()), 0);
  EXPECT_EQ(Commands().size(), 2048u);
}

TEST_F(ReplyIntake, ReplyBlockCardDispositionSerialAndBuffers) {
  OProcFunction& p = OProcFunction::GetInstance();
  reply_->iNextState = 123;
  reply_->iSerial = 42;
  reply_->aiNotes[0] = 3;
  reply_->aiNotes[5] = 9;  // beyond the note type count
  const std::string track2 = "4761739001010010=" + std::string(23, '7');
  memcpy(reply_->acTrack2, track2.data(), 40);  // full, no terminator
  reply_->cBufferSelector = '2';
  memcpy(reply_->acBufferLength, "005", 3);
  strcpy(reply_->szBufferData, "HELLO");
  struct Case {
    int cardReturn;
    char before;
    char after;
  } cases[] = {{0, '0', '1'}, {0, '2', '1'}, {1, '1', '1'}, {1, '2', '0'}, {1, '0', '0'}};
  for (const auto& c : cases) {
    reply_->iCardReturn = c.cardReturn;
    p.vSetCardRetainFlag(c.before);
    ASSERT_EQ(p.iSetFuncCmdMsg(reply_.get()), 0);
    EXPECT_EQ(p.cGetCardRetainFlag(), c.after) << c.cardReturn << c.before;
  }
  EXPECT_EQ(p.m_tReplyInfo.iNextState, 123);
  EXPECT_EQ(p.m_tReplyInfo.aiNotes[0], 3);
  // Note index 5 is past the note type count, so its 9 is dropped and reads back as 0.
  EXPECT_EQ(p.m_tReplyInfo.aiNotes[5], 0);
  // The serial 42 is written zero-padded to four digits, and the buffer selector '2' with length
  // "005" puts the 5 bytes "HELLO" in buffer 67.
  EXPECT_EQ(Buffer(8934), "0042");
  EXPECT_EQ(Buffer(67), "HELLO");
  // All 40 track 2 bytes come back even without a terminator, both in the reply info and in buffer
  // 89.
  EXPECT_EQ(std::string(p.m_tReplyInfo.acTrack2), track2);
  EXPECT_EQ(Buffer(89), track2);
  EXPECT_NE(Journal().find("TRANSACTION SERIAL NUMBER:0042"), std::string::npos);

  OInService::GetInstance().m_iForcedClose = 1;
  ASSERT_EQ(p.iSetFuncCmdMsg(reply_.get()), 0);
  // A pending forced close overrides the reply's next state 123 with 255.
  EXPECT_EQ(p.m_tReplyInfo.iNextState, 255) << "forced close";
}

TEST_F(ReplyIntake, EmvResponseData) {
  OProcFunction& p = OProcFunction::GetInstance();
  struct Case {
    int arc;
    int convert;
    unsigned char b0, b1;
  } cases[] = {{-3, 0, 0x00, 0x00}, {0x3835, 0, 0x38, 0x35}, {0x3835, 1, 0x30, 0x30}, {0x3030, 1, 0x30, 0x30}};
  std::string iad(80, 'A');  // longer than the 16 bytes kept
  memcpy(reply_->szIAD, iad.data(), sizeof reply_->szIAD);
  for (const auto& c : cases) {
    Common(c.convert ? "[CUSTOMIZE]\nConvertARC=1\n" : "");
    reply_->iARC = c.arc;
    ASSERT_EQ(p.iSetFuncCmdMsg(reply_.get()), 0);
    EXPECT_EQ(p.m_acARC[0], c.b0) << c.arc;
    EXPECT_EQ(p.m_acARC[1], c.b1) << c.arc;
  }
  // The IAD is kept as hex text packed into at most 16 bytes, so the 'A' characters pair up into
  // 0xAA bytes.
  EXPECT_EQ(p.m_iIADLength, 16);
  EXPECT_EQ(p.m_acIAD[15], 0xAA);
}

TEST_F(ReplyIntake, PrintBlocksInOrderAndBounded) {
  PrintEntry(0, '1', "JOURNAL ONE\n");
  PrintEntry(1, '4', "SECOND BUFFER");
  for (int i = 0; i < 12; ++i) PrintEntry(2 + i, '2', "LINE\r\n", i == 4);
  ASSERT_EQ(OProcFunction::GetInstance().iSetFuncCmdMsg(reply_.get()), 0);
  // The printer '4' block comes before the journal block, and the twelve '2' entries split after
  // the entry passed true: five lines, then seven.
  EXPECT_EQ(Blocks(), (std::vector<std::pair<char, size_t>>{{'4', 1}, {'1', 1}, {'2', 5}, {'2', 7}}));
  // The last block has no entry passed true, so it stays marked incomplete.
  EXPECT_EQ(OProcFunction::GetInstance().m_tReplyInfo.pPrintData->pNext->pNext->pNext->iComplete, 0);

  // Journal text beyond its 2,048 bytes is cut; entries with blank lines stay within 250 lines a block.
  memset(reply_.get(), 0, sizeof(tTransReplyRecord));
  std::string big(2047, 'J');
  // Three entries of 2047 bytes would overflow the journal text, which keeps only the first 2047
  // characters.
  for (int i = 0; i < 3; ++i) PrintEntry(i, '1', big.c_str());
  g_pReceiptPrinter = new ReceiptPrinter();
  // The remaining entries all begin with a blank line, and they still end up as two blocks whose
  // second holds exactly kMaxLinesPerBlock lines.
  for (int i = 3; i < kReplyPrintEntries; ++i) PrintEntry(i, '2', "\r\nTEXT");
  ASSERT_EQ(OProcFunction::GetInstance().iSetFuncCmdMsg(reply_.get()), 0);
  delete g_pReceiptPrinter;
  g_pReceiptPrinter = nullptr;
  EXPECT_EQ(strlen(OProcFunction::GetInstance().m_szJournalText), 2047u);
  const auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].second, static_cast<size_t>(kMaxLinesPerBlock));
}

TEST(ReceiptText, WrapAndLineBreaksAndFormEscapes) {
  struct Case {
    std::string text;
    int limit;
    std::string wrapped;
  } cases[] = {
      {"ABCDEFGHIJ", 4, "ABCD\r\nEFGHIJ"},
      {"ABCDEFGHIJKLMN", 4, "ABCD\r\nEFGH\r\nIJKLMN"},
      {"AB\r\nCDEFGHIJ\r\n", 4, "AB\r\nCDEF\r\nGHIJ\r\n"},
      {"ABCD\r\nEF", 4, "ABCD\r\nEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(OProcFunction::sWrapText(c.text, c.limit), c.wrapped) << c.text;
  // '@' turns into CRLF; escaping puts a backslash before quotes and backslashes, while CR and the
  // 0x01 control byte are dropped.
  EXPECT_EQ(OProcFunction::sExpandLineBreaks("THANK@YOU"), "THANK\r\nYOU");
  EXPECT_EQ(OProcFunction::sEscapeFormText("A\"B\\C\rD\x01"), "A\\\"B\\\\CD");
}

// The table only knows 'P', so 'Z' is journaled as not found, code 42 goes to HLX with no data,
// nothing runs, and buffer 8935 gets no next state.
TEST_F(Interpreter, UnknownFunctionSendsTheStatusMessageAndRunsNothing) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  Table({{'P', "f", 1}});
  Function("Z001");
  reply_->iNextState = 100;
  EXPECT_EQ(Run(), NEXT_MSG);
  const auto got = RecordingWindow::Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 42u);
  EXPECT_TRUE(got[0].data.empty());
  EXPECT_NE(Journal().find("FUNCTION 'Z' NOT FOUND!"), std::string::npos);
  EXPECT_EQ(Buffer(8935), "") << "no next state";
}

// With no next state the stored PIN copy is wiped; under ResetFuncCMD=1 the reply goes on with
// next state 255 and the copy is kept.
TEST_F(Interpreter, NoNextStateClearsThePinCopy) {
  Table({{'P', "5", 0}});
  Function("P");
  strcpy(OInService::GetInstance().m_szPinBufferCopy, "1234ABCD");
  EXPECT_EQ(Run(), NEXT_MSG);
  EXPECT_EQ(OInService::GetInstance().m_szPinBufferCopy[0], '\0');

  Zep("[atm]\nResetFuncCMD=1\n");
  strcpy(OInService::GetInstance().m_szPinBufferCopy, "1234ABCD");
  EXPECT_EQ(Run(), NEXT_CMD) << "next state 255 instead";
  EXPECT_STREQ(OInService::GetInstance().m_szPinBufferCopy, "1234ABCD");
}

TEST_F(Interpreter, AReplyRunsOnce) {
  Table({{'P', "f", 1}});
  PrintEntry(0, '1', "ONCE ONLY\n");
  Function("P");
  reply_->iNextState = 100;
  EXPECT_EQ(Run(), NEXT_CMD);
  // Once a reply has run, parsing again yields NEXT_MSG and prints nothing more, so the journal
  // shows its text only once.
  EXPECT_EQ(OProcFunction::GetInstance().iParseFuncCmdMsg(), NEXT_MSG);
  EXPECT_EQ(Count(Journal(), "ONCE ONLY"), 1u);
}

TEST_F(Interpreter, DispenseFailuresReportTheDispenserFault) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  Table({{'D', "BEC", 1}});
  Function("D");
  reply_->iNextState = 100;
  struct Case {
    int notes;
    int denomination;
    const char* journal;
  } cases[] = {
      {41, 100, "DISPENSE FAILURE: NOTE COUNT(41) NOT ALLOWED"},
      {2, 0, "DISPENSE FAILURE: AmountFromCentral=0"},
      {2, 100, "DISPENSE FAILURE: DEVICE HARDWARE ERROR"},
  };
  for (const auto& c : cases) {
    reply_->aiNotes[0] = c.notes;
    g_oConfiguration.m_aDenomination[0].iDenomination = c.denomination;
    const size_t before = RecordingWindow::Received().size();
    EXPECT_EQ(Run(), NEXT_MSG) << c.journal;
    EXPECT_NE(Journal().find(c.journal), std::string::npos) << c.journal;
    const auto got = RecordingWindow::Received();
    ASSERT_EQ(got.size(), before + 1) << c.journal;
    EXPECT_EQ(got.back().code, 8u) << "device fault";
    EXPECT_EQ(got.back().data.substr(0, 2), "E2");
    EXPECT_EQ(Buffer(8935), "") << "no next state after a fault";
  }
  // Each of the three runs journals the reply's arrival before its dispense fails.
  EXPECT_EQ(Count(Journal(), "TRANSACTION RES. RECEIVED"), 3u);
}

TEST_F(Interpreter, BackgroundReceiptPrintWorksOnItsOwnCopy) {
  Common("[RPTR]\nThreadPrint=1\n");
  std::ofstream(dir_ + "/Vistel/screen.ini") << "";
  std::filesystem::create_directories(dir_ + "/Vistel");
  std::ofstream(dir_ + "/Vistel/screen.ini") << "[ReceiptCustomization]\nHead=BANK@BRANCH\nTail=BYE\n";
  Table({{'P', "4", 1}});
  Function("P");
  for (int i = 0; i < 200; ++i) PrintEntry(i, '2', "RECEIPT LINE\r\n");
  reply_->iNextState = 100;
  g_pReceiptPrinter = new ReceiptPrinter();
  const std::string receipt = sim::Printers::OutputPath("receipt");
  const size_t before = ReadFile(receipt).size();
  EXPECT_EQ(Run(), NEXT_CMD);
  std::string expected;
  // The expected receipt is taken from the blocks before they are freed.
  for (const tPRINTDATA* b = OProcFunction::GetInstance().m_tReplyInfo.pPrintData; b; b = b->pNext)
    for (const tPrintLine& line : b->lines) expected += line.sText;
  // The caller frees the lists and the next reply overwrites the record at once.
  OProcFunction::GetInstance().vFreeFuncCmdMsg();
  memset(reply_.get(), 0xEE, sizeof(tTransReplyRecord));
  OProcFunction::GetInstance().vJoinPrintThread();
  delete g_pReceiptPrinter;
  g_pReceiptPrinter = nullptr;
  const std::string printed = ReadFile(receipt).substr(before);
  EXPECT_NE(expected.find("RECEIPT LINE"), std::string::npos);
  // The printer output must be exactly the collected lines followed by the cut line, and the
  // journal gets no receipt-printer lines.
  EXPECT_EQ(printed, expected + "\n-------- CUT --------\n") << "the whole copy, then the cut";
  EXPECT_EQ(Count(Journal(), "RECEIPT PRINTER | "), 0u) << "the printer took the receipt";
}

TEST_F(Interpreter, FormPrintWritesEscapedRows) {
  Common("[RPTR]\nHLXPrint=2\nFontName=Mono\"Face\n");
  g_oConfiguration.m_iReceiptPrinterType = 1;
  OProcFunction& p = OProcFunction::GetInstance();
  const std::string form = dir_ + "/ZEPReceiptForm.WFM";
  // HLXPrint=2 with printer type 1 sends the receipt as a form written to this file instead of as
  // plain lines.
  snprintf(p.m_szFormFile, sizeof p.m_szFormFile, "%s", form.c_str());
  Table({{'P', "4", 1}});
  Function("P");
  PrintEntry(0, '2', "SAY \"HI\"\r\nNEXT\\ROW\r\n", true);
  reply_->iNextState = 100;
  EXPECT_EQ(Run(), NEXT_CMD);
  std::string bytes = ReadFile(form);
  ASSERT_GE(bytes.size(), 2u);
  // The form starts with the UTF-16 little-endian byte-order mark FF FE.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::string text;
  // Taking every second byte from offset 2 keeps the low byte of each UTF-16 unit, which is enough
  // for this ASCII text.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i];
  EXPECT_NE(text.find("INITIALVALUE \"SAY \\\"HI\\\"\""), std::string::npos) << text;
  EXPECT_NE(text.find("INITIALVALUE \"NEXT\\\\ROW\""), std::string::npos) << text;
  EXPECT_NE(text.find("FONT \"Mono\\\"Face\""), std::string::npos) << text;
  // The two CRLF-ended lines give two fields and a size of two rows; quotes and backslashes are
  // escaped in the values and in the font name.
  EXPECT_NE(text.find("SIZE 40, 2"), std::string::npos) << text;
  EXPECT_EQ(Count(text, "XFSFIELD"), 2u);
}
