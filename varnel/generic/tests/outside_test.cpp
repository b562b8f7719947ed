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
#include "app/DeviceGlobals.h"
#include "sim/devices.h"
#include "base/tests/trace_reader.h"
#include "recording_window.h"
#include "screen/OScreen.h"
#include "sim/printers.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class CheckOutPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = atm_test::MakeScratchDir("run");
    fs::create_directories(fs::path(run_) / "Checkout");
    // Saves the global run folder byte for byte before it is overwritten, so that TearDown can put
    // it back; saved_ has exactly the size of g_szRunFolder.
    memcpy(saved_, g_szRunFolder, sizeof saved_);
    // With "%s", snprintf cuts a path that is too long to fit the buffer and still ends it with a
    // terminator.
    snprintf(g_szRunFolder, sizeof g_szRunFolder, "%s", platform::ToWindowsPath(run_).c_str());
    g_pReceiptPrinter = &printer_;
    // Paper() reads the whole output file of the simulated printer, which may already hold earlier
    // tests' output; mark_ is the byte offset where this test's output begins.
    mark_ = Paper().size();
  }
  void TearDown() override {
    // Clearing the pointer matters because printer_ is destroyed along with the fixture, and the
    // global would otherwise still point at it.
    memcpy(g_szRunFolder, saved_, sizeof saved_);
    g_pReceiptPrinter = nullptr;
  }
  // What the simulated receipt printer put on paper since the test began.
  static std::string Paper() { return atm_test::ReadWhole(sim::Printers::OutputPath("receipt")); }
  // This works only while the output file grows and is never rewritten; if it were shorter than
  // mark_, substr would throw.
  std::string Printed() const { return Paper().substr(mark_); }
  trace_test::OwnDay day_;
  ReceiptPrinter printer_;
  size_t mark_ = 0;
  fs::path PrintFile() const { return fs::path(run_) / "Checkout" / "PrintInfo.txt"; }
  // Counts the newline characters, so a final line without '\n' is not counted.
  static int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

  std::string run_;
  char saved_[sizeof g_szRunFolder];
  // The mark the tests expect on the paper wherever it is cut.
  static constexpr const char* kCut = "-------- CUT --------";
  int Cuts() const {
    const std::string paper = Printed();
    int n = 0;
    // Each search starts one character past the last hit, so each mark is counted exactly once.
    for (size_t at = paper.find(kCut); at != std::string::npos; at = paper.find(kCut, at + 1)) ++n;
    return n;
  }
  // The printed text without the cut marks.
  std::string Text() const {
    std::string paper = Printed();
    // Removes each mark together with the newline before it and the newline after it:
    // "a\n\n-------- CUT --------\n" becomes "a\n". A mark at the very start, with no newline
    // before it, stays.
    for (size_t at; (at = paper.find(std::string("\n") + kCut + "\n")) != std::string::npos;)
      paper.erase(at, strlen(kCut) + 2);
    return paper;
  }
};

}  // namespace

// Only the joined text is checked, so the boundaries between the parts are not seen here; what is
// checked is that every line appears once and in order, that one cut comes last, and that the file
// is deleted.
TEST_F(CheckOutPrint, PrintsInPartsOf101LinesThenCutsAndDeletes) {
  {
    // The inner scope closes the stream, so the file is complete on disk before it is printed.
    std::ofstream out(PrintFile());
    for (int i = 1; i <= 250; ++i) out << "line " << i << "\n";
  }
  std::string want;
  for (int i = 1; i <= 250; ++i) want += "line " + std::to_string(i) + "\n";
  g_oGeneric.vPrintCheckOutFile();
  EXPECT_EQ(Text(), want) << "every line once, in order, over the parts";
  EXPECT_EQ(Cuts(), 1);
  // Checks that a mark exists before using its position in the sum on the next line.
  EXPECT_NE(Printed().rfind(kCut), std::string::npos);
  EXPECT_EQ(Printed().rfind(kCut) + strlen(kCut) + 1, Printed().size()) << "the cut comes last";
  EXPECT_FALSE(fs::exists(PrintFile()));
}

TEST_F(CheckOutPrint, EmptyLongAndMissingFiles) {
  // The temporary stream creates an empty file and closes it at once.
  std::ofstream(PrintFile()).close();
  g_oGeneric.vPrintCheckOutFile();
  EXPECT_EQ(Text(), "");
  // An empty file still gets a cut and is still deleted.
  EXPECT_EQ(Cuts(), 1);
  EXPECT_FALSE(fs::exists(PrintFile()));

  g_oGeneric.vPrintCheckOutFile();  // no file: nothing printed, no cut
  EXPECT_EQ(Cuts(), 1);

  // 101 long lines exceed the printer's 4,096-byte buffer: printed in parts.
  std::string want;
  {
    std::ofstream out(PrintFile());
    for (int i = 0; i < 101; ++i) {
      // Each line is written with CRLF but expected with LF alone. That is 101 × (60 + 2) = 6,262
      // bytes, more than the 4,096-byte buffer.
      out << std::string(60, static_cast<char>('a' + i % 26)) << "\r\n";
      want += std::string(60, static_cast<char>('a' + i % 26)) + "\n";
    }
  }
  // Text() covers everything since the test began, so only the part after the earlier output is
  // compared.
  const size_t printedBefore = Text().size();
  g_oGeneric.vPrintCheckOutFile();
  EXPECT_EQ(Text().substr(printedBefore), want) << "nothing lost between the parts";
  // The cut count adds up over the test: the empty file gave one cut, and this file gives the
  // second.
  EXPECT_EQ(Cuts(), 2);
}

TEST(CheckOutForm, HiddenOnlyWhenCheckOutIsEnabled) {
  const int32_t saved = g_oConfiguration.IsEnableCheckOut;
  RecordingWindow form("CheckOutFormWnd");
  g_oConfiguration.IsEnableCheckOut = 0;
  g_oGeneric.vHideCheckOutForm();
  // Received() is shared by the whole process and is cleared only when a RecordingWindow is
  // destroyed; with the flag off, nothing may arrive.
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
  // Every call, the unknown code included, sends exactly one message.
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].code, cases[i].sent) << i;
    // The payload length is the value sent, capped at 5144. For example, 30 gives 30 bytes, 99999
    // gives 5144 bytes, and 0 gives an empty payload.
    const size_t length = std::min<size_t>(static_cast<size_t>(cases[i].sentValue), 5144);
    ASSERT_EQ(got[i].data.size(), length) << i;
    // Only payloads of at least 8 bytes are long enough to hold the two leading int32 words, the
    // code and the value; for (93, 30) these are 93 and 30.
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
  // Clearing the TextTerminal fault of the simulated device means the next test starts with a
  // working terminal.
  void TearDown() override {
    g_oConfiguration.m_iRearScreenMode = savedRear_;
    g_iTerminalMode = savedMode_;
    g_pTextTerminal = nullptr;
    sim::Devices::Instance().SetFault("TextTerminal", 0);
  }
  static std::string JournalText() { return atm_test::ReadWhole(platform::MapPath(g_oEJ.GetFullPath())); }
  int32_t savedRear_ = 0;
  int32_t savedMode_ = 0;
};

}  // namespace

TEST_F(DiagnosticText, TextTerminalShowsAndJournalsTheFirstFailure) {
  const fs::path ini = fs::path(atm_test::MakeScratchDir("zep")) / "ZEPConfig.ini";
  std::ofstream(ini) << "[Journal]\nMode=0\n";
  // Journalling the failure below depends on these switches being loaded.
  ASSERT_TRUE(g_oJournal.bLoadSwitches(platform::ToWindowsPath(ini.string()).c_str(), 0, 0));
  g_oConfiguration.m_iRearScreenMode = 1;
  TextTerminal terminal;
  g_pTextTerminal = &terminal;
  g_oGeneric.vShowDiagnosticMessage("CHECKING DEVICES");
  EXPECT_EQ(terminal.strScreen(), "CHECKING DEVICES");

  // The journal file lies in the start folder's log folder: only what this test adds counts.
  const size_t before = JournalText().size();
  // With fault -7, showing "A" fails. The journal should then hold the failed clear step with its
  // code, and it should hold no display entry.
  sim::Devices::Instance().SetFault("TextTerminal", -7);
  g_oGeneric.vShowDiagnosticMessage("A");
  sim::Devices::Instance().SetFault("TextTerminal", 0);
  g_oGeneric.vShowDiagnosticMessage("B");
  EXPECT_EQ(terminal.strScreen(), "B");
  const std::string journal = JournalText().substr(before);
  EXPECT_NE(journal.find("DIAGNOSTIC UNIT | CLEAR SCREEN(-7/1/)"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("DISPLAY("), std::string::npos) << "only the first failure is journalled";
  EXPECT_EQ(journal.find("CLEAR SCREEN("), journal.rfind("CLEAR SCREEN(")) << journal;
}

TEST_F(DiagnosticText, RearScreenOnlyInMaintenanceAndNothingInMode0) {
  TextTerminal terminal;
  g_pTextTerminal = &terminal;
  // The screen keeps the text it last showed.
  OScreen& screen = OScreen::GetInstance();
  auto lastShown = [&screen] { return std::string(screen.m_tLastScreen.acText); };
  // Seeding the last text makes it possible to see when a call leaves the rear screen untouched.
  strcpy(screen.m_tLastScreen.acText, "BEFORE");
  g_oConfiguration.m_iRearScreenMode = 2;
  // With rear-screen mode 2, nothing is shown in terminal mode 3; the text shows only in mode 5.
  g_iTerminalMode = 3;
  g_oGeneric.vShowDiagnosticMessage("X");
  EXPECT_EQ(lastShown(), "BEFORE") << "not in service";
  g_iTerminalMode = 5;
  g_oGeneric.vShowDiagnosticMessage("SELF TEST");
  EXPECT_EQ(lastShown(), "SELF TEST");
  EXPECT_TRUE(terminal.strScreen().empty()) << "the rear screen, not the text terminal";
  g_oConfiguration.m_iRearScreenMode = 0;
  g_oGeneric.vShowDiagnosticMessage("Y");
  // In mode 0, a null text is accepted and changes nothing.
  g_oGeneric.vShowDiagnosticMessage(nullptr);
  EXPECT_EQ(lastShown(), "SELF TEST");
}
