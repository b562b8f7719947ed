// Outside windows and operator texts: the check-out print file and form, the
// countdown clock, and the diagnostic texts on the text terminal or rear screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <platform/path.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DevReturn.h"
#include "app/AppGlobals.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "recording_window.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class CheckOutPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = atm_test::MakeScratchDir("run");
    fs::create_directories(fs::path(run_) / "Checkout");
    memcpy(saved_, g_szRunFolder, sizeof saved_);
    snprintf(g_szRunFolder, sizeof g_szRunFolder, "%s", platform::ToWindowsPath(run_).c_str());
    g_oGeneric.m_printReceiptText = [this](const char* text, tDevReturn*) {
      prints_.push_back(text);
      return 0;
    };
    g_oGeneric.m_cutReceipt = [this](tDevReturn*) {
      ++cuts_;
      return 0;
    };
  }
  void TearDown() override {
    memcpy(g_szRunFolder, saved_, sizeof saved_);
    g_oGeneric.m_printReceiptText = nullptr;
    g_oGeneric.m_cutReceipt = nullptr;
  }
  fs::path PrintFile() const { return fs::path(run_) / "Checkout" / "PrintInfo.txt"; }
  static int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

  std::string run_;
  char saved_[sizeof g_szRunFolder];
  std::vector<std::string> prints_;
  int cuts_ = 0;
};

}  // namespace

TEST_F(CheckOutPrint, PrintsInPartsOf101LinesThenCutsAndDeletes) {
  {
    std::ofstream out(PrintFile());
    for (int i = 1; i <= 250; ++i) out << "line " << i << "\n";
  }
  g_oGeneric.vPrintCheckOutFile();
  ASSERT_EQ(prints_.size(), 3u);
  EXPECT_EQ(Lines(prints_[0]), 101);
  EXPECT_EQ(Lines(prints_[1]), 101);
  EXPECT_EQ(Lines(prints_[2]), 48);
  EXPECT_TRUE(prints_[0].starts_with("line 1\nline 2\n"));
  EXPECT_TRUE(prints_[2].ends_with("line 250\n"));
  EXPECT_EQ(cuts_, 1);
  EXPECT_FALSE(fs::exists(PrintFile()));
}

TEST_F(CheckOutPrint, EmptyLongAndMissingFiles) {
  std::ofstream(PrintFile()).close();
  g_oGeneric.vPrintCheckOutFile();
  EXPECT_TRUE(prints_.empty());
  EXPECT_EQ(cuts_, 1);
  EXPECT_FALSE(fs::exists(PrintFile()));

  g_oGeneric.vPrintCheckOutFile();  // no file: nothing printed, no cut
  EXPECT_EQ(cuts_, 1);

  // 101 long lines exceed the printer's 4,096-byte buffer: printed in parts, nothing lost.
  std::string expected;
  {
    std::ofstream out(PrintFile());
    for (int i = 0; i < 101; ++i) {
      const std::string line(60, static_cast<char>('a' + i % 26));
      out << line << "\r\n";
      expected += line + "\n";
    }
  }
  g_oGeneric.vPrintCheckOutFile();
  ASSERT_GE(prints_.size(), 2u);
  std::string all;
  for (const auto& part : prints_) {
    EXPECT_LT(part.size(), 4096u);
    all += part;
  }
  EXPECT_EQ(all, expected);
  EXPECT_EQ(cuts_, 2);
}

TEST(CheckOutForm, HiddenOnlyWhenCheckOutIsEnabled) {
  const int32_t saved = g_oConfiguration.IsEnableCheckOut;
  RecordingWindow form("CheckOutFormWnd");
  g_oConfiguration.IsEnableCheckOut = 0;
  g_oGeneric.vHideCheckOutForm();
  EXPECT_TRUE(RecordingWindow::Received().empty());
  g_oConfiguration.IsEnableCheckOut = 1;
  g_oGeneric.vHideCheckOutForm();
  const auto got = RecordingWindow::Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 101u);
  EXPECT_EQ(got[0].data, "");
  g_oConfiguration.IsEnableCheckOut = saved;
}

TEST(CountdownClock, CodesValuesAndLengths) {
  EXPECT_EQ(g_oGeneric.iSendClockMsg(93, 30), 0);  // no clock window
  RecordingWindow clock("zep_clock");
  const struct {
    int code, value;
    ULONG_PTR sent;
    int32_t sentValue;
  } cases[] = {{91, 5, 91, 0}, {92, 30, 91, 0}, {93, 30, 93, 30}, {93, 99999, 93, 99999}, {77, 12, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(g_oGeneric.iSendClockMsg(c.code, c.value), 0);
  const auto got = RecordingWindow::Received();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].code, cases[i].sent) << i;
    const size_t length = std::min<size_t>(static_cast<size_t>(cases[i].sentValue), 5144);
    ASSERT_EQ(got[i].data.size(), length) << i;
    if (length >= 8) {
      int32_t words[2];
      memcpy(words, got[i].data.data(), sizeof words);
      EXPECT_EQ(words[0], static_cast<int32_t>(cases[i].sent));
      EXPECT_EQ(words[1], cases[i].sentValue);
    }
  }
}

namespace {

class DiagnosticText : public ::testing::Test {
 protected:
  void SetUp() override {
    savedRear_ = g_oConfiguration.m_iRearScreenMode;
    savedMode_ = g_iTerminalMode;
  }
  void TearDown() override {
    g_oConfiguration.m_iRearScreenMode = savedRear_;
    g_iTerminalMode = savedMode_;
    g_oGeneric.m_clearTextTerminal = nullptr;
    g_oGeneric.m_showOnTextTerminal = nullptr;
    g_oGeneric.m_clearRearScreen = nullptr;
    g_oGeneric.m_showOnRearScreen = nullptr;
  }
  static std::string JournalText() { return atm_test::ReadWhole(platform::MapPath(g_oEJ.GetFullPath())); }
  int32_t savedRear_ = 0;
  int32_t savedMode_ = 0;
};

}  // namespace

TEST_F(DiagnosticText, TextTerminalShowsAndJournalsTheFirstFailure) {
  const fs::path ini = fs::path(atm_test::MakeScratchDir("zep")) / "ZEPConfig.ini";
  std::ofstream(ini) << "[Journal]\nMode=0\n";
  ASSERT_TRUE(g_oJournal.bLoadSwitches(platform::ToWindowsPath(ini.string()).c_str(), 0, 0));
  g_oConfiguration.m_iRearScreenMode = 1;
  std::vector<std::string> calls;
  int clearResult = 0;
  int showResult = 0;
  g_oGeneric.m_clearTextTerminal = [&](tDevReturn* r) {
    calls.push_back("clear");
    if (clearResult) {
      r[0].iLogicCode = clearResult;
      r[0].iType = 2;
      strcpy(r[0].acDevReturn, "NO TERMINAL");
    }
    return clearResult;
  };
  g_oGeneric.m_showOnTextTerminal = [&](const char* text, int x, int y, tDevReturn* r) {
    calls.push_back(std::string("show ") + text + " " + std::to_string(x) + "," + std::to_string(y));
    if (showResult) {
      r[0].iLogicCode = showResult;
      r[0].iType = 0;
    }
    return showResult;
  };
  g_oGeneric.vShowDiagnosticMessage("CHECKING DEVICES");
  EXPECT_EQ(calls, (std::vector<std::string>{"clear", "show CHECKING DEVICES 2,2"}));

  // The journal file lies in the start folder's log folder: only what this test adds counts.
  const size_t before = JournalText().size();
  clearResult = -7;
  showResult = -9;
  g_oGeneric.vShowDiagnosticMessage("A");
  clearResult = 0;
  g_oGeneric.vShowDiagnosticMessage("B");
  EXPECT_EQ(calls.size(), 6u);  // the text is shown also after a failed clear
  const std::string journal = JournalText().substr(before);
  EXPECT_NE(journal.find("DIAGNOSTIC UNIT | CLEAR SCREEN(-7/2/NO TERMINAL)"), std::string::npos) << journal;
  EXPECT_NE(journal.find("DIAGNOSTIC UNIT | DISPLAY(-9/0/)"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("DISPLAY(-9/0/)"), journal.rfind("DISPLAY(")) << journal;  // call A journals only its clear
}

TEST_F(DiagnosticText, RearScreenOnlyInMaintenanceAndNothingInMode0) {
  std::vector<std::string> calls;
  g_oGeneric.m_clearRearScreen = [&] { calls.push_back("clear"); };
  g_oGeneric.m_showOnRearScreen = [&](int x, int y, const char* text) {
    calls.push_back(std::to_string(x) + "," + std::to_string(y) + " " + text);
    return 0;
  };
  g_oGeneric.m_clearTextTerminal = [&](tDevReturn*) {
    calls.push_back("terminal");
    return 0;
  };
  g_oConfiguration.m_iRearScreenMode = 2;
  g_iTerminalMode = 3;
  g_oGeneric.vShowDiagnosticMessage("X");
  EXPECT_TRUE(calls.empty());
  g_iTerminalMode = 5;
  g_oGeneric.vShowDiagnosticMessage("SELF TEST");
  EXPECT_EQ(calls, (std::vector<std::string>{"clear", "10,20 SELF TEST"}));
  g_oConfiguration.m_iRearScreenMode = 0;
  g_oGeneric.vShowDiagnosticMessage("Y");
  g_oGeneric.vShowDiagnosticMessage(nullptr);
  EXPECT_EQ(calls.size(), 2u);
}
