#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "Hardware/OJournalDev.h"
#include "KIB_PTR.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "generic/OAppPipeClient.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "log_test_support.h"
#include "print/OXmlData.h"

using logtest::ReadFile;
using logtest::RunFolder;
using logtest::WriteFile;

extern char** environ;

namespace {

// The control application on the journal pipe: answers as told.
class FakeControlApp : public IAppPipeClient {
 public:
  enum Mode { kEcho, kRewrite, kSilent, kShort };
  // Records every call. kSilent fails with no answer, and kEcho returns the request. kShort
  // returns one byte less than a whole record. kRewrite changes the record's text and fills
  // acStamp1 without a terminator.
  int iSendAndReceive(const char* pipe, const std::string& request, std::string& answer, DWORD timeoutMs) override {
    ++calls;
    lastPipe = pipe;
    lastTimeout = timeoutMs;
    lastRequest = request;
    if (mode == kSilent) return -1;
    answer = request;
    if (mode == kShort) answer.resize(answer.size() - 1);
    if (mode == kRewrite) {
      tJournalRecord record;
      // The record follows the 16-character header, so it is copied out, changed and copied back
      // at offset 16.
      memcpy(&record, answer.data() + 16, sizeof(record));
      strcpy(record.acText, "CHANGED BY APP");
      memset(record.acStamp1, 'Z', sizeof(record.acStamp1));  // not terminated
      memcpy(answer.data() + 16, &record, sizeof(record));
    }
    return 0;
  }
  int iSend(const char*, const std::string&) override { return 0; }
  Mode mode = kEcho;
  int calls = 0;
  std::string lastPipe, lastRequest;
  DWORD lastTimeout = 0;
};

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names the EJDATA journal's folder, where LongEntryIsCutForEjOnly finds its file.
    run_.Config("EJDATA=" + run_.Path("ejdata") + "\n");
    printer_ = new OJournalDev();
    g_pJournalDev = printer_;
    g_oConfiguration.m_iJournalPrinterType = 1;
    g_oGeneric.vSetAppPipeClient(&app_);
    ptr_sim::SetJournalFault(0);
    // The printer output file grows across tests, so its size now marks where this test's output
    // begins.
    printedBefore_ = ReadFile(ptr_sim::JournalOutputPath()).size();
  }
  void TearDown() override {
    g_oGeneric.vSetAppPipeClient(nullptr);
    g_oConfiguration.m_iJournalPrinterType = 0;
    g_pJournalDev = nullptr;
    delete printer_;
    ptr_sim::SetJournalFault(0);
  }
  void Zep(const std::string& text) { WriteFile(run_.Path("ZEPConfig.ini"), text); }
  // The fake date 2024-03-05 gives the file name EJ240305.log.
  std::string EjFile() { return ReadFile(run_.Path("Log/EJ240305.log")); }
  // What the journal printer printed during this test.
  std::string Printed() { return ReadFile(ptr_sim::JournalOutputPath()).substr(printedBefore_); }

  RunFolder run_{"journal"};
  FakeControlApp app_;
  OJournalDev* printer_ = nullptr;
  size_t printedBefore_ = 0;
};

TEST_F(JournalTest, RoutesByCategoryToFileAndPrinter) {
  Zep("[Journal]\nMode=1\n[journalprinter_log]\nLOG_HOST_JOURNAL=1\nLOG_STATE_FLOW=1\n[EJ_LOG]\nLOG_DEVICE_ERR=0\n");
  TBaseJournalLog ej("EJ", 0, 0, 0, 0);
  TJournalLog journal(&ej);
  ASSERT_TRUE(journal.bLoadSwitches(run_.Path("ZEPConfig.ini").c_str(), 1, 1));
  journal.vLog(0, "ENTER IN SERVICE MODE");
  journal.vLog(1, "DEVICE LINE");   // file switch off, printer on
  journal.vLog(8, "HOST JOURNAL");  // never printed
  journal.vLog(12, "NO KEYS");      // file only
  journal.vLog(4, "STATE FLOW");    // file switch off by default, printer on here
  journal.vLogError(9, "DISPENSE FAILED");
  journal.vLogRaw(0, "RAW LINE");
  // File lines carry the full millisecond stamp and CRLF, errors add "###ERROR: ", and raw lines
  // have no stamp. Categories 1 and 4 are missing here because their file switches are off.
  EXPECT_EQ(EjFile(),
            "2024-03-05 14:07:09.042 ENTER IN SERVICE MODE\r\n"
            "2024-03-05 14:07:09.042 HOST JOURNAL\r\n"
            "2024-03-05 14:07:09.042 NO KEYS\r\n"
            "2024-03-05 14:07:09.042 ###ERROR: DISPENSE FAILED\r\n"
            "RAW LINE\r\n");
  // Printer lines carry the short "240305 14:07:09 " stamp and no line end. Categories 8 and 12
  // are absent because they are not sent to the printer.
  EXPECT_EQ(Printed(),
            "240305 14:07:09 ENTER IN SERVICE MODE"
            "240305 14:07:09 DEVICE LINE"
            "240305 14:07:09 STATE FLOW"
            "240305 14:07:09 ###ERROR: DISPENSE FAILED"
            "RAW LINE");
  EXPECT_EQ(g_bJournalPrinterFault, 0);
}

TEST_F(JournalTest, JournalModeZeroPrintsNothing) {
  Zep("[Journal]\nMode=0\n");
  TBaseJournalLog ej("EJ", 0, 0, 0, 0);
  TJournalLog journal(&ej);
  journal.bLoadSwitches(run_.Path("ZEPConfig.ini").c_str(), 1, 1);
  for (int category : {0, 1, 2, 3, 9, 10, 18, 20, 39}) journal.vLog(category, "LINE %d", category);
  EXPECT_EQ(Printed(), "");
  EXPECT_NE(EjFile().find("LINE 18"), std::string::npos);
}

TEST_F(JournalTest, FailingPrinterLeavesItsLinesInTheResumeStore) {
  Zep("[Journal]\nMode=1\n");
  TBaseJournalLog ej("EJ", 0, 0, 0, 0);
  TJournalLog journal(&ej);
  journal.bLoadSwitches(run_.Path("ZEPConfig.ini").c_str(), 1, 1);
  // Fault -14 makes printing fail, so the line is held in the resume store and the fault flag is
  // raised.
  ptr_sim::SetJournalFault(-14);
  journal.vLog(3, "CARD INSERTED");
  EXPECT_EQ(g_bJournalPrinterFault, 1);
  EXPECT_EQ(Printed(), "");
  OXmlData& store = OXmlData::oGetInstance();
  std::string cursor;
  bool found = false;
  // Walks the store with a cursor and deletes the matching record, leaving the store as later
  // tests expect.
  while (store.iGetNextResumeData(cursor)) {
    if (store.strGetValue(2) != "240305 14:07:09 CARD INSERTED") continue;
    found = true;
    EXPECT_EQ(store.strGetValue(0), "2024-03-05 14:07:09");
    EXPECT_EQ(store.strGetValue(1), "0");
    store.bDeleteRecord(cursor);
  }
  EXPECT_TRUE(found);
  // Once the printer works again, lines are printed and the flag clears.
  ptr_sim::SetJournalFault(0);
  journal.vLog(3, "NEXT CARD");
  EXPECT_EQ(g_bJournalPrinterFault, 0);
  EXPECT_EQ(Printed(), "240305 14:07:09 NEXT CARD");
}

TEST_F(JournalTest, RoundTripThroughTheControlApplication) {
  Zep("");
  TBaseJournalLog ej("EJ", 0, 0, 0, 0);
  TJournalLog journal(&ej);
  journal.bLoadSwitches(run_.Path("ZEPConfig.ini").c_str(), 0, 1);

  app_.mode = FakeControlApp::kEcho;
  journal.vLog(0, "FIRST");
  ASSERT_EQ(app_.calls, 1);
  EXPECT_EQ(app_.lastPipe, "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ");
  // One pipe call per entry, on the journal pipe, with a 300000 ms timeout. The request is the
  // 16-character header followed by the whole record.
  EXPECT_EQ(app_.lastTimeout, 300000u);
  ASSERT_EQ(app_.lastRequest.size(), 16u + sizeof(tJournalRecord));
  EXPECT_EQ(app_.lastRequest.substr(0, 16), "0000318100017458");
  tJournalRecord sent;
  memcpy(&sent, app_.lastRequest.data() + 16, sizeof(sent));
  EXPECT_STREQ(sent.acText, "FIRST");
  EXPECT_STREQ(sent.acLogName, "EJ");
  EXPECT_STREQ(sent.acFileName, "EJ240305.log");
  // int32_t{...} reads the packed field as a value instead of binding a reference to it.
  EXPECT_EQ(int32_t{sent.iFileOn}, 1);
  EXPECT_STREQ(sent.acStamp1, "2024-03-05 14:07:09.042 ");

  app_.mode = FakeControlApp::kRewrite;
  journal.vLog(0, "SECOND");
  app_.mode = FakeControlApp::kSilent;
  journal.vLog(0, "THIRD");
  app_.mode = FakeControlApp::kShort;
  journal.vLog(0, "FOURTH");
  const std::string stamp = "2024-03-05 14:07:09.042 ";
  // The rewritten answer replaces stamp and text; its unterminated stamp shows up as 127 'Z's.
  // Silent and short answers leave the entry written as it was.
  EXPECT_EQ(EjFile(), stamp + "FIRST\r\n" + std::string(127, 'Z') + "CHANGED BY APP\r\n" + stamp + "THIRD\r\n" +
                          stamp + "FOURTH\r\n");
}

TEST_F(JournalTest, LongEntryIsCutForEjOnly) {
  Zep("");
  TBaseJournalLog ej("EJ", 0, 0, 0, 0);
  TBaseJournalLog ejdata("EJDATA", 0, 0, 0, 0);
  TJournalLog journal(&ej);
  TJournalLog journalData(&ejdata);
  journal.bLoadSwitches(run_.Path("ZEPConfig.ini").c_str(), 0, 1);
  journalData.bLoadSwitches(run_.Path("ZEPConfig.ini").c_str(), 0, 0);
  const std::string text(20000, 'x');
  journal.vLogRaw(0, "%s", text.c_str());
  journalData.vLogRaw(0, "%s", text.c_str());
  // The 20000-character raw line is cut to 16191 characters in the EJ file, while EJDATA keeps it
  // whole.
  EXPECT_EQ(EjFile(), std::string(16191, 'x') + "\r\n");
  EXPECT_EQ(ReadFile(run_.Path("ejdata/EJDATA240305.log")), text + "\r\n");
}

// The control application stand-in, over the real journal pipe.
class ControlAppProcess {
 public:
  ControlAppProcess() {
    std::string bin = atm_test::BinPath("outside/ControlApp");
    if (access(bin.c_str(), X_OK) != 0) return;
    char arg[] = "--end-with-parent";
    char* argv[] = {bin.data(), arg, nullptr};
    if (posix_spawn(&pid_, bin.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    const std::string ready = atm_test::RuntimeDir() + "/ControlApp/ready";
    for (int i = 0; pid_ > 0 && i < 500 && access(ready.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~ControlAppProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Running() const { return pid_ > 0; }
  // How it answers the journal record (message 3181).
  void Answer(const std::string& settings) {
    WriteFile(atm_test::RuntimeDir() + "/ControlApp.ini", "[VARNEL_3181]\n" + settings);
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(JournalTest, RoundTripThroughTheControlApplicationOverItsPipe) {
  ControlAppProcess control;
  if (!control.Running()) GTEST_SKIP() << "the control application stand-in is not built";
  // Replaces the fake client with the real pipe client for this test only; TearDown clears it
  // again.
  g_oGeneric.vSetAppPipeClient(&g_oAppPipeClient);
  Zep("");
  TBaseJournalLog ej("EJ", 0, 0, 0, 0);
  TJournalLog journal(&ej);
  journal.bLoadSwitches(run_.Path("ZEPConfig.ini").c_str(), 0, 1);
  const std::string stamp = "2024-03-05 14:07:09.042 ";

  control.Answer("Answer=echo\n");
  journal.vLog(0, "UNCHANGED");
  // The application rewrites the entry text (offset 286 of the record): "CHANGED".
  control.Answer("Answer=echo\nPatch=286:4348414E47454400\n");
  journal.vLog(0, "SECOND");
  // An answer that is not a whole record leaves the entry as it was.
  control.Answer("Answer=fixed\nData=SHORT\n");
  journal.vLog(0, "THIRD");
  EXPECT_EQ(EjFile(), stamp + "UNCHANGED\r\n" + stamp + "CHANGED\r\n" + stamp + "THIRD\r\n");

  // No answer: the entry is written as it was.
  control.Answer("Answer=none\n");
  journal.vLog(0, "FOURTH");
  // Only the part after THIRD is compared, so this checks just the FOURTH line.
  EXPECT_EQ(EjFile().substr(EjFile().find("THIRD\r\n") + 7), stamp + "FOURTH\r\n");

  // Each entry went whole on the journal pipe: the 16-character header and the record.
  const std::string requests = ReadFile(atm_test::RuntimeDir() + "/ControlApp/requests.log");
  const std::string line = " IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ 3181 17458 17474\n";
  size_t whole = 0;
  for (size_t p = 0; (p = requests.find(line, p)) != std::string::npos; p += line.size()) ++whole;
  EXPECT_EQ(whole, 4u) << requests;
}

}  // namespace

namespace {

// Lines held while the journal printer was unusable are printed by the
// resume worker once it works again, and leave the store.
TEST_F(JournalTest, ResumeWorkerPrintsTheHeldLines) {
  Zep("[Journal]\nMode=1\n");
  TBaseJournalLog ej("EJ", 0, 0, 0, 0);
  TJournalLog journal(&ej);
  journal.bLoadSwitches(run_.Path("ZEPConfig.ini").c_str(), 1, 1);
  OXmlData& store = OXmlData::oGetInstance();
  std::string cursor;
  while (store.iGetNextResumeData(cursor)) store.bDeleteRecord(cursor);
  ptr_sim::SetJournalFault(-14);
  journal.vLog(3, "HELD ONE");
  journal.vLog(3, "HELD TWO");
  EXPECT_EQ(Printed(), "");
  EXPECT_FALSE(store.bIsEmpty());
  ptr_sim::SetJournalFault(0);
  // Runs the resume routine directly on this thread. It prints a banner, then the held lines in
  // the order they were held, and empties the store.
  EXPECT_EQ(OGeneric::ResumeJournalThread(nullptr), 0u);
  EXPECT_EQ(Printed(), "BEGIN RESUME JOURNAL!\n240305 14:07:09 HELD ONE240305 14:07:09 HELD TWO");
  EXPECT_TRUE(store.bIsEmpty());
  // Without a configured journal printer nothing is held.
  g_oConfiguration.m_iJournalPrinterType = 0;
  ptr_sim::SetJournalFault(-14);
  journal.vLog(3, "NOT HELD");
  EXPECT_TRUE(store.bIsEmpty());
}

// The configuration loads the switches of the EJDATA and EJFILE journals;
// the hub writes to them when the configuration names their folders.
TEST_F(JournalTest, EjDataJournalTakesTheHubsLinesWhenConfigured) {
  std::filesystem::create_directories(run_.Path("HLXConfig"));
  // Points the global configuration at this run folder so its journal switches come from here.
  g_oConfiguration.vSetRunFolder(run_.Path("").c_str());
  g_oConfiguration.vSetConfigPaths();
  // The journals' entry records show what each took: category and switches
  // (packed records: read by value).
  auto category = [](TBaseJournalLog& log) { return static_cast<int>(log.GetRecord().iCategory); };
  auto fileOn = [](TBaseJournalLog& log) { return static_cast<int>(log.GetRecord().iFileOn); };
  g_oConfiguration.m_iEJDataConfigured = 1;
  g_oConfiguration.m_iEJFileConfigured = 1;
  // With both folders configured, category 0 reaches both journals and their loaded switches send
  // it to the file.
  g_oGeneric.vJournalMsg(0, "TO BOTH\n");
  EXPECT_EQ(category(g_oEJData), 0);
  EXPECT_EQ(fileOn(g_oEJData), 1) << "the loaded switches: category 0 goes to the file";
  EXPECT_EQ(fileOn(g_oEJFile), 1);
  g_oConfiguration.m_iEJDataConfigured = 0;
  g_oGeneric.vJournalMsg(5, "TO EJFILE ONLY\n");
  // With EJDATA off, its last record still shows category 0 from the previous line, while EJFILE
  // took category 5.
  EXPECT_EQ(category(g_oEJData), 0) << "EJDATA not configured: untouched";
  EXPECT_EQ(category(g_oEJFile), 5);
  // Clears the last flag so later tests start with neither journal configured.
  g_oConfiguration.m_iEJFileConfigured = 0;
}

}  // namespace
