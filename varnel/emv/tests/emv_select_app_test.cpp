// The cardholder's application choice on the FDK pages, the kernel log's
// candidate list and the common-AID choice.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "emv/OEMVHandler.h"
#include "screen/OScreen.h"
#include "states/OKey.h"
#include "trans/tests/trans_fixture.h"

using namespace transtest;

namespace {

// Waits until the selection has asked for its n-th key since the trace offset.
bool bSelectAppAskedForKey(size_t from, size_t n) {
  // Polls up to 2000 times, 10 ms apart (about 20 seconds). It counts only prompts written after
  // offset from, so the first key waits for n = 1 and the fourth for n = 4. It returns false if
  // the prompt never appears.
  for (int i = 0; i < 2000; ++i) {
    if (Count(TraceText().substr(from), "iSelectApp_HLXSpec and wait for key to Input") >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class EmvSelectApp : public TransTest {
 protected:
  // Specific-app selection is on with an empty SpecifiedAppName, so no name is filtered out. The
  // twelve-star field of template 500 gives the 12-character entries checked below, such as "VISA
  // CREDIT " padded and "LOCAL[2J CAR" cut. 320 is the selection screen, whose text must be put
  // back afterwards.
  void SetUp() override {
    TransTest::SetUp();
    OEMVHandler& emv = OEMVHandler::GetInstance();
    emv.m_iEmvMode = 0;
    emv.vResetTransaction();
    g_oConfiguration.IsSelectSpecificApp = 1;
    g_oConfiguration.SpecifiedAppName[0] = 0;
    g_oConfiguration.m_iKeyboardType = 0;
    OScreen& screen = OScreen::GetInstance();
    screen.iWriteScreenFile(500, "\x0F" "A0&&S&&LJ************&&E");
    screen.iWriteScreenFile(501, "\x0F" "B0&&S&&CDMORE&&E");
    screen.iWriteScreenFile(502, "\x0F" "G0&&S&&CDBACK&&E");
    screen.iWriteScreenFile(320, "SELECT");
  }
  // m_bHaveAppsMenu is cleared here rather than in SetUp, so a test that sets no menu sees none
  // and gets 4.
  void TearDown() override {
    OEMVHandler& emv = OEMVHandler::GetInstance();
    emv.m_bHaveAppsMenu = 0;
    emv.vResetTransaction();
    g_oConfiguration.IsSelectSpecificApp = 0;
    TransTest::TearDown();
  }
  // A and I carry names; the next-page key is B, the previous-page key G.
  void TwoKeyMenu() {
    // The first and last of the eight FDK slots use name template 500. The navigation array names
    // screens 501 and 502 for the MORE and BACK items.
    const int32_t fdk[8] = {500, 0, 0, 0, 0, 0, 0, 500};
    const int32_t nav[5] = {501, 2, 502, 6, 0};
    OEMVHandler::GetInstance().SetAppsMenu(320, fdk, nav);
  }
  // The selection in a thread answered by the given keys, one per page shown.
  int Select(std::vector<const char*> names, const std::string& keys, int* chosen) {
    // The trace size is taken before the thread starts, so only this selection's prompts are
    // counted. iSelectApp_HLXSpec blocks for a key, so each key is injected only after its prompt
    // appears. With no keys, the call must return by itself. names must outlive join, because the
    // thread reads its data.
    const size_t from = TraceText().size();
    std::atomic<int> result{-1};
    std::thread selection([&] {
      result = OEMVHandler::GetInstance().iSelectApp_HLXSpec(const_cast<char**>(names.data()),
                                                            static_cast<unsigned>(names.size()), chosen);
    });
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_TRUE(bSelectAppAskedForKey(from, i + 1)) << i;
      OKey::vInjectKey(keys[i]);
    }
    selection.join();
    return result;
  }
  // The text ends at the first NUL in the zeroed buffer.
  static std::string PageFile(int number) {
    char text[8192] = {};
    OScreen::GetInstance().iGetScreenData(number, text);
    return text;
  }
};

}  // namespace

// RJ over six stars gives "   ABC", and CD over ten stars centres "VISA" with three spaces each
// side. Two six-star fields take five letters and a hyphen, then the next letters padded to six,
// so both names give the same text. Screen 513 has no &&E and 514 was never written; both return 0
// with out left empty.
TEST_F(EmvSelectApp, NamesFitTheTemplateFields) {
  OScreen& screen = OScreen::GetInstance();
  screen.iWriteScreenFile(510, "&&S&&RJ******&&E");
  screen.iWriteScreenFile(511, "&&S&&CD**********&&E");
  screen.iWriteScreenFile(512, "&&S******|******&&E");
  screen.iWriteScreenFile(513, "&&S******");
  struct {
    int screen;
    const char* name;
    int result;
    const char* text;
  } cases[] = {
      {510, "ABC", 1, "   ABC"},
      {511, "VISA", 1, "   VISA   "},
      {512, "MASTERCARD", 1, "MASTE-|RCARD "},
      {512, "MASTERCARD DEBIT PLUS", 1, "MASTE-|RCARD "},
      {513, "ABC", 0, ""},
      {514, "ABC", 0, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(c.result, OEMVHandler::GetInstance().FormatAppName(c.name, c.screen, &out)) << c.screen << c.name;
    EXPECT_EQ(out, c.text) << c.screen << " " << c.name;
  }
}

TEST_F(EmvSelectApp, PagesWithNextAndPreviousKeys) {
  TwoKeyMenu();
  std::vector<const char*> names = {"Visa Credit", "Visa Debit", "Local\x1b[2J Card"};
  int chosen = -1;
  // Page 1: I, A and B (more); B turns the page, G comes back, then I on page 2.
  EXPECT_EQ(0, Select(names, "BGBI", &chosen));
  EXPECT_EQ(2, chosen);
  OEMVHandler& emv = OEMVHandler::GetInstance();
  EXPECT_EQ(2, emv.m_iSelectedAPPID);
  EXPECT_STREQ(emv.m_szSelectedAppName, "Local[2J Card") << "control characters of the card's label dropped";
  EXPECT_EQ(PageFile(6888), std::string("\x0F" "A0VISA CREDIT ") + "\x0F" "A0VISA DEBIT  " + "\x0F" "B0MORE");
  EXPECT_EQ(PageFile(6889), std::string("\x0F" "A0LOCAL[2J CAR") + "\x0F" "G0BACK");
  EXPECT_EQ(PageFile(320), "SELECT") << "the selection screen's own text is put back";
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("wait for key to Input: %IAB"), std::string::npos);
  EXPECT_NE(trace.find("wait for key to Input: %IG"), std::string::npos);
}

// SpecifiedAppName is cleared before the menus are set, so the later calls see both names. The '%'
// key ends with 101, and all-zero FDK and navigation arrays give 4 as if no menu existed.
TEST_F(EmvSelectApp, CancelFilterAndMissingMenus) {
  std::vector<const char*> names = {"VISA CREDIT", "MAESTRO"};
  int chosen = -1;
  EXPECT_EQ(4, Select(names, "", &chosen)) << "no menus";
  snprintf(g_oConfiguration.SpecifiedAppName, sizeof g_oConfiguration.SpecifiedAppName, "MAESTRO");
  EXPECT_EQ(0, Select(names, "", &chosen)) << "the one name the filter lets through";
  EXPECT_EQ(1, chosen);
  EXPECT_EQ(-1, OEMVHandler::GetInstance().m_iSelectedAPPID);
  g_oConfiguration.SpecifiedAppName[0] = 0;
  TwoKeyMenu();
  EXPECT_EQ(1044, Select({}, "", &chosen));
  EXPECT_EQ(101, Select(names, "%", &chosen));
  const int32_t none[8] = {};
  const int32_t nav[5] = {};
  OEMVHandler::GetInstance().SetAppsMenu(320, none, nav);
  EXPECT_EQ(4, Select(names, "", &chosen)) << "no usable FDK";
}

namespace {

// The kernel's log lines: a list head, then per candidate its AID line (the
// AID from column 31) and six detail lines (their values from column 58).
std::string LogList(const std::vector<std::vector<std::string>>& candidates) {
  // The time covers the first 12 of the 24 dots, and "- AID: " adds 7, so the AID starts at column
  // 12 + 12 + 7 = 31. Short vectors still get six detail lines, the missing ones empty.
  if (candidates.empty()) return "10:00:00.000 COMMON APPLICATION LIST: empty\r\n";
  std::string text = "10:00:00.000 COMMON APPLICATION LIST: " + std::to_string(candidates.size()) + "\r\n";
  for (const auto& c : candidates) {
    text += std::string(24, '.').replace(0, 12, "10:00:00.000") + "- AID: " + c[0] + "\r\n";
    for (size_t i = 1; i <= 6; ++i) text += std::string(58, ' ') + (i < c.size() ? c[i] : "") + "\r\n";
  }
  return text;
}

class EmvKernelLog : public EmvSelectApp {
 protected:
  // The log is named for today's date, which is the file the handler reads. The common-AID list
  // holds the second candidate's AID.
  void SetUp() override {
    EmvSelectApp::SetUp();
    g_oConfiguration.vSetRunFolder(dir_.c_str());
    std::filesystem::create_directories(dir_ + "/log");
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[64];
    snprintf(name, sizeof name, "/log/EMVKernel%d-%02d-%02d.log", now.wYear, now.wMonth, now.wDay);
    log_ = dir_ + name;
    g_oConfiguration.m_vecCommAID = {"A0000000032010"};
    g_oConfiguration.EMVCommAID = 1;
  }
  // Cases flip EMVCommAID and m_bAutoSelect, so both are restored here.
  void TearDown() override {
    g_oConfiguration.m_vecCommAID.clear();
    g_oConfiguration.EMVCommAID = 1;
    OEMVHandler::GetInstance().m_bAutoSelect = 0;
    EmvSelectApp::TearDown();
  }
  // Each call truncates and rewrites the whole log. Binary mode keeps the \r\n line endings as
  // written.
  void Log(const std::string& text) { std::ofstream(log_, std::ios::binary) << text; }
  std::string log_;
};

// Fields in order: AID, name, label, an unchecked field, priority, code table, last. The name
// "none" reads back empty.
const std::vector<std::vector<std::string>> kTwoApps = {
    {"A0000000031010", "Visa Debit", "visa", "EMV", "1", "01", "0"},
    {"A0000000032010", "none", "Visa Credit", "EMV", "2", "02", "1"}};

}  // namespace

// Only the tail's last list counts: a later list replaces an earlier one, a trailing "empty" head
// gives 0, and a list more than 0x3000 bytes from the end is not seen. The fields come back
// uppercased.
TEST_F(EmvKernelLog, TheLastListOfTheLogsTailIsRead) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  tEmvLogApp records[64];
  int count = -5;
  EXPECT_EQ(0, emv.bGetAPPIDStructFromLog(records, &count)) << "no log today";
  EXPECT_EQ(emv.m_iLogAppCount, -1);
  EXPECT_EQ(count, -5);
  struct {
    const char* name;
    std::string log;
    int count;
  } cases[] = {
      {"a later list restarts", LogList({{"A0000000041010", "OLD"}}) + LogList(kTwoApps) + "10:00:01.000 SELECT\r\n", 2},
      {"an empty list last", LogList(kTwoApps) + LogList({}), 0},
      {"a list before the last 0x3000 bytes", LogList(kTwoApps) + std::string(0x3000, 'x') + "\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log(c.log);
    EXPECT_EQ(0, emv.bGetAPPIDStructFromLog(records, &count));
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(emv.m_iLogAppCount, c.count);
  }
  Log(LogList(kTwoApps));
  emv.bGetAPPIDStructFromLog(records, &count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(records[0].acName, "VISA DEBIT");
  EXPECT_STREQ(records[0].acLabel, "VISA");
  EXPECT_STREQ(records[1].acName, "") << "none";
  EXPECT_STREQ(records[1].acLabel, "VISA CREDIT");
  EXPECT_EQ(records[1].iPriority, 2);
  EXPECT_STREQ(records[1].acCodeTable, "02");
  EXPECT_STREQ(records[1].acLast, "1");
  EXPECT_EQ(std::string(records[1].acAidLine).substr(31), "A0000000032010");
}

// The common AID is candidate 1, so index 1 and the kernel's second name are chosen without a page
// or a prompt.
TEST_F(EmvKernelLog, CommonAidOrAutomaticSelectionChoosesWithoutAsking) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  Log(LogList(kTwoApps));
  TwoKeyMenu();
  int chosen = -1;
  EXPECT_EQ(0, Select({"APP ONE", "APP TWO"}, "", &chosen)) << "the common AID, no screen";
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(emv.m_iSelectedAPPID, 1);
  EXPECT_STREQ(emv.m_szSelectedAppName, "APP TWO");
  EXPECT_NE(TraceText().find("EMV Select with EMVCommAID!p_iSelectedIndex = 1"), std::string::npos);

  tEmvLogApp records[64];
  int count = 0;
  emv.bGetAPPIDStructFromLog(records, &count);
  struct {
    int common, autoSelect, count, result, chosen;
  } cases[] = {
      {0, 0, 2, 0, -1},  // switched off
      {0, 1, 2, 1, 1},   // automatic selection also looks for the common AID first
      {0, 1, 1, 1, 0},   // automatic without a common AID: the first
      {0, 1, 0, 0, -1},  // automatic without candidates
      {1, 0, 1, 0, -1},  // the common AID is not among the candidates counted
  };
  // chosen and m_iSelectedAPPID are reset each case, so the checks see only this call. With count
  // 1 the common AID at index 1 is not looked at, so automatic selection takes index 0.
  for (const auto& c : cases) {
    g_oConfiguration.EMVCommAID = c.common;
    emv.m_bAutoSelect = c.autoSelect;
    emv.m_iSelectedAPPID = -1;
    chosen = -1;
    EXPECT_EQ(c.result, emv.iSelectByCommonAID(records, &chosen, c.count)) << c.common << c.autoSelect << c.count;
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(emv.m_iSelectedAPPID, c.chosen);
  }
}

TEST_F(EmvKernelLog, PageNamesComeFromTheLog) {
  g_oConfiguration.m_vecCommAID.clear();
  Log(LogList(kTwoApps));
  TwoKeyMenu();
  int chosen = -1;
  // Entry 1's logged name reads back empty, so the kernel's "app two" is uppercased in its place.
  // A is the second entry's key.
  EXPECT_EQ(0, Select({"app one", "app two"}, "A", &chosen));
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(PageFile(6888), std::string("\x0F" "A0VISA DEBIT  ") + "\x0F" "A0APP TWO     ")
      << "the logged name, and the kernel's where the log has none";
  EXPECT_NE(TraceText().find("read from log 0 is VISA DEBIT"), std::string::npos);
}
