// Set-up shared by the transaction tests: the data store, the INI files of
// a scratch run folder, the function table, the host message queue and a
// stand-in host link window that records what Varnel sends it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/config_fixture.h"
#include "base/tests/trace_text.h"
#include "CIHoldwell.h"
#include "app/AppGlobals.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "platform/path.h"
#include "states/OInService.h"
#include "test_support.h"
#include "trans/OProcFunction.h"
#include "trans/TransRecords.h"
#include "../../generic/tests/recording_window.h"

namespace transtest {

// Shared set-up for the transaction tests: each test gets a fresh scratch folder as its working
// directory, empty CommonConfig.ini and ZEPConfig.ini files that the configuration paths point to,
// a cleared kernel function table, a drained host message queue and a zeroed reply record. A test
// builds the reply with PrintEntry and Function, fills the table with Table, and then calls Run,
// which hands the record to OProcFunction and parses it. Journal() returns only the journal text
// written after SetUp took its size. The store and the application events are created once per
// process, and every other step runs for each test.
inline std::string ReadFile(const std::string& path) { return atm_test::ReadWhole(path); }

inline std::string JournalText() { return atm_test::ReadWhole(platform::MapPath(g_oEJ.GetFullPath())); }

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Each search restarts one character after the last match, so overlapping matches count: "aaa"
  // holds "aa" twice.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

inline OBufferMgr& Buffers() { return OBufferMgr::GetInstance(); }

inline std::string Buffer(int id) {
  char text[2048] = "";
  Buffers().vGetBufferStr(id, text);
  return text;
}

struct tKernelRow {
  char id;
  const char* kernel;
  char existNextState;
};

class TransTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store and the application events are process-wide, so only the first test creates them.
    static bool once = false;
    if (!once) {
      cfgtest::EnsureStore();
      vCreateAppEvents();
      once = true;
    }
    dir_ = atm_test::MakeScratchDir("trans");
    char old[1024] = {};
    GetCurrentDirectoryA(sizeof old, old);
    oldCwd_ = old;
    // The INI files and the journal are written relative to this folder, and TearDown restores the
    // old one.
    SetCurrentDirectoryA(dir_.c_str());
    snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof g_oConfiguration.m_szCommonConfigPath, "%s/CommonConfig.ini",
             dir_.c_str());
    snprintf(g_oConfiguration.m_szZEPConfigPath, sizeof g_oConfiguration.m_szZEPConfigPath, "%s/ZEPConfig.ini",
             dir_.c_str());
    snprintf(g_szInstallRoot, sizeof g_szInstallRoot, "%s", dir_.c_str());
    Common("");
    Zep("");
    // The switches are read from the ZEPConfig.ini that Zep("") has just written, so each test
    // starts from [Journal] Mode=0 only.
    g_oJournal.bLoadSwitches(g_oConfiguration.m_szZEPConfigPath, 0, 0);
    g_oConfiguration.m_iProtocol = 0;
    g_oConfiguration.m_iCardReaderType = 0;
    g_oConfiguration.m_iCoinDispenser = 0;
    g_oConfiguration.m_iCashIn = 0;
    g_oConfiguration.m_iReceiptPrinterType = 0;
    for (auto& d : g_oConfiguration.m_aDenomination) d = tDenomination{};
    Table({});
    // The loop takes messages until iTakeHostMsg reports none, so messages left by an earlier test
    // cannot reach this one.
    while (iTakeHostMsg() >= 0) {
    }
    journalPath_ = g_oEJ.GetFullPath();
    // The byte size at the start of the test is the point from which Journal() cuts the new lines.
    journalBefore_ = JournalText().size();
    reply_ = std::make_unique<tTransReplyRecord>();
    memset(reply_.get(), 0, sizeof(tTransReplyRecord));
    OInService::GetInstance().m_iForcedClose = 0;
  }
  void TearDown() override {
    // The print thread is joined before the command message is freed, so a print still in progress
    // does not work on a freed message.
    OProcFunction::GetInstance().vJoinPrintThread();
    OProcFunction::GetInstance().vFreeFuncCmdMsg();
    SetCurrentDirectoryA(oldCwd_.c_str());
  }
  void Common(const std::string& text) { std::ofstream(dir_ + "/CommonConfig.ini") << text; }
  // Every ZEPConfig.ini starts with [Journal] Mode=0, and the test's own text is added after it.
  void Zep(const std::string& text) { std::ofstream(dir_ + "/ZEPConfig.ini") << "[Journal]\nMode=0\n" << text; }
  void Table(std::initializer_list<tKernelRow> rows) {
    // The whole table is zeroed first, so rows from an earlier call do not remain past the new
    // ones; rows fill from index 0 in the order given.
    memset(g_oConfiguration.m_aKernelFuncFlag, 0, sizeof g_oConfiguration.m_aKernelFuncFlag);
    int i = 0;
    for (const auto& r : rows) {
      tKernelFuncFlag& f = g_oConfiguration.m_aKernelFuncFlag[i++];
      f.cIdentifier = r.id;
      snprintf(f.szKernelFunc, sizeof f.szKernelFunc, "%s", r.kernel);
      f.cExistNextState = r.existNextState;
    }
  }
  // The journal lines written since the test began.
  // (The fake clock or the folder of a test may move the journal to another file.)
  std::string Journal() {
    const std::string text = JournalText();
    // When the journal has moved to another file, or has become shorter than the start size, the
    // whole current text is returned instead of a cut.
    if (g_oEJ.GetFullPath() != journalPath_ || journalBefore_ > text.size()) return text;
    return text.substr(journalBefore_);
  }
  void PrintEntry(int i, char printer, const char* text, bool endBlock = false) {
    tReplyPrintEntry& e = reply_->aPrint[i];
    e.cKind = 1;
    e.cPrinter = printer;
    e.cEndBlock = endBlock ? 1 : 0;
    snprintf(e.szText, sizeof e.szText, "%s", text);
  }
  void Function(const char* text) { snprintf(reply_->szFunction, sizeof reply_->szFunction, "%s", text); }
  int Run() {
    OProcFunction& p = OProcFunction::GetInstance();
    p.vFreeFuncCmdMsg();
    // EXPECT_EQ does not stop the test, so parsing still runs after a failed set.
    EXPECT_EQ(p.iSetFuncCmdMsg(reply_.get()), 0);
    return p.iParseFuncCmdMsg();
  }

  std::string dir_;
  std::string oldCwd_;
  std::string journalPath_;
  size_t journalBefore_ = 0;
  std::unique_ptr<tTransReplyRecord> reply_;
};

}  // namespace transtest
