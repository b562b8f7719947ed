// Start-up's hub steps: the money-box table of the user data, the last
// dispense record, and the sibling cheque programs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppGlobals.h"
#include "CIHoldwell.h"
#include "app/OVarnel.h"
#include "base/OBufferMgr.h"
#include "platform/clock.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "test_support.h"
#include "generic/tests/recording_window.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A user-data document as start-up parses it.
void UserData(const std::string& xml) {
  // ASSERT in a void helper ends only this helper when it fails; the calling test goes on.
  ASSERT_TRUE(theApp.m_oUserDataXml.SetDoc(xml.c_str()));
  // The parsed sections fill m_mapUserDataSections, which the money-box load reads afterwards.
  theApp.iParseXmlSections(theApp.m_oUserDataXml, theApp.m_mapUserDataSections);
}

// An element with 13 positional attributes: unit id, value, ..., currency, type.
std::string Box(const std::string& unit, const std::string& value, const std::string& currency,
                const std::string& type) {
  // For example, Box("C1", "20", "EUR", "1") gives a0="C1", a1="20", a2 to a10 set to "x",
  // a11="EUR" and a12="1".
  std::string e = "<box a0=\"" + unit + "\" a1=\"" + value + "\"";
  for (int i = 2; i <= 10; ++i) e += " a" + std::to_string(i) + "=\"x\"";
  return e + " a11=\"" + currency + "\" a12=\"" + type + "\"/>";
}

TEST(StartupSteps, MoneyBoxTableTakesTheFirstEntryOfEachNoteTypeInTypeOrder) {
  OCashBox& cash = OCashBox::GetInstance();
  // The cash-box singleton keeps its table between tests, so the test clears it first.
  cash.vClearMoneyBoxes();
  UserData("<userdata><operator/><moneybox>" + Box("C3", "100", "EUR", "3") + Box("C1", "20", "EUR", "1") +
           Box("C9", "50", "USD", "3") +                         // a second type 3: ignored
           Box("", "10", "EUR", "2") + Box("C2", "10", "", "2") +  // no unit id, no currency
           "<box a0=\"C4\" a1=\"5\"/>" +                         // too few attributes
           "</moneybox></userdata>");
  EXPECT_TRUE(cash.bLoadMoneyBoxTable());
  // Of the six entries, C9 repeats type 3, one lacks a unit id, one lacks a currency, and C4 has
  // only two attributes. That leaves C1 (type 1, value 20) first and C3 (type 3, value 100)
  // second, in type order.
  ASSERT_EQ(cash.iGetMoneyBoxCount(), 2);
  EXPECT_STREQ(cash.pGetMoneyBox(0)->szCurrency, "EUR");
  EXPECT_EQ(int{cash.pGetMoneyBox(0)->iNoteType}, 1);
  EXPECT_EQ(int{cash.pGetMoneyBox(0)->iValue}, 20);
  EXPECT_EQ(int{cash.pGetMoneyBox(1)->iNoteType}, 3);
  EXPECT_EQ(int{cash.pGetMoneyBox(1)->iValue}, 100);

  // Without the section, or with nothing usable in it, the table stays.
  for (const char* xml : {"<userdata><operator/></userdata>", "<userdata><moneybox><box a0=\"1\"/></moneybox></userdata>"}) {
    UserData(xml);
    EXPECT_FALSE(cash.bLoadMoneyBoxTable()) << xml;
    EXPECT_EQ(cash.iGetMoneyBoxCount(), 2) << xml;
  }
  cash.vClearMoneyBoxes();
}

TEST(StartupSteps, LastDispenseRecordIsCutToTheCassetteCount) {
  const fs::path run = atm_test::MakeScratchDir("lastdispense");
  fs::create_directories(run / "VARNEL" / "HLXConfig");
  // The run folder must be set before vSetConfigPaths, so that the derived paths point into the
  // scratch folder.
  g_oConfiguration.vSetRunFolder((run / "VARNEL").string().c_str());
  g_oConfiguration.vSetConfigPaths();
  char record[64];
  // The buffer is filled with 'x', so an untouched buffer or a missing terminator would fail the
  // string checks.
  memset(record, 'x', sizeof(record));
  EXPECT_EQ(g_oGeneric.iGetLastDispenseRecord(record), 0);
  EXPECT_STREQ(record, "00000000000000000000") << "the default without a record";

  const std::string written(45, '7');
  WritePrivateProfileStringA("TRANSACTION", "LASTDISPENSE", written.c_str(), g_oConfiguration.m_szZEPConfigPath);
  // The 45-character record is cut to 5 characters per cassette: 4 cassettes give 20 and 7 give
  // 35.
  for (int cassettes : {4, 7}) {
    OCashBox::GetInstance().vSetHlxCassetteCount(cassettes);
    memset(record, 'x', sizeof(record));
    EXPECT_EQ(g_oGeneric.iGetLastDispenseRecord(record), 0);
    EXPECT_EQ(std::string(record), std::string(cassettes == 7 ? 35 : 20, '7')) << cassettes << " cassettes";
  }
  // Puts the cassette count back to 4, the value the loop tested first.
  OCashBox::GetInstance().vSetHlxCassetteCount(4);
}

// A loopback listener on an ephemeral port.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the value-initialised address is 0, so the system picks a free port, and
    // getsockname then reads it back; the backlog is 4.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd, 4);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  int fd = -1;
  int port = 0;
};

TEST(StartupSteps, ChequeProgramsOnlyWhenConfiguredAndConnectedOnLoopback) {
  OConfiguration& cfg = g_oConfiguration;
  cfg.IsEnableRecognize = 0;
  cfg.IsEnableCheckOut = 0;
  cfg.IsEnableChequeImageUpload = 0;
  cfg.IsEnableCashInfoUpload = 0;
  EXPECT_EQ(g_oGeneric.bStartRecognizeProgram(), 0);
  EXPECT_EQ(g_oGeneric.bStartDorvexProgram(), 0);
  // With all four flags off, neither start function reports success, and all three sockets stay
  // invalid.
  g_oGeneric.vStartChequePrograms();
  EXPECT_EQ(g_oGeneric.m_sockRecognize, INVALID_SOCKET);
  EXPECT_EQ(g_oGeneric.m_sockCheckOut, INVALID_SOCKET);
  EXPECT_EQ(g_oGeneric.m_sockUpload, INVALID_SOCKET);

  // The recognition program runs (its window is there): connect to its port.
  WNDCLASSA wc{};
  wc.lpszClassName = "RecognizeStandIn";
  wc.lpfnWndProc = DefWindowProcA;
  RegisterClassA(&wc);
  // The test needs only a window titled "RecognizeFormWnd", which stands for the running
  // recognition program; its class is DefWindowProcA.
  HWND form = CreateWindowExA(0, "RecognizeStandIn", "RecognizeFormWnd", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(form, nullptr);
  Listener recognize;
  cfg.IsEnableRecognize = 1;
  cfg.RecognizePort = recognize.port;
  EXPECT_EQ(g_oGeneric.bStartRecognizeProgram(), 1);
  ASSERT_NE(g_oGeneric.m_sockRecognize, INVALID_SOCKET);
  // A successful accept shows that the program's connection reached the listener's port.
  const int peer = accept(recognize.fd, nullptr, nullptr);
  EXPECT_GE(peer, 0) << "the connection reached the program's port";
  if (peer >= 0) close(peer);
  // Closing the socket and resetting the global stops later tests from seeing a connection left
  // open.
  closesocket(g_oGeneric.m_sockRecognize);
  g_oGeneric.m_sockRecognize = INVALID_SOCKET;
  DestroyWindow(form);
  cfg.IsEnableRecognize = 0;
  cfg.RecognizePort = 8350;
}

TEST(StartupSteps, HtmlProcessWaitEndsOnTheEventOrItsBound) {
  // The shared memory (16 MiB) and the buffers must exist before buffer 8888 is set.
  g_oHoldwell.CreateServer(16 * 1024 * 1024, "ZEP_WOSA_SHARE_MEMORY_NAME");
  OBufferMgr::GetInstance().vInitBuffers();
  OBufferMgr::GetInstance().vSetBufferStr(8888, "1");
  platform::FakeClock clock;
  // The fake clock lets the wait reach its bound by advancing the clock rather than by waiting in
  // real time.
  platform::SetClock(&clock);
  for (bool displayAnswers : {true, false}) {
    // The event is reset each round, so the first round's SetEvent cannot end the second wait at
    // once.
    ResetEvent(hHtmlProcessCompletedEvent());
    std::atomic<bool> finished{false};
    std::atomic<uint64_t> endedAt{0};
    // The waiter reads the clock when its wait begins, which on a loaded
    // machine may be late: the clock moves on in steps until it ends.
    const uint64_t from = GetTickCount64();
    std::thread waiter([&] {
      vWaitHtmlProcessCompleted("Begin Wait\n", "End Wait dRet=%d\n");
      endedAt = GetTickCount64();
      finished = true;
    });
    if (displayAnswers) {
      SetEvent(hHtmlProcessCompletedEvent());
    } else {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Each real millisecond moves the clock 100 ms on, until the waiter ends or 60 real seconds
      // pass.
      while (!finished && std::chrono::steady_clock::now() < deadline) {
        clock.Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(finished.load()) << "no end at its bound";
      // If the wait never ended, setting the event lets join return instead of hanging.
      if (!finished) SetEvent(hHtmlProcessCompletedEvent());
    }
    waiter.join();
    EXPECT_TRUE(finished.load());
    if (!displayAnswers) {
      EXPECT_GE(endedAt - from, kHtmlWaitMs) << "ended before its bound";
    }
  }
  platform::SetClock(nullptr);
  OBufferMgr::GetInstance().vSetBufferStr(8888, "0");
}

TEST(StartupSteps, ScreenControllerEventsAndRunFolder) {
  OScreen& screen = OScreen::GetInstance();
  EXPECT_NE(screen.m_hWaitEventCompleted, nullptr);
  EXPECT_NE(screen.m_hWaitDeviceEventCompleted, nullptr);
  EXPECT_NE(screen.m_hProcessCompleted, nullptr);
  // The event is manual-reset and starts unsignalled; because it exists before vCreateLoadEvent
  // runs, the screen takes HTML mode 1.
  HANDLE other = CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_LOAD_COMPLETED");
  screen.vCreateLoadEvent();
  EXPECT_EQ(screen.m_bHtmlMode, 1) << "the display program made it first";
  CloseHandle(other);

  {
    RecordingWindow server("server_screen");
    snprintf(g_szRunFolder, sizeof(g_szRunFolder), "%s", "C:\\ATM\\VARNEL");
    screen.vNotifyServerScreenPath();
    const std::vector<RecordingWindow::Got> got = RecordingWindow::Received();
    ASSERT_EQ(got.size(), 1u);
    // The notification is 5144 bytes long, with the int32 code 11 at offset 0 and the run folder
    // as a terminated string at offset 16.
    ASSERT_EQ(got[0].data.size(), 5144u);
    int32_t code = 0;
    memcpy(&code, got[0].data.data(), 4);
    EXPECT_EQ(code, 11);
    EXPECT_STREQ(got[0].data.data() + 16, "C:\\ATM\\VARNEL");
    // Clearing the run folder stops later tests from seeing the path set here.
    g_szRunFolder[0] = 0;
  }
}

}  // namespace
