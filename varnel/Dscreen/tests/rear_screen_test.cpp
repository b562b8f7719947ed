// The rear screen controller over the multi-monitor library stand-in: the
// description, the device rows, the status page, the lock messages and the
// operator dialog, as the pages the library was given.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Dscreen/CommandXml.h"
#include "Dscreen/IDScreen.h"
#include "Dscreen/ODScreenLink.h"
#include "app/AppGlobals.h"
#include "base/OConfiguration.h"
#include "base/OBufferMgr.h"
#include "base/tests/trace_reader.h"
#include "cash/tests/cash_fixture.h"
#include "states/OKey.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Reads a file under RuntimeDir()/Panemux/ one line per element; a missing file gives an empty
// vector because the first getline fails. Lines split at '\n' only, and binary mode leaves any
// '\r' at the end of a line.
std::vector<std::string> ReadRearLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(atm_test::RuntimeDir() + "/Panemux/" + file, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A rear screen with the card reader and the receipt printer fitted, in
// out-of-service mode; the pages shown after construction.
struct RearScreen : ::testing::Test {
  // Saves the five configuration fields, the run folder and the terminal mode so TearDown can
  // restore them. It then waits for pages still pending from earlier tests before counting
  // pages.log. Counting first would let a late page from another test show up in this test's
  // Pages().
  void SetUp() override {
    saved[0] = g_oConfiguration.m_iRearScreenMode;
    saved[1] = g_oConfiguration.m_iCardReaderType;
    saved[2] = g_oConfiguration.m_iReceiptPrinterType;
    saved[3] = g_oConfiguration.m_iCashDispenser;
    saved[4] = g_oConfiguration.m_iKeyboardType;
    savedRun = g_oConfiguration.strRunFolder();
    savedMode = g_iTerminalMode;
    // Rear-screen mode 2 selects the controller that the tests cast to ODScreen. Type 1 fits the
    // card reader and the receipt printer; the dispenser is left out and keyboard type 0 is used.
    g_oConfiguration.m_iRearScreenMode = 2;
    g_oConfiguration.m_iCardReaderType = 1;
    g_oConfiguration.m_iReceiptPrinterType = 1;
    g_oConfiguration.m_iCashDispenser = 0;
    g_oConfiguration.m_iKeyboardType = 0;
    root = atm_test::MakeScratchDir("rearscreen");
    // The run folder is root/VARNEL, so the install root the description is looked up in is root
    // itself (see the ConfigXml path checked in the first test).
    g_oConfiguration.vSetRunFolder((root + "/VARNEL").c_str());
    g_iTerminalMode = MODE_OUTOFSERVICE;
    link().bWaitPushed(20000);
    from = ReadRearLines("pages.log").size();
  }
  // Waits for this test's own pages to be pushed before the configuration they were built under is
  // restored.
  void TearDown() override {
    link().bWaitPushed(20000);
    g_oConfiguration.m_iRearScreenMode = saved[0];
    g_oConfiguration.m_iCardReaderType = saved[1];
    g_oConfiguration.m_iReceiptPrinterType = saved[2];
    g_oConfiguration.m_iCashDispenser = saved[3];
    g_oConfiguration.m_iKeyboardType = saved[4];
    g_oConfiguration.vSetRunFolder(savedRun.c_str());
    g_iTerminalMode = savedMode;
  }
  static ODScreenLink& link() { return ODScreenLink::GetInstance(); }
  // Waits for the link's pushes (a failure is reported but not fatal) and returns only the
  // pages.log lines from index `from` on. The min() keeps the start iterator inside the vector if
  // the log is now shorter than `from`; the result is then empty rather than undefined.
  std::vector<std::string> Pages() {
    EXPECT_TRUE(link().bWaitPushed(20000));
    std::vector<std::string> all = ReadRearLines("pages.log");
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }
  // Starts empty, so an attribute that GetAttribute does not fill reads as "", which is how the
  // tests check for an absent sid.
  static std::string Attr(const std::string& xml, const char* name) {
    std::string value;
    OXStr(xml).GetAttribute(name, &value);
    return value;
  }
  // In SetUp order: rear-screen mode, card reader type, receipt printer type, cash dispenser,
  // keyboard type.
  int saved[5] = {};
  int savedMode = 0;
  std::string savedRun, root;
  // Index in pages.log of the first page that belongs to the current test or case; Pages() skips
  // everything before it.
  size_t from = 0;
};

// Counts how often the dialog callback ran. The callback also writes retContext="answered" into
// the reply XML, so a test sees both that it ran and which XML it ran on.
int g_iDscreenDialogRuns = 0;
void vDscreenDialogAnswer() {
  ++g_iDscreenDialogRuns;
  SetXmlAttribute(ODScreenLink::GetInstance().m_strRetXml, "retContext", "answered");
}

}  // namespace

// Rear-screen mode 2 gives the controller; its start reads the description's
// names, registers the callbacks once and sets the fitted rows.
TEST_F(RearScreen, StartReadsTheDescriptionAndRegistersOnce) {
  IDScreen* rear = ODScreen::oGetInstance();
  // The dynamic_cast checks that rear-screen mode 2 really produced the ODScreen controller, not
  // another IDScreen.
  ASSERT_NE(dynamic_cast<ODScreen*>(rear), nullptr);
  const fs::path xml = fs::path(root) / "Solvane/HTML/xml/000/DoubleScr.xml";
  fs::create_directories(xml.parent_path());
  // Item 1 has both text and default, item 4 has empty text, and item 50 gives state text "Good";
  // rows 0 and 11 and state 1 are left out to show the built-in names.
  std::ofstream(xml) << "<DoubleScr><HardWare><Item id=\"1\" text=\"IDC local\" default=\"IDC\"/>"
                        "<Item id=\"4\" text=\"\" default=\"Receipt\"/><Item id=\"50\" text=\"\" default=\"Good\"/>"
                        "</HardWare></DoubleScr>";
  trace_test::Mark trace;
  // Registration is process-wide. Only a process in which no earlier dwInit ran can see the
  // library's result 1; every later call returns 0.
  const bool first = g_bDScreenProcSet == 0;
  const uint32_t result = rear->dwInit();
  if (first) {
    EXPECT_EQ(result, 1u) << "the library's registration result";
  }
  EXPECT_EQ(rear->dwInit(), 0u) << "registered before";
  // If the Enter line is missing, find gives npos, the largest value, so the check fails; the
  // hardware rows must be fully initialised inside the start.
  EXPECT_LT(trace.Since().find("Enter m_oHardInfo.vInit()"), trace.Since().find("Exit m_oHardInfo.vInit()"));
  const std::vector<std::string> calls = ReadRearLines("library.log");
  ASSERT_FALSE(calls.empty());
  // The install root above the run folder; the default language.
  EXPECT_EQ(calls.back(), "ConfigXml " + root + "\\Solvane\\HTML\\xml\\000\\DoubleScr.xml 1");

  tDevRow row;
  ASSERT_TRUE(link().m_oHardInfo.bGetRow(1, &row));
  EXPECT_STREQ(row.szName, "IDC") << "the default language's text";
  EXPECT_TRUE(row.bEnabled);
  ASSERT_TRUE(link().m_oHardInfo.bGetRow(4, &row));
  EXPECT_STREQ(row.szName, "Receipt");
  ASSERT_TRUE(link().m_oHardInfo.bGetRow(0, &row));
  // Row 0 is not in the description, so it keeps the built-in name "Dispenser"; no dispenser is
  // configured, so it stays disabled.
  EXPECT_STREQ(row.szName, "Dispenser") << "not in the description";
  EXPECT_FALSE(row.bEnabled);
  ASSERT_TRUE(link().m_oHardInfo.bGetRow(11, &row));
  EXPECT_FALSE(row.bEnabled);
  // State 0 takes item 50's default; state 1 has no item and keeps the built-in "Error".
  EXPECT_STREQ(link().m_oHardInfo.pszStateText(0), "Good");
  EXPECT_STREQ(link().m_oHardInfo.pszStateText(1), "Error");
}

// A fitted row's update shows its name and its code on the start page; an
// unfitted row and a plain set store the code but show nothing.
TEST_F(RearScreen, DeviceRowsShowOnTheStartPageWhenFitted) {
  // Rows 1 and 4 are fitted and row 0 is not. An update of row 0 and a plain vSetDevStatus of row
  // 4 must therefore push no page, although row 4 still stores code -7.
  link().m_oHardInfo.vSetEnabled(1, true);
  link().m_oHardInfo.vSetEnabled(0, false);
  link().m_oHardInfo.vSetEnabled(4, true);
  tDevReturn ret[kDevReturnEntries] = {};
  IDScreen* rear = ODScreen::oGetInstance();
  rear->vUpdateDevStatus(0, -3, ret);
  rear->vSetDevStatus(4, -7, ret);
  EXPECT_TRUE(Pages().empty());
  tDevRow row;
  ASSERT_TRUE(link().m_oHardInfo.bGetRow(4, &row));
  EXPECT_EQ(row.iCode, -7);

  // Each case sets the logical code passed to the update and the physical code in ret[0]. It gives
  // the expected Info body and the second page's retCode and retContext. Traced: (0,0) gives
  // ErrCode "0"; (0,1) gives "(0|1)" with type 1; (-14,23) gives "(-14|23)", retCode 0 and
  // "error".
  struct Case {
    int code;
    int phy;
    const char* body;
    const char* retCode;
    const char* retContext;
  };
  const Case cases[] = {
      {0, 0, "<Info  ErrCode=\"0\" type=\"0\"></Info>", "1", "ok"},
      {0, 1, "<Info  ErrCode=\"(0|1)\" type=\"1\"></Info>", "1", "ok"},
      {-14, 23, "<Info  ErrCode=\"(-14|23)\" type=\"0\"></Info>", "0", "error"},
  };
  ASSERT_TRUE(link().m_oHardInfo.bGetRow(1, &row));
  const std::string name = row.szName;
  for (const Case& c : cases) {
    ret[0].iPhyCode = c.phy;
    // Moved forward on each case so that Pages() returns only the two pages this update pushed.
    from = ReadRearLines("pages.log").size();
    rear->vUpdateDevStatus(1, c.code, ret);
    const std::vector<std::string> pages = Pages();
    // Each fitted update pushes a Start page (cmd D10003, sid 51) naming the row in retContext and
    // Info content, then an info page without sid carrying the codes.
    ASSERT_EQ(pages.size(), 2u) << c.code;
    EXPECT_EQ(Attr(pages[0], "screenType"), "Start");
    EXPECT_EQ(Attr(pages[0], "cmd"), "D10003");
    EXPECT_EQ(Attr(pages[0], "sid"), "51");
    EXPECT_EQ(Attr(pages[0], "retCode"), "0");
    EXPECT_EQ(Attr(pages[0], "retContext"), name);
    EXPECT_NE(pages[0].find("<Info  content=\"" + name + "\"></Info></Command>"), std::string::npos) << pages[0];
    EXPECT_EQ(Attr(pages[1], "sid"), "");
    EXPECT_EQ(Attr(pages[1], "name"), "info");
    EXPECT_EQ(Attr(pages[1], "retCode"), c.retCode);
    EXPECT_EQ(Attr(pages[1], "retContext"), c.retContext);
    EXPECT_NE(pages[1].find(std::string(c.body) + "</Command>"), std::string::npos) << pages[1];
  }
}

// The normal status page: none during power-up and maintenance.
TEST_F(RearScreen, StatusPageOutsidePowerUpAndMaintenance) {
  IDScreen* rear = ODScreen::oGetInstance();
  // Sends in power-up and in maintenance; the empty Pages() below shows that both are suppressed.
  for (int mode : {MODE_POWERUP, MODE_MAINTENANCE}) {
    g_iTerminalMode = mode;
    rear->vSendSystemInfo(1);
  }
  EXPECT_TRUE(Pages().empty());
  g_iTerminalMode = MODE_OFFLINE;
  // Offline mode gives exactly one Normal page with cmd D0001, no sid and retCode "1"; the
  // argument 0 here still pushes the page.
  rear->vSendSystemInfo(0);
  const std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Attr(pages[0], "screenType"), "Normal");
  EXPECT_EQ(Attr(pages[0], "cmd"), "D0001");
  EXPECT_EQ(Attr(pages[0], "sid"), "");
  EXPECT_EQ(Attr(pages[0], "name"), "\xCF\xB5\xCA\xFD\xD0\xC5\xCF\xA2");
  EXPECT_EQ(Attr(pages[0], "retCode"), "1");
}

// Maps (terminal mode, requested mode) to the net state reported to the rear screen. Mode 3 gives
// 1 unless 6 was requested, which gives 4; mode 4 with request 6 gives 0; modes 0, 1 and 2 all
// give 2. EXPECT failures do not abort, so the restore at the end always runs.
TEST(RearScreenState, NetStateOfEachTerminalMode) {
  const int savedMode = g_iTerminalMode, savedRequest = g_iRequestedMode;
  struct Case {
    int mode, requested, state;
  };
  for (const Case& c : {Case{2, 0, 2}, Case{3, 0, 1}, Case{3, 6, 4}, Case{4, 6, 0}, Case{5, 0, 3}, Case{6, 0, 4},
                        Case{7, 0, 5}, Case{8, 0, 6}, Case{1, 0, 2}, Case{0, 0, 2}}) {
    g_iTerminalMode = c.mode;
    g_iRequestedMode = c.requested;
    EXPECT_EQ(ODScreenLink::iGetNetState(0), c.state) << c.mode << "/" << c.requested;
  }
  g_iTerminalMode = savedMode;
  g_iRequestedMode = savedRequest;
}

// Lock and unlock messages, in the order sent.
TEST_F(RearScreen, LockAndUnlockMessages) {
  // Arguments in order: cmd, retContext text, sid, retCode string and screenType; the first row of
  // want traces them through the lock page.
  link().vSendLockFlash("D0001", "Locked", 10, "10", "LockScreen");
  link().vSendUnlockFlash("D0131", "Unlocked", 3);
  // The success page takes no text: it gets sid 1, retContext "Success" and the same retCode 104
  // and screen type as the unlock page.
  link().vSendUnlockFlashSuccess("D0132");
  const std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 3u);
  struct Want {
    const char *screenType, *cmd, *sid, *name, *retCode, *retContext;
  };
  const Want want[] = {{"LockScreen", "D0001", "10", "lock flash", "10", "Locked"},
                       {"Maintenance", "D0131", "3", "unlock flash", "104", "Unlocked"},
                       {"Maintenance", "D0132", "1", "unlock flash", "104", "Success"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Attr(pages[i], "screenType"), want[i].screenType) << i;
    EXPECT_EQ(Attr(pages[i], "cmd"), want[i].cmd) << i;
    EXPECT_EQ(Attr(pages[i], "sid"), want[i].sid) << i;
    EXPECT_EQ(Attr(pages[i], "name"), want[i].name) << i;
    EXPECT_EQ(Attr(pages[i], "retCode"), want[i].retCode) << i;
    EXPECT_EQ(Attr(pages[i], "retContext"), want[i].retContext) << i;
  }
}

// The operator's answer before any dialog brings back the default answer and
// calls nothing; after a dialog the saved answer, with the callback run on
// each answer; the yes key is read from the request.
TEST_F(RearScreen, DialogAnswersRestoreTheSavedAnswerAndRunTheCallback) {
  ODScreenLink& screen = link();
  std::string fresh;
  // Before any dialog, m_strDlgXml holds a fresh command XML. With no callback set,
  // vProcFlashType2 copies it over the reply XML, replacing the "junk" retContext.
  ResetCommandXml(fresh);
  screen.m_strRetXml = "<Command retContext=\"junk\"></Command>";
  screen.m_pfnDlgProc = nullptr;
  screen.m_strDlgXml = fresh;
  screen.vProcFlashType2();
  EXPECT_EQ(screen.m_strRetXml, fresh);

  g_iDscreenDialogRuns = 0;
  // The reply XML before the dialog has retCode 7. vShowDialog saves it into m_strDlgXml (checked
  // at the end) and then writes the dialog fields over the reply.
  InitCommandXml(screen.m_strRetXml, 7);
  const std::string saved = screen.m_strRetXml;
  screen.vShowDialog("D0141", "Clear the cassettes?", 0, vDscreenDialogAnswer, "2", 41);
  EXPECT_EQ(Attr(screen.m_strRetXml, "name"), "Dialog flash");
  EXPECT_EQ(Attr(screen.m_strRetXml, "retContext"), "Clear the cassettes?");
  EXPECT_EQ(Attr(screen.m_strRetXml, "sid"), "41");
  EXPECT_EQ(Attr(screen.m_strRetXml, "retCode"), "2");
  // Each answer restores the saved reply (retCode 7) and then runs the callback. The callback
  // stays registered after the first answer, so the run count reaches 2.
  for (int answer = 1; answer <= 2; ++answer) {
    screen.vProcFlashType2();
    EXPECT_EQ(g_iDscreenDialogRuns, answer);
    EXPECT_EQ(Attr(screen.m_strRetXml, "retCode"), "7");
    EXPECT_EQ(Attr(screen.m_strRetXml, "retContext"), "answered");
  }
  EXPECT_EQ(screen.m_strDlgXml, saved);

  trace_test::Mark trace;
  for (const char* param1 : {"FUNCTION_YES", "FUNCTION_NO"}) {
    // bIsDialogYes reads param1 from the shared command buffer; only FUNCTION_YES counts as yes,
    // and the pressed key is traced.
    std::snprintf(g_szDScreenCmdBuf, sizeof g_szDScreenCmdBuf, "<Command cmd=\"2\" param1=\"%s\"/>", param1);
    EXPECT_EQ(screen.bIsDialogYes(), std::strcmp(param1, "FUNCTION_YES") == 0);
  }
  EXPECT_NE(trace.Since().find("DLG Press: FUNCTION_NO"), std::string::npos);
}

// A maintenance run: earlier pages shown first, the OCR image folder
// removed, each operator request handed to the command callback, the
// library's result returned.
TEST_F(RearScreen, MaintenanceRunServesTheOperatorRequests) {
  const std::string images = atm_test::RuntimeDir() + "/drive_c/OCRImages";
  fs::create_directories(images + "/day");
  std::ofstream(images + "/day/a.bmp") << "x";
  // The image folder holds a read-only file, and the run must still remove the whole folder.
  fs::permissions(images + "/day/a.bmp", fs::perms::owner_read);
  ODScreen::oGetInstance()->dwInit();
  // A lock page queued before the run; it is the one page Pages() sees afterwards.
  link().vSendLockFlash("D0001", "Locked", 11, "11", "LockScreen");
  // Two operator requests, each passed to the command callback. That callback only traces NOT
  // AVAILABLE here, so counting that line counts the requests.
  std::ofstream(atm_test::RuntimeDir() + "/Panemux/operator.txt") << "<Command cmd=\"21\" param1=\"1\"/>\n"
                                                                      "<Command cmd=\"6\"/>\n";
  trace_test::Mark trace;
  // The return value 2 is the library's result, which library.log also records as "vDoMaintenance
  // end 2".
  EXPECT_EQ(link().vDoMaintenance(60), 2);
  EXPECT_FALSE(fs::exists(images));
  EXPECT_EQ(Pages().size(), 1u);
  const std::string lines = trace.Since();
  size_t commands = 0;
  for (size_t at = lines.find("ODScreen::vProcessCommand NOT AVAILABLE"); at != std::string::npos;
       at = lines.find("ODScreen::vProcessCommand NOT AVAILABLE", at + 1))
    ++commands;
  EXPECT_EQ(commands, 2u);
  EXPECT_LT(lines.find("CImageQueryLocal::Start NOT AVAILABLE"), lines.find("CImageQueryLocal::Stop NOT AVAILABLE"));
  EXPECT_EQ(ReadRearLines("library.log").back(), "vDoMaintenance end 2");
}

namespace {

// The status body over the simulated dispenser, without coin devices or a
// card reader object.
struct RearStatusBody : cashtest::CashTerminal {
  // With no card reader object, the body still carries the capture count. Offline mode makes
  // NetState 0. The quote in the terminal number shows attribute escaping as &quot;. Every row
  // starts disabled so each case fits exactly one.
  void SetUp() override {
    cashtest::CashTerminal::SetUp();
    savedReader = g_pCardReader;
    g_pCardReader = nullptr;
    savedMode = g_iTerminalMode;
    g_iTerminalMode = MODE_OFFLINE;
    OBufferMgr::GetInstance().vSetBufferStr(8913, "ATM\"07");
    for (int row = 0; row < OHardwareInfo::kRows; ++row) link().m_oHardInfo.vSetEnabled(row, false);
  }
  void TearDown() override {
    // Clears each row's code and returns. Writing a null value removes the CashBoxInfoMode key
    // that one test adds to the common configuration file.
    for (int row = 0; row < OHardwareInfo::kRows; ++row) link().m_oHardInfo.vSetDevResult(row, 0, kNoFault);
    g_pCardReader = savedReader;
    g_iTerminalMode = savedMode;
    WritePrivateProfileStringA("CashBoxInfo", "CashBoxInfoMode", nullptr, g_oConfiguration.m_szCommonConfigPath);
    cashtest::CashTerminal::TearDown();
  }
  static ODScreenLink& link() { return ODScreenLink::GetInstance(); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Steps forward one character after each hit, so overlapping matches are also counted.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // An all-zero result record used to reset rows in TearDown.
  static inline const tDevReturn kNoFault[kDevReturnEntries] = {};
  CCardReader* savedReader = nullptr;
  int savedMode = 0;
};

}  // namespace

// The Info element: the terminal, the fitted rows only, the printers' paper
// states; the card capture count without a card reader.
TEST_F(RearStatusBody, DeviceRowsCarryTheirCodeStateAndPaper) {
  std::string body = link().pszBuildStatusBody();
  const std::string head =
      "<Info ATMNo=\"ATM&quot;07\" BankNo=\"\" BranchNo=\"\" NetState=\"0\" CashBoxNum=\"1\"  AtmSeries= \"";
  // rfind with start 0 matches only at position 0, so this checks that the body begins with head.
  EXPECT_EQ(body.rfind(head, 0), 0u) << body;
  EXPECT_NE(body.find("isCoin=\"0\" CashBoxInfoMode=\"0\"></Info><CashBox>"), std::string::npos) << "no row fitted";
  EXPECT_EQ(body.find("<CoinBox>"), std::string::npos) << "no coin device gave units";
  // Without a card reader the capture count row is still sent as Dev id 1, with stateInfo 0 and
  // retainBin 3.
  EXPECT_NE(body.find("<DevDetail><Dev id=\"1\" Descrption=\"Capture Card Count\" stateInfo=\"0\" retainBin = \"3\" "
                      "type=\"0\"></Dev></DevDetail>"),
            std::string::npos)
      << body;

  // Row r is sent as Dev id r+1. Traced: row 1 with (0,9) gives phyERRCode "0"; with (-3,23) it
  // gives "(-3|23)". Printer row 4 with phy 1 gives stateCode Low, type 1 and "(0|1)"; phy 2 gives
  // Empty, type 0 and "0"; code -5 gives the state text.
  struct Case {
    int row, code, phy;
    const char* dev;
  };
  const Case cases[] = {
      {1, 0, 9, "<Dev id=\"2\" Descrption=\"%s\" phyERRCode=\"0\" stateCode=\"%s\" type=\"0\"></Dev>"},
      {1, -3, 23, "<Dev id=\"2\" Descrption=\"%s\" phyERRCode=\"(-3|23)\" stateCode=\"%s\" type=\"0\"></Dev>"},
      {4, 0, 1, "<Dev id=\"5\" Descrption=\"%s\" phyERRCode=\"(0|1)\" stateCode=\"Low\" type=\"1\"></Dev>"},
      {4, 0, 2, "<Dev id=\"5\" Descrption=\"%s\" phyERRCode=\"0\" stateCode=\"Empty\" type=\"0\"></Dev>"},
      {4, -5, 0, "<Dev id=\"5\" Descrption=\"%s\" phyERRCode=\"(-5|0)\" stateCode=\"%s\" type=\"0\"></Dev>"},
  };
  for (const Case& c : cases) {
    for (int row = 0; row < OHardwareInfo::kRows; ++row) link().m_oHardInfo.vSetEnabled(row, row == c.row);
    tDevReturn ret[kDevReturnEntries] = {};
    ret[0].iPhyCode = c.phy;
    link().m_oHardInfo.vSetDevResult(c.row, c.code, ret);
    tDevRow row;
    ASSERT_TRUE(link().m_oHardInfo.bGetRow(c.row, &row));
    char want[512];
    // State text 0 for code 0, else 1. Formats that have only one %s ignore the extra argument.
    std::snprintf(want, sizeof want, c.dev, row.szName, link().m_oHardInfo.pszStateText(c.code == 0 ? 0 : 1));
    body = link().pszBuildStatusBody();
    EXPECT_NE(body.find(std::string(want) + "</Info>"), std::string::npos) << want << "\n" << body;
    // Exactly two Dev entries: the one fitted row and the capture count.
    EXPECT_EQ(Count(body, "<Dev id="), 2u) << "one row and the capture count";
  }
}

// Per unit: fill level, denomination and currency (none for the retract
// bin), one more than the rows as CashBoxNum. Per cassette type: totals,
// the first money-box row of a type winning and the rest under TYPE H.
TEST_F(RearStatusBody, CashUnitsPerUnitAndPerCassetteType) {
  sim::Cassette a = cashtest::Cas("CAS1", '1', 100, 1700);
  a.kind = sim::CassetteKind::Recycling;
  sim::Cassette b = cashtest::Cas("CAS2", '2', 50, 600);
  b.kind = sim::CassetteKind::Recycling;
  b.capacity = 0;
  Load({a, b});
  std::vector<sim::DispenseLine> lines(2);
  lines[0].id = "CAS1";
  lines[0].requested = 200;
  lines[1].id = "CAS2";
  lines[1].requested = 100;
  // Dispensing 200 from CAS1 and 100 from CAS2 leaves 1500 and 500, as the Count and Remain values
  // below show.
  ASSERT_EQ(sim::CashDispenser::Instance().Dispense(lines), 0);
  std::string body = link().pszBuildStatusBody();
  EXPECT_NE(body.find("<CashBoxinfo id=\"CAS1\" PercentNum=\"75\" DOM=\"100\" Count=\"1500\"  Type=\"RCYC\" "
                      "Status=\"OK\" MType=\"CNY\"></CashBoxinfo>"),
            std::string::npos)
      << body;
  // CAS2 has capacity 0, and its fill level is 0 rather than a division by zero.
  EXPECT_NE(body.find("<CashBoxinfo id=\"CAS2\" PercentNum=\"0\" DOM=\"50\" Count=\"500\""), std::string::npos) << body;
  EXPECT_NE(body.find("DOM=\"0\" Count=\"0\"  Type=\"RETR\" Status=\"OK\" MType=\"\">"), std::string::npos) << body;
  const size_t rows = Count(body, "<CashBoxinfo ");
  // CashBoxNum is one more than the number of per-unit rows.
  EXPECT_NE(body.find("CashBoxNum=\"" + std::to_string(rows + 1) + "\""), std::string::npos) << body;

  // Mode 1 switches the CashBox section to per-type totals: Init, Deposit, Dispense and Remain per
  // type, with the bins left out.
  WritePrivateProfileStringA("CashBoxInfo", "CashBoxInfoMode", "1", g_oConfiguration.m_szCommonConfigPath);
  body = link().pszBuildStatusBody();
  EXPECT_NE(body.find("CashBoxInfoMode=\"1\""), std::string::npos);
  EXPECT_NE(body.find("<CashBox><CashBoxinfo CashBoxType=\"TYPE A\" Init=\"1700\" Deposit=\"0\" Dispense=\"200\"  "
                      "Remain=\"1500\" ></CashBoxinfo><CashBoxinfo CashBoxType=\"TYPE B\" Init=\"600\" Deposit=\"0\" "
                      "Dispense=\"100\"  Remain=\"500\" ></CashBoxinfo></CashBox>"),
            std::string::npos)
      << "the bins left out\n"
      << body;

  // Both cassettes of type 1: the first row's counts under TYPE A, the
  // other cassette's under TYPE H.
  OCashBox& cash = OCashBox::GetInstance();
  // Both cassettes are given money-box type 1. CAS1, the first row, is reported under TYPE A; CAS2
  // is reported under TYPE H. CashBoxNum is then 3.
  cash.vClearMoneyBoxes();
  cash.bAddMoneyBox("CNY", 1, 100, "CAS1");
  cash.bAddMoneyBox("CNY", 1, 50, "CAS2");
  body = link().pszBuildStatusBody();
  EXPECT_NE(body.find("CashBoxType=\"TYPE A\" Init=\"1700\""), std::string::npos) << body;
  EXPECT_NE(body.find("CashBoxType=\"TYPE H\" Init=\"600\""), std::string::npos) << body;
  EXPECT_NE(body.find("CashBoxNum=\"3\""), std::string::npos) << body;
  char name[16];
  // Types 1 to 7 map to TYPE A to TYPE G; 0 and 8 fall to TYPE H.
  for (const auto& [type, text] : std::vector<std::pair<int, const char*>>{{1, "TYPE A"}, {7, "TYPE G"}, {0, "TYPE H"},
                                                                          {8, "TYPE H"}}) {
    ODScreenLink::vGetCashBoxTypeName(type, name);
    EXPECT_STREQ(name, text) << type;
  }
}

// The library's key callback: Enter and Cancel in the library's codes, the
// time-out as Cancel; commands go to the controller's dispatcher.
TEST_F(RearScreen, KeyCallbackMapsEnterCancelAndTheTimeOut) {
  const int32_t savedArrived = g_bScreenKeyArrived;
  // With a key marked as arrived, the callback reads the injected key. '!' becomes 13 and '%'
  // becomes 27; other keys pass unchanged.
  g_bScreenKeyArrived = 1;
  for (const auto& [key, want] : std::vector<std::pair<char, char>>{{'!', 13}, {'%', 27}, {'5', '5'}, {'A', 'A'}}) {
    OKey::vInjectKey(key);
    EXPECT_EQ(cOnScreenGetKey(), want) << key;
  }
  g_bScreenKeyArrived = savedArrived;
  trace_test::Mark trace;
  // Keyboard type 2 routes the read to the maintenance key reader, which here traces NOT
  // AVAILABLE; the callback then returns 27. The fixture's TearDown restores the keyboard type.
  g_oConfiguration.m_iKeyboardType = 2;
  EXPECT_EQ(cOnScreenGetKey(), 27) << "the supervisor's key reading, not built here";
  EXPECT_NE(trace.Since().find("OMaintenance::cGetMaintKey NOT AVAILABLE"), std::string::npos);
  vOnScreenCommand(0);
  EXPECT_NE(trace.Since().find("ODScreen::vProcessCommand NOT AVAILABLE"), std::string::npos);
}
