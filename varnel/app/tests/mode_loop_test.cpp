// The mode loop with stand-in mode procedures, and the host line messages
// of off-line and out-of-service mode.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/AppGlobals.h"
#include "app/OATMDlg.h"
#include "app/OModeHostMsg.h"
#include "app/OModeThread.h"
#include "base/tests/trace_reader.h"
#include "app/OOffLine.h"
#include "app/OOutOfService.h"
#include "app/DeviceGlobals.h"
#include "deposit/CashDepositImp.h"
#include "CIHoldwell.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "generic/tests/recording_window.h"
#include "screen/tests/display_tree.h"
#include "states/OInService.h"
#include "process_support.h"
#include "test_support.h"

namespace {

struct ModeLoopFixture : ::testing::Test {
  void SetUp() override {
    vCreateAppEvents();
    for (int mode = 1; mode <= 5; ++mode) saved[mode] = ModeProcedure(mode);
  }
  void TearDown() override {
    for (int mode = 1; mode <= 5; ++mode) ModeProcedure(mode) = saved[mode];
    vCloseAppEvents();
  }
  std::function<int()> saved[6];
};

}  // namespace

// Each procedure's result is the next mode; maintenance keeps the mode that
// ran before it; a fault escaping a procedure ends the thread.
TEST_F(ModeLoopFixture, NextModeFromEachProcedureAndAFaultEndsTheThread) {
  std::vector<int> ran;
  std::vector<int> previous;
  const int script[] = {4, 4, 2, 5};
  size_t step = 0;
  for (int mode = 1; mode <= 5; ++mode) {
    ModeProcedure(mode) = [&, mode] {
      ran.push_back(mode);
      previous.push_back(static_cast<int>(g_iLastModeRun));
      if (step == sizeof(script) / sizeof(script[0])) throw 1;
      return script[step++];
    };
  }
  ResetEvent(g_hModeThreadStop);
  std::thread thread([] { ModeThreadEntry(nullptr); });
  thread.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 4, 4, 2, 5}));
  EXPECT_EQ(previous, (std::vector<int>{1, 1, 4, 4, 2}));
  EXPECT_EQ(static_cast<int>(g_iModeBeforeMaintenance), 2);
  EXPECT_EQ(OInService::GetInstance().m_iAfterMaintenance, 0) << "the faulted maintenance did not return";
}

TEST_F(ModeLoopFixture, TheStopEventEndsTheLoopAfterTheRunningMode) {
  int runs = 0;
  ModeProcedure(1) = [&] {
    ++runs;
    SetEvent(g_hModeThreadStop);
    return 4;
  };
  ModeProcedure(4) = [&] { return ++runs, 4; };
  ResetEvent(g_hModeThreadStop);
  EXPECT_EQ(wProcATMMode(), 0);
  EXPECT_EQ(runs, 1);
  ResetEvent(g_hModeThreadStop);
}

// Codes 1-4 in off-line (4) and out of service (2), without dial-up.
TEST(ModeHostMessages, LineMessagesLeaveOrStay) {
  struct Case {
    int code;
    int current;
    int previous;
    bool leave;
    int next;
    bool journaled;
  };
  const Case cases[] = {
      {1, 4, 1, true, 3, false},  {1, 2, 4, true, 3, false},  {2, 4, 1, true, 2, false},
      {2, 2, 4, false, 0, false}, {3, 4, 1, true, 2, false},  {4, 2, 3, true, 4, true},
      {4, 4, 4, true, 4, false},  {5, 4, 1, false, 0, false},
  };
  for (const Case& c : cases) {
    tModeLeave state;
    const bool handled = bHandleLineMsg(c.code, c.current, c.previous, state);
    EXPECT_EQ(handled, c.code <= 4) << c.code;
    EXPECT_EQ(state.leave, c.leave) << c.code << " in " << c.current;
    EXPECT_EQ(state.next, c.next) << c.code << " in " << c.current;
    EXPECT_EQ(state.lineDownJournaled, c.journaled) << c.code << " after " << c.previous;
  }
  tModeLeave twice;
  bHandleLineMsg(4, 2, 3, twice);
  twice.lineDownJournaled = true;
  bHandleLineMsg(4, 2, 3, twice);
  EXPECT_TRUE(twice.lineDownJournaled);
}

namespace {

// Off-line and out-of-service mode in this process, with their INI files in
// a scratch folder and a recording host link window.
struct ModeProcFixture : ModeLoopFixture {
  void SetUp() override {
    ModeLoopFixture::SetUp();
    const std::string dir = atm_test::MakeScratchDir("modeproc");
    zep = dir + "/ZEPConfig.ini";
    common = dir + "/CommonConfig.ini";
    device = dir + "/Device.ini";
    memcpy(savedZep, g_oConfiguration.m_szZEPConfigPath, sizeof savedZep);
    memcpy(savedCommon, g_oConfiguration.m_szCommonConfigPath, sizeof savedCommon);
    memcpy(savedDevice, g_oConfiguration.m_szDevicePath, sizeof savedDevice);
    snprintf(g_oConfiguration.m_szZEPConfigPath, sizeof savedZep, "%s", zep.c_str());
    snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof savedCommon, "%s", common.c_str());
    snprintf(g_oConfiguration.m_szDevicePath, sizeof savedDevice, "%s", device.c_str());
    ResetEvent(g_hModeThreadStop);
    // No exit request left by a line down of a test before.
    OInService::GetInstance().vSetExitRequest(0, 1);
  }
  void TearDown() override {
    while (iTakeHostMsg() >= 0) {
    }
    memcpy(g_oConfiguration.m_szZEPConfigPath, savedZep, sizeof savedZep);
    memcpy(g_oConfiguration.m_szCommonConfigPath, savedCommon, sizeof savedCommon);
    memcpy(g_oConfiguration.m_szDevicePath, savedDevice, sizeof savedDevice);
    ModeLoopFixture::TearDown();
  }
  static void Queue(std::initializer_list<int> codes) {
    EnterCriticalSection(&g_HostMsgLock);
    for (int code : codes) vQueueHostMsg(code);
    LeaveCriticalSection(&g_HostMsgLock);
  }
  // A key record as the main window queues it for CNTR_LOADKEY and CNTR_RKL_*.
  static void QueueKeyRecord(char modifier) {
    if (!g_pKeyMsgHead) vInitHostBuffers();
    auto* node = new tCntrKeyMsgNode();
    node->msg.vClear();
    node->msg.cModifier = modifier;
    node->pNext = nullptr;
    g_pKeyMsgTail->pNext = node;
    g_pKeyMsgTail = node;
  }
  static std::vector<int> Sent() {
    std::vector<int> codes;
    for (const RecordingWindow::Got& got : RecordingWindow::Received()) codes.push_back(static_cast<int>(got.code));
    return codes;
  }
  std::string zep, common, device;
  char savedZep[260], savedCommon[260], savedDevice[260];
};

}  // namespace

// Line down keeps the terminal off-line; line up leaves to out of service,
// or, with ResumePreMode, to the mode that ran before off-line.
TEST_F(ModeProcFixture, OffLineStaysOnLineDownAndResumesThePreviousModeOnLineUp) {
  RecordingWindow hlx("Protocol Window");
  struct Case {
    int resume;
    int previous;
    int expected;
  };
  for (const Case& c : {Case{0, 3, 2}, Case{1, 3, 3}, Case{1, 2, 2}, Case{1, 1, 2}}) {
    WritePrivateProfileStringA("CUSTOMIZE", "ResumePreMode", c.resume ? "1" : "0", common.c_str());
    g_iLastModeRun = c.previous;
    Queue({CNTR_LINEDOWN, 7, CNTR_LINEUP});
    EXPECT_EQ(OOffLine::GetInstance().iDoOffLine(), c.expected) << c.resume << " after " << c.previous;
    EXPECT_TRUE(g_HostMsgList.empty());
  }
  EXPECT_EQ(Sent(), (std::vector<int>{TERM_OFFLINE, TERM_OFFLINE, TERM_OFFLINE, TERM_OFFLINE}));
  EXPECT_NE(atm_test::ReadWhole(device).find("status=0"), std::string::npos);
  g_iLastModeRun = MODE_POWERUP;
}

// A transaction reply runs its commands and the mode stays; go-out-of-
// service changes nothing; go-in-service leaves for service.
TEST_F(ModeProcFixture, OutOfServiceRunsRepliesAndLeavesOnGoInService) {
  RecordingWindow hlx("Protocol Window");
  trace_test::Mark trace;
  Queue({CNTR_TRANSREPLY, CNTR_GOOUTOFSERVICE, CNTR_GOINSERVICE});
  EXPECT_EQ(OOutOfService::GetInstance().iDoOutOfService(), MODE_INSERVICE);
  // The reply reached the interpreter: an empty reply names no known
  // function, which the interpreter reports to the host link.
  EXPECT_EQ(Sent(), (std::vector<int>{TERM_OUTOFSERVICE, 42}));  // 42: the unknown-function status
  EXPECT_NE(atm_test::ReadWhole(device).find("status=1"), std::string::npos);
}

// The HTML application's mode commands: taken once, ignored for the
// caller's own mode.
TEST(ModeHostMessages, HtmlApplicationModeCommands) {
  g_oHoldwell.CreateServer(16 * 1024 * 1024, "ZEP_WOSA_SHARE_MEMORY_NAME");
  OBufferMgr::GetInstance().vInitBuffers();
  struct Case {
    const char* flag;
    int caller;
    bool taken;
    int next;
  };
  for (const Case& c : {Case{"0", 4, false, 9}, Case{"4", 4, false, 9}, Case{"3", 4, true, 3}, Case{"5", 2, true, 5},
                        Case{"7", 2, false, 2}}) {
    OBufferMgr::GetInstance().vSetBufferStr(8952, c.flag);
    int next = 9;
    EXPECT_EQ(bProcHtmlJsCommand(&next, c.caller), c.taken) << c.flag;
    EXPECT_EQ(next, c.next) << c.flag;
    char left[8] = {};
    OBufferMgr::GetInstance().vGetBufferStr(8952, left);
    EXPECT_STREQ(left, c.next == 9 ? c.flag : "0") << c.flag;
  }
}

// With DispenserErrortoOOSAuto and no usable cassette, in service is not
// run: out of service runs in its place.
TEST_F(ModeLoopFixture, InServiceWithoutAUsableCassetteRunsOutOfService) {
  std::vector<int> ran;
  ModeProcedure(1) = [&] { return ran.push_back(1), 3; };
  ModeProcedure(2) = [&] {
    ran.push_back(2);
    SetEvent(g_hModeThreadStop);
    return 3;
  };
  ModeProcedure(3) = [&] {
    ran.push_back(3);
    SetEvent(g_hModeThreadStop);
    return 3;
  };
  const int savedSwitch = g_oConfiguration.DispenserErrortoOOSAuto;
  const int savedCdm = g_oConfiguration.m_iCashDispenser;
  g_oConfiguration.DispenserErrortoOOSAuto = 1;
  g_oConfiguration.m_iCashDispenser = 1;  // configured, no cash box usable
  ResetEvent(g_hModeThreadStop);
  wProcATMMode();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // Without the switch in service runs.
  ran.clear();
  g_oConfiguration.DispenserErrortoOOSAuto = 0;
  ResetEvent(g_hModeThreadStop);
  wProcATMMode();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  g_oConfiguration.DispenserErrortoOOSAuto = savedSwitch;
  g_oConfiguration.m_iCashDispenser = savedCdm;
  ResetEvent(g_hModeThreadStop);
}

// The supervisor's hot key reaches maintenance from out of service and from
// off-line through the supervisor exchange.
TEST_F(ModeProcFixture, SupervisorHotKeyLeavesForMaintenance) {
  RecordingWindow hlx("Protocol Window");
  g_oGeneric.vSetSupervisorHotKey();
  EXPECT_EQ(OOutOfService::GetInstance().iDoOutOfService(), MODE_MAINTENANCE);
  g_iLastModeRun = MODE_OUTOFSERVICE;
  g_oGeneric.vSetSupervisorHotKey();
  EXPECT_EQ(OOffLine::GetInstance().iDoOffLine(), MODE_MAINTENANCE);
  EXPECT_EQ(g_oGeneric.m_iSupervisorHotKey, 0);
  g_iLastModeRun = MODE_POWERUP;
}

// The host commands of out-of-service mode reach their neighbours; none is
// taken for an unexpected message, and the mode stays.
TEST_F(ModeProcFixture, OutOfServiceServesItsHostCommands) {
  RecordingWindow hlx("Protocol Window");
  trace_test::Mark trace;
  Queue({CNTR_LOADKEY, 9, 12, 13, 14, 15, 16, 17, 21, 22, 23, 53, CNTR_INTERTRANS, CNTR_GOINSERVICE});
  EXPECT_EQ(OOutOfService::GetInstance().iDoOutOfService(), MODE_INSERVICE);
  const std::string lines = trace.Since();
  for (const char* reached :
       {"COMMAND SUCCEED.", "SetEnhancedSupplyCounts::iExecute NOT AVAILABLE",
        "CRecycler::ConfigCashInNotesID NOT AVAILABLE", "CRecycler::WriteRecyclerStatus NOT AVAILABLE",
        "CRecycler::CheckNotesDefinition NOT AVAILABLE", "CRecycler::ConfigCassetteType NOT AVAILABLE",
        "CRecycler::CashInSupplyCounter NOT AVAILABLE", "COMMAND CNTR_WINCOR_CASHINSTATUS SUCCEED.",
        "DO SELF TEST START->."})
    EXPECT_NE(lines.find(reached), std::string::npos) << reached;
  // Only the interactive transaction (7) is unexpected here.
  const size_t first = lines.find("RECEIVED UNEXPECTED MSG!!!");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(first, lines.rfind("RECEIVED UNEXPECTED MSG!!!"));
  // The cash-in status answer went to the host link.
  const std::vector<int> sent = Sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), 43), sent.end());

  // The PIN pad information and the RSA key exchange each drain the key queue.
  for (const auto& [code, modifier, reached] :
       {std::tuple{21, 'K', "Terminal command received. (modifier=K)"},
        std::tuple{22, '?', "'?' - encryption key change."}}) {
    trace_test::Mark again;
    QueueKeyRecord(modifier);
    Queue({code, CNTR_GOINSERVICE});
    EXPECT_EQ(OOutOfService::GetInstance().iDoOutOfService(), MODE_INSERVICE);
    EXPECT_NE(again.Since().find(reached), std::string::npos) << reached;
    EXPECT_EQ(g_pKeyMsgHead->pNext, nullptr);
  }
}

namespace {

// The screen names the display stand-in received (presenter command 11), in order.
std::vector<std::string> ShownScreens() {
  std::vector<std::string> names;
  for (const screen_test::Command& c : screen_test::DisplayTree::Received())
    if (c.code() == 11) names.push_back(c.text(12));
  return names;
}

// The display stand-in in a display tree, the mode's CommonConfig.ini kept; the current folder comes back after.
struct ModeDisplay {
  explicit ModeDisplay(const std::string& common)
      : before(std::filesystem::current_path()), owned(std::make_unique<screen_test::DisplayTree>()), tree(*owned) {
    snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof g_oConfiguration.m_szCommonConfigPath, "%s", common.c_str());
    tree.Start();
  }
  ~ModeDisplay() {
    owned.reset();
    std::filesystem::current_path(before);
  }
  std::filesystem::path before;
  std::unique_ptr<screen_test::DisplayTree> owned;
  screen_test::DisplayTree& tree;
};

std::vector<int> HostCodes() {
  std::vector<int> codes;
  for (const RecordingWindow::Got& got : RecordingWindow::Received())
    if (got.code != 1025) codes.push_back(static_cast<int>(got.code));
  return codes;
}

}  // namespace

// Off-line with dial-up: the off-line screen, then the configured command
// dialled through the dial stand-in by argument vector before the host link
// hears of the mode; with the host line down the dial-up screen shows.
TEST_F(ModeProcFixture, OffLineShowsItsScreenAndDialsUp) {
  RecordingWindow hlx("Protocol Window");
  ModeDisplay shown(common);
  screen_test::DisplayTree& display = shown.tree;
  atm_test::CopyProgram(atm_test::BinPath("outside/rasdial"), (display.root() / "VARNEL" / "rasdial").string());
  WritePrivateProfileStringA("dialup", "dialup", "1", zep.c_str());
  WritePrivateProfileStringA("dialup", "dialupcommand", "rasdial HOSTLINE operator s3cret", zep.c_str());
  std::filesystem::remove(atm_test::RuntimeDir() + "/rasdial.log");
  g_iLastModeRun = MODE_OUTOFSERVICE;
  Queue({CNTR_LINEUP});
  EXPECT_EQ(OOffLine::GetInstance().iDoOffLine(), MODE_OUTOFSERVICE);
  EXPECT_EQ(atm_test::ReadWhole(atm_test::RuntimeDir() + "/rasdial.log"), "dial HOSTLINE operator\n");
  ASSERT_FALSE(ShownScreens().empty());
  EXPECT_EQ(ShownScreens().front(), "001");
  EXPECT_EQ(HostCodes(), (std::vector<int>{TERM_OFFLINE}));
  // Host line down in service: the dial-up screen.
  OInService::GetInstance().vSetHostLineDown(1);
  Queue({CNTR_GOINSERVICE});
  EXPECT_EQ(OOffLine::GetInstance().iDoOffLine(), MODE_INSERVICE);
  EXPECT_EQ(ShownScreens().back(), "997");
  EXPECT_FALSE(OInService::GetInstance().bIsHostLineDown());
  g_iLastModeRun = MODE_POWERUP;
}

namespace {
int g_iShutdowns = 0;
void vRecordShutdown(UINT) {
  ++g_iShutdowns;
  g_oGeneric.m_tSiu.iUps = 4;  // mains power is back after the shut-down request
}
}  // namespace

// On UPS power the off-line mode holds until mains power is back, shutting
// down by the combination value; out of service leaves for service when the
// hub reports the power back.
TEST_F(ModeProcFixture, UpsPowerFailAndPowerBack) {
  RecordingWindow hlx("Protocol Window");
  trace_test::Mark trace;
  WritePrivateProfileStringA("UPS", "ShutDownCombinationValue", "8", common.c_str());
  WritePrivateProfileStringA("UPS", "RemoveUpsPrompt", "1", common.c_str());
  const bool savedRead = g_oGeneric.m_bUpsRead;
  const int savedUps = g_oGeneric.m_tSiu.iUps;
  auto savedHandler = g_oGeneric.m_pfnShutdownHandler;
  g_oGeneric.m_pfnShutdownHandler = vRecordShutdown;
  g_oGeneric.m_bUpsRead = true;
  g_oGeneric.m_tSiu.iUps = 8;
  g_iShutdowns = 0;
  Queue({CNTR_LINEUP});
  EXPECT_EQ(OOffLine::GetInstance().iDoOffLine(), MODE_OUTOFSERVICE);
  EXPECT_EQ(g_iShutdowns, 1);
  const std::string lines = trace.Since();
  EXPECT_NE(lines.find("Enter iDoOffLine PowerbyUPS (8)"), std::string::npos);
  EXPECT_NE(lines.find("===UPS ShutDown==="), std::string::npos);
  EXPECT_NE(lines.find("Leave iDoOffLine PowerbyUPS"), std::string::npos);

  // Out of service: the power failure noticed earlier, the mains line online again.
  platform::SetAcLineOnline(true);
  g_oGeneric.m_iPowerOnUps = 1;
  EXPECT_EQ(OOutOfService::GetInstance().iDoOutOfService(), MODE_INSERVICE);
  EXPECT_EQ(g_oGeneric.m_iPowerOnUps, 0);
  EXPECT_EQ(HostCodes().back(), TERM_EXITMAINTENANCE);
  g_oGeneric.m_pfnShutdownHandler = savedHandler;
  g_oGeneric.m_bUpsRead = savedRead;
  g_oGeneric.m_tSiu.iUps = savedUps;
}

// Out of service shows its screen, and the EMV handler reloads its
// configuration through its declaration on leaving.
TEST_F(ModeProcFixture, OutOfServiceShowsItsScreenAndReloadsEmvOnLeaving) {
  RecordingWindow hlx("Protocol Window");
  ModeDisplay shown(common);
  trace_test::Mark trace;
  Queue({CNTR_GOINSERVICE});
  EXPECT_EQ(OOutOfService::GetInstance().iDoOutOfService(), MODE_INSERVICE);
  ASSERT_FALSE(ShownScreens().empty());
  EXPECT_EQ(ShownScreens().front(), "002");
  EXPECT_NE(trace.Since().find("ENTER OUTOFSERVICE MODE"), std::string::npos);
  EXPECT_LT(trace.Since().find("ENTER OUTOFSERVICE MODE"), trace.Since().find("EXIT OUTOFSERVICE MODE"));
}

// Leaving out of service reports a retract made at power-up once through the
// cash-in facade and clears the dispenser's flag; without the flag nothing is
// reported.
TEST_F(ModeProcFixture, OutOfServiceReportsThePowerUpRetractOnceWhenItEnds) {
  RecordingWindow hlx("Protocol Window");
  OCDM* savedCdm = g_pCDM;
  OCDM dispenser;
  g_pCDM = &dispenser;
  CashDepositImp facade;
  CashDepositImp::SetInstance(&facade);
  snprintf(g_oGeneric.m_szCashInStatusDetail, sizeof g_oGeneric.m_szCashInStatusDetail, "%s", "000301");
  struct Case {
    bool retracted;
    size_t reports;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
    dispenser.vSetRetractedAtPowerUp(c.retracted);
    trace_test::Mark trace;
    Queue({CNTR_GOINSERVICE});
    EXPECT_EQ(OOutOfService::GetInstance().iDoOutOfService(), MODE_INSERVICE);
    const std::string lines = trace.Since();
    size_t reports = 0;
    for (size_t at = lines.find("CashDepositImp::SendUnsolicitedStatus NOT AVAILABLE"); at != std::string::npos;
         at = lines.find("CashDepositImp::SendUnsolicitedStatus NOT AVAILABLE", at + 1))
      ++reports;
    EXPECT_EQ(reports, c.reports) << c.retracted;
    if (c.reports) {
      EXPECT_LT(lines.find("CashDepositImp::SendUnsolicitedStatus"), lines.find("EXIT OUTOFSERVICE MODE"));
    }
    EXPECT_FALSE(dispenser.bRetractedAtPowerUp());
  }
  g_oGeneric.m_szCashInStatusDetail[0] = 0;
  CashDepositImp::SetInstance(nullptr);
  g_pCDM = savedCdm;
}
