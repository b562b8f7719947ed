/*
 * Tests the day-file trace logger and the TLog helpers inside a scratch run folder with a fake
 * clock, so file names and time stamps are fixed and whole files can be compared. Each test first
 * writes the [LOG] section of commonconfig.ini and then creates its loggers. The log tests cover
 * time stamps, name patterns, line ends, two-line errors, the switch at midnight, renaming a day
 * file of the other encoding, scrambling, hex dumps and card-number masking. The record tests
 * check the fixed-place files for captured cards, timeouts, EDC and abnormal transactions. For
 * abnormal transactions they also check the message sent through a recording pipe client and the
 * calls counted by a cash-deposit subclass.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/LOGMODULE/TLog.h"
#include "deposit/CashDepositImp.h"
#include "generic/OGeneric.h"
#include "log_test_support.h"

using logtest::ReadFile;
using logtest::RunFolder;
using logtest::WriteFile;

namespace {

class TraceLogTest : public ::testing::Test {
 protected:
  RunFolder run_{"tracelog"};
  // By default this reads the TRACE file of the fixed clock's day under Log/, named TRACE plus
  // yymmdd.
  std::string TraceFile(const char* name = "TRACE240305.log") { return ReadFile(run_.Path(std::string("Log/") + name)); }
};

TEST_F(TraceLogTest, DefaultDailyFileAndTimeStamp) {
  run_.Config("");
  TPrintLog log("TRACE");
  // Every line gets a "yyyy-mm-dd hh:mm:ss.mmm " stamp, and "\n" becomes "\r\n". vPrintCode adds
  // the code in upper-case hex in brackets (0x2af gives [2AF]), and vPrintNo adds a three-digit
  // decimal [007] followed by a space.
  log.vPrint("ENTER ZERO STATE.\n");
  log.vPrintCode(0x2af, "CODE LINE");
  log.vPrintNo(7, "NUMBERED");
  EXPECT_EQ(TraceFile(),
            "2024-03-05 14:07:09.042 ENTER ZERO STATE.\r\n"
            "2024-03-05 14:07:09.042 [2AF]CODE LINE\r\n"
            "2024-03-05 14:07:09.042 [007] NUMBERED\r\n");
}

TEST_F(TraceLogTest, NamePatternAndFolderFromConfiguration) {
  run_.Config("TRACE_NameFormatDate=T%04d-%02d-%02d.txt\nIcc_NameFormatDate=I%s.txt\nIcc=" + run_.Path("icc") + "\n");
  TPrintLog trace("TRACE");
  TPrintLog icc("Icc");
  trace.vPrintRaw("a\n");
  icc.vPrintRaw("b\n");
  // The TRACE pattern's three number fields take the year, month and day. Icc falls back to its
  // default name, inside the folder set by its own key.
  EXPECT_EQ(TraceFile("T2024-03-05.txt"), "a\r\n");
  // A pattern with a text conversion is not used as a format.
  EXPECT_EQ(ReadFile(run_.Path("icc/Icc240305.log")), "b\r\n");
}

TEST_F(TraceLogTest, LineEndRules) {
  run_.Config("");
  TPrintLog log("TRACE");
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc", "abc\r\n"}, {"abc\n", "abc\r\n"}, {"abc\r\n", "abc\r\n"}, {"\r\n", "\r\n"}, {"x", "x"}, {"", ""},
  };
  std::string expected;
  // The cases show that "abc" gains "\r\n" and a lone "\r\n" stays as it is, while the single "x"
  // and the empty text are written as given.
  for (const auto& c : cases) {
    log.vWriteText(c.in);
    expected += c.out;
  }
  EXPECT_EQ(TraceFile(), expected);
}

TEST_F(TraceLogTest, ErrorAndWarningWriteTwoLines) {
  run_.Config("");
  TPrintLog log("TRACE");
  log.vPrintError("DISPENSE %d FAILED\n", 3);
  log.vPrintWarningCode(16, "LOW");
  // Each call writes a stamped header line with the marker. The error's message follows as a bare
  // line, while the warning's message gets its own stamp and the code in hex, so 16 appears as
  // [10].
  EXPECT_EQ(TraceFile(),
            "2024-03-05 14:07:09.042 [ERROR] \r\nDISPENSE 3 FAILED\r\n"
            "2024-03-05 14:07:09.042 [WARNING] \r\n2024-03-05 14:07:09.042 [10]LOW\r\n");
}

TEST_F(TraceLogTest, NullFormatIsReportedAndTheLogGoesOn) {
  run_.Config("");
  TPrintLog log("TRACE");
  log.vPrint(nullptr);
  log.vPrintCode(1, nullptr);
  log.vPrintRaw(nullptr);
  log.vPrint("NEXT");
  // Null formats write nothing the test relies on; it checks only that the next line still
  // arrives.
  EXPECT_NE(TraceFile().find("2024-03-05 14:07:09.042 NEXT\r\n"), std::string::npos);
}

TEST_F(TraceLogTest, DaySwitchAtMidnight) {
  run_.Config("");
  // The clock is 100 ms before midnight, so advancing it by 200 ms moves the second line into the
  // next day's file, stamped 00:00:00.100.
  run_.Clock().SetLocal(platform::LocalEpochMsOf(2024, 3, 5, 23, 59, 59, 900));
  TPrintLog log("TRACE");
  log.vPrint("BEFORE");
  run_.Clock().Advance(200);
  log.vPrint("AFTER");
  EXPECT_EQ(TraceFile(), "2024-03-05 23:59:59.900 BEFORE\r\n");
  EXPECT_EQ(TraceFile("TRACE240306.log"), "2024-03-06 00:00:00.100 AFTER\r\n");
}

TEST_F(TraceLogTest, UnicodeLogRenamesAnAnsiFileOfTheDay) {
  run_.Config("UnicodeLog=1\n");
  WriteFile(run_.Path("Log/TRACE240305.log"), "old ansi\r\n");
  TPrintLog log("TRACE");
  log.vPrintRaw("AB\n");
  // The new file starts with the FF FE byte-order mark followed by UTF-16LE text, 2 + 4*2 = 10
  // bytes. The old ANSI file is renamed to its name, a dot, the full time stamp and "bak_asc".
  EXPECT_EQ(TraceFile(), std::string("\xFF\xFE" "A\0B\0\r\0\n\0", 10));
  EXPECT_EQ(ReadFile(run_.Path("Log/TRACE240305.log.20240305140709042bak_asc")), "old ansi\r\n");
}

TEST_F(TraceLogTest, AnsiLogRenamesAUnicodeFileOfTheDay) {
  run_.Config("UnicodeLog=0\n");
  WriteFile(run_.Path("Log/TRACE240305.log"), std::string("\xFF\xFE" "A\0", 4));
  TPrintLog log("TRACE");
  log.vPrintRaw("AB\n");
  EXPECT_EQ(TraceFile(), "AB\r\n");
  // A day file that starts with the byte-order mark is renamed with "bak_uni" and keeps its 4
  // bytes, while the new file is plain text.
  EXPECT_EQ(ReadFile(run_.Path("Log/TRACE240305.log.20240305140709042bak_uni")).size(), 4u);
}

TEST_F(TraceLogTest, ScrambledLineRestoresToThePlainLine) {
  run_.Config("LogEncrypt=1\n");
  TPrintLog log("TRACE");
  ASSERT_TRUE(log.IsLogEncrypt());
  log.vPrintRaw("PAN 123456 OK\n");
  std::string written = TraceFile();
  // No plain text reaches the file, and applying the scramble again to the whole file restores it,
  // because cScrambleChar undoes itself for every value from 1 to 126.
  EXPECT_EQ(written.find("PAN"), std::string::npos);
  TLog::vScrambleText(written);
  EXPECT_EQ(written, "PAN 123456 OK\r\n");
  for (int b = 1; b <= 126; ++b) EXPECT_EQ(static_cast<unsigned char>(TLog::cScrambleChar(TLog::cScrambleChar(b))), b);
}

TEST_F(TraceLogTest, HexDumpLinesAndLimit) {
  run_.Config("");
  TPrintLog log("TRACE");
  unsigned char data[2000];
  for (int i = 0; i < 2000; ++i) data[i] = static_cast<unsigned char>(i);
  log.vPrintHex(data, 20);
  // Each byte is written as two hex digits and a space, 16 per line, so 20 bytes make one full
  // line and a line of four.
  EXPECT_EQ(TraceFile(),
            "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n10 11 12 13 \r\n");
  TPrintLog big("Icc");
  big.vPrintHex(data, 2000);
  const std::string all = TraceFile("Icc240305.log");
  size_t lines = 0;
  for (size_t p = 0; (p = all.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  // 2000 bytes would need 125 lines at 16 per line, yet the Icc file ends up with exactly 100 line
  // ends.
  EXPECT_EQ(lines, 100u);
}

TEST_F(TraceLogTest, LogsWithoutFolderWriteNothing) {
  run_.Config("");
  TPrintLog cam("CAM");
  TPrintLog ejdata("EJDATA");
  cam.vPrint("X");
  ejdata.vPrint("Y");
  // CAM and EJDATA have no folder configured, so their output creates no file.
  EXPECT_STREQ(cam.GetFolder(), "");
  EXPECT_STREQ(ejdata.GetFolder(), "");
  EXPECT_FALSE(std::filesystem::exists(run_.Path("Log/CAM240305.log")));
}

TEST(MaskCardNo, KeepsFirstSixAndLastFour) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"1234567890", "1234567890"},
      {"12345678901", "123456*8901"},
      {"4111111111111111", "411111******1111"},
      {"1234567890123456789012345678901", "123456*********************8901"},
      {"12345678901234567890123456789012", "12345678901234567890123456789012"},
  };
  // Numbers of 11 to 31 digits keep their first six and last four: 11 digits hide 1 and 31 digits
  // hide 21. Numbers of 10 digits and of 32 digits stay unchanged.
  for (const auto& c : cases) {
    std::string text(c.in);
    TLog::vMaskCardNo(text.data());
    EXPECT_EQ(text, c.out) << c.in;
  }
}

class RecordFileTest : public TraceLogTest {
 protected:
  // Record files sit at fixed paths relative to the run folder, not in the day logs.
  std::string Record(const char* rel) { return ReadFile(run_.Path(rel)); }
};

TEST_F(RecordFileTest, CapturedCardRecordMasksTheCallersText) {
  run_.Config("");
  TPrintLog log("TRACE");
  char card[] = "4111111111111111";
  log.vWriteCardCapturedRecord(card);
  char none[] = "";
  log.vWriteCardCapturedRecord(none);
  // The caller's own array is masked in place. An empty number is recorded as UNREAD, and each
  // line is stamped yymmdd hh:mm:ss.
  EXPECT_STREQ(card, "411111******1111");
  EXPECT_EQ(Record("ab_record/CardCaptured/cardcaptured.txt"),
            "240305 14:07:09 411111******1111\r\n240305 14:07:09 UNREAD\r\n");
}

TEST_F(RecordFileTest, TimeoutRecordGetsTextModeLineEnds) {
  run_.Config("");
  TPrintLog log("TRACE");
  log.vWriteTimeoutRecord("4111111111111111", "ABC", "000100");
  // Each line ends in "\r\r\n": the "\r\n" that was written gains another carriage return when it
  // goes out through a text-mode file.
  EXPECT_EQ(Record("ab_record/Timeout/ab_record.txt"),
            "240305 14:07:09 TRANSACTION TIMEOUT:\r\r\n411111******1111  ABC  000100\r\r\n");
}

TEST_F(RecordFileTest, EdcRecordFoldsLineEnds) {
  run_.Config("");
  TPrintLog log("TRACE");
  log.vWriteEdcRecord("LINE1\r\n\r\nLINE2\r\n");
  log.vWriteEdcRecord("");
  log.vWriteEdcRecord("X");
  const std::string lead(20, ' ');
  // Each record starts with 20 spaces and "LUNO002a". A run of line ends becomes a single 'a', so
  // "\r\n\r\n" gives one 'a'. Text without a line end is closed with " a", and that includes the
  // empty text.
  EXPECT_EQ(Record("Log/EDC/EDCLOCAL.DAT"), lead + "LUNO002aLINE1aLINE2a\r\n" + lead + "LUNO002a a\r\n" + lead +
                                                "LUNO002aX a\r\n");
}

class RecordingPipe : public IAppPipeClient {
 public:
  // Any request that waits for an answer fails; only one-way sends are recorded.
  int iSendAndReceive(const char*, const std::string&, std::string&, DWORD) override { return -1; }
  int iSend(const char* pipe, const std::string& request) override {
    lastPipe = pipe;
    last = request;
    return 0;
  }
  std::string lastPipe, last;
};

class CountingFacade : public CashDepositImp {
 public:
  // Counts the checkout messages instead of sending them.
  int SendMsgToCheckOut() override { return ++sent; }
  int sent = 0;
};

TEST_F(RecordFileTest, AbnormalRecordKeepsOnlyTheMaskedCardNumber) {
  run_.Config("");
  TPrintLog log("TRACE");
  RecordingPipe pipe;
  CountingFacade facade;
  // With cash-in active, this subclass installed as the instance and the pending flag set, the
  // record is handed on to checkout and the flag is cleared.
  facade.SetCashInActive(1);
  CashDepositImp::SetInstance(&facade);
  g_oGeneric.vSetAppPipeClient(&pipe);
  g_iAbnormalRecordPending = 1;

  auto* rec = new tAbnormalTransRecord();
  memset(rec, 0, sizeof(*rec));
  strcpy(rec->acCardNo, "6222021234567890123");
  rec->iKind = 1;
  rec->iUnitCount = 2;
  rec->aUnits[0] = {1, {'C', 'A', 'S'}, 100, 5, {'C', 'N', 'Y'}};
  rec->aUnits[1] = {2, {0}, 50, 3, {0}};
  strcpy(rec->acCode, "E01");
  rec->iTotal = 8;
  rec->iFirstCount = 5;
  rec->iSecondCount = 3;
  strcpy(rec->acReason, "JAM\nIN TRANSPORT");
  strcpy(rec->acDetail, "DETAIL");
  // The 19-digit card shows six digits and four digits with 9 hidden. Kind 1 is written as CASH,
  // the counts are right-aligned in 4 columns, the newline in the reason becomes a space, and
  // there is one block per unit.
  log.vWriteAbnormalRecord(*rec);

  const std::string line = Record("ab_record/Timeout/ab_record.txt");
  EXPECT_EQ(line,
            "2024-03-05 14:07:09 ;622202*********0123;CASH;   8;   5;   3;E01;JAM IN TRANSPORT;002;"
            "    1|CAS|   100|    5|CNY,    2|   |    50|    3,;DETAIL\r\n");
  // The control application hears of it, also without the full card number.
  EXPECT_EQ(pipe.lastPipe, "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL");
  // The message is a 16-character header followed by a fixed-size deposit record. The record
  // begins with the kind text and holds the masked number at kCardNumberOffset, and the full
  // number appears nowhere in it.
  ASSERT_EQ(pipe.last.size(), 16u + tDepositInfoRecord::kSize);
  EXPECT_EQ(pipe.last.substr(0, 16), "0000316300224505");
  EXPECT_STREQ(pipe.last.c_str() + 16, "ABNORMAL_CASH_DEPOSIT");
  EXPECT_STREQ(pipe.last.c_str() + 16 + tDepositInfoRecord::kCardNumberOffset, "622202*********0123");
  EXPECT_EQ(pipe.last.find("6222021234567890123"), std::string::npos);
  EXPECT_EQ(facade.sent, 1);
  EXPECT_EQ(g_iAbnormalRecordPending, 0);

  // A dispense record without units or card; the retract is not handed on.
  memset(rec, 0, sizeof(*rec));
  rec->iUnitCount = 0;
  g_iAbnormalRecordPending = 1;
  // Kind 0 is written as DISP, with an empty card and code, "UNKNOWN" as the reason and 000 units.
  // The pipe still gets a DISPENSE message, but checkout is not called again.
  log.vWriteAbnormalRecord(*rec);
  EXPECT_NE(Record("ab_record/Timeout/ab_record.txt").find("2024-03-05 14:07:09 ;  ;DISP;   0;   0;   0; ;UNKNOWN;000;   ;   \r\n"),
            std::string::npos);
  EXPECT_EQ(facade.sent, 1);
  EXPECT_STREQ(pipe.last.c_str() + 16, "ABNORMAL_CASH_DISPENSE");

  g_oGeneric.vSetAppPipeClient(nullptr);
  CashDepositImp::SetInstance(nullptr);
  g_iAbnormalRecordPending = 0;
  delete rec;
}

TEST_F(RecordFileTest, AbnormalRecordBoundsTheUnitCount) {
  run_.Config("");
  TPrintLog log("TRACE");
  auto* rec = new tAbnormalTransRecord();
  memset(rec, 0, sizeof(*rec));
  rec->iKind = 0;
  rec->iUnitCount = 100000;
  memset(rec->acCardNo, '1', sizeof(rec->acCardNo));  // not terminated
  // A unit count of 100000 is written as 200. The card field, filled without a terminating zero,
  // is masked over its full 30 characters: six kept, twenty hidden and four kept.
  log.vWriteAbnormalRecord(*rec);
  const std::string line = Record("ab_record/Timeout/ab_record.txt");
  EXPECT_NE(line.find(";200;"), std::string::npos);
  EXPECT_NE(line.find(";111111********************1111;"), std::string::npos);
  delete rec;
}

}  // namespace
