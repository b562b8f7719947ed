// The journal lines of a failed journal printer across a restart of the real
// Varnel: held in the resume store while the printer fails, printed once and
// in order by the next Varnel when the printer works again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/tests/install_tree.h"
#include "generic/tests/recording_window.h"
#include "print/OXmlData.h"
#include "sim/devices.h"
#include "sim/printers.h"

namespace {

namespace fs = std::filesystem;
using namespace install_tree;

// The held lines of a store file, oldest first.
std::vector<std::string> HeldLines(const fs::path& file) {
  std::vector<std::string> lines;
  if (!fs::exists(file)) return lines;
  OXmlData store(file.string().c_str());
  std::string cursor;
  while (store.iGetNextResumeData(cursor)) lines.push_back(store.strGetValue(2));
  return lines;
}

// Starts Varnel, waits for its main window and ends it with the monitor's
// exit message.
void RunOnce(const fs::path& root) {
  const pid_t pid = Start(root);
  HWND main = WaitWindow("ovarnel", 20000);
  ASSERT_NE(main, nullptr);
  // Power-up has run its journal lines when the main window answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  RecordingWindow monitor("Monitor Stand-in");
  monitor.Send(main, 999, nullptr, 0);
  ASSERT_EQ(WaitExit(pid, 20000), 0);
}

size_t CountJournal(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find(part, p)) != std::string::npos; p += part.size()) ++n;
  return n;
}

TEST(JournalRestart, HeldLinesArePrintedOnceAndInOrderByTheNextVarnel) {
  const fs::path root = LayOut("journal_restart");
  {
    std::ofstream zep(root / "VARNEL" / "HLXConfig" / "ZEPConfig.ini", std::ios::app);
    zep << "\n[Journal]\nMode=1\n";
  }
  const fs::path state = sim::Devices::StatePath();
  fs::create_directories(state.parent_path());
  {
    std::ofstream out(state);
    out << "[OJournalPrnDev]\nFault=-14\n";
  }
  const fs::path paper = sim::Printers::OutputPath("journal");
  fs::remove(paper);

  // First run: the printer fails; its lines stay in the store.
  RunOnce(root);
  const fs::path storeFile = root / "VARNEL" / "journalresume.xml";
  const std::vector<std::string> held = HeldLines(storeFile);
  ASSERT_FALSE(held.empty()) << "lines were held while the printer failed";
  EXPECT_FALSE(fs::exists(paper) && !ReadAll(paper).empty()) << "nothing reached the failed printer";

  // Second run: the printer works; the held lines come out first, once each.
  fs::remove(state);
  RunOnce(root);
  const std::string printed = ReadAll(paper);
  const size_t begin = printed.find("BEGIN RESUME JOURNAL!\n");
  ASSERT_NE(begin, std::string::npos) << printed;
  size_t at = begin;
  for (const std::string& line : held) {
    const size_t next = printed.find(line, at);
    ASSERT_NE(next, std::string::npos) << "held line lost or out of order: " << line;
    at = next + line.size();
  }
  EXPECT_EQ(CountJournal(printed, "BEGIN RESUME JOURNAL!"), 1u);
  std::map<std::string, size_t> times;
  for (const std::string& line : held) ++times[line];
  for (const auto& [line, n] : times) EXPECT_EQ(CountJournal(printed, line), n) << "printed twice: " << line;
  EXPECT_TRUE(HeldLines(storeFile).empty()) << "the store is empty once resumed";
}

}  // namespace
