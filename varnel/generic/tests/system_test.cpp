// System control: overdue logs, whole-file writes, shell file operations,
// outside programs, shutdown, pending mode requests, light states and the
// camera agent notice.
#include <gtest/gtest.h>
#include <windows.h>

#include <platform/clock.h>
#include <platform/path.h>
#include <platform/process.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include <atomic>
#include <chrono>
#include <thread>
#include "recording_window.h"
#include "test_support.h"
#include "base/tests/trace_text.h"

namespace fs = std::filesystem;
using atm_test::MakeScratchDir;
using atm_test::ReadWhole;

namespace {

// Creates the parent folders first, so one call can place a file at any depth. The stream closes
// at the end of the statement, so the text is on disk when Touch returns.
void Touch(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The code under test takes Windows-style paths, while the checks go through std::filesystem with
// native paths.
std::string Win(const fs::path& path) { return platform::ToWindowsPath(path.string()); }

// Quoting keeps a program path that contains spaces a single token of the command line.
std::string Quoted(const std::string& program) { return "\"" + program + "\""; }

}  // namespace

TEST(OverdueLogs, DeletesDatedLogsBeforeTheCutOff) {
  // The clock is fixed at 5 March 2024, so a 30-day window puts the cut-off on 4 February: five
  // days back reach 29 February in this leap year, then 25 more. EJ240203 falls before the cut-off
  // and goes; EJ240204 is the cut-off day and stays.
  platform::FakeClock clock(platform::LocalEpochMsOf(2024, 3, 5, 12, 0, 0));
  platform::SetClock(&clock);
  const fs::path dir = MakeScratchDir("logs");
  // The two lists fix, name by name, which files are treated as dated logs. Undated names, other
  // prefixes and a folder named like a log are all left in place.
  const char* removed[] = {"EJ240203.log", "com240101.txt", "ej240101.LOG", "TRACE231231.log"};
  const char* kept[] = {"EJ240204.log", "TRACE240305.log", "EJ240101.txt", "Trace.log", "JOURNAL230101.log",
                        "EJ.log", "readme"};
  for (const char* name : removed) Touch(dir / name);
  for (const char* name : kept) Touch(dir / name);
  fs::create_directories(dir / "EJ230101.log");
  EXPECT_EQ(g_oGeneric.RemoveOverDueLog(Win(dir).c_str(), 30), 1);
  for (const char* name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir / "EJ230101.log"));
  // A folder that does not exist yields 0 rather than 1.
  EXPECT_EQ(g_oGeneric.RemoveOverDueLog(Win(dir / "missing").c_str(), 30), 0);
  // Clearing the fake clock lets later tests run on real time.
  platform::SetClock(nullptr);
}

TEST(OverdueLogs, CutOffCrossesMonthsByTheGregorianCalendar) {
  // Each case sets the clock to 08:00 and checks that the day before the cut-off goes and the
  // cut-off day stays. One day before 1 March 2024 is 29 February, before 1 March 2023 it is 28
  // February, and 1 January 2024 crosses into 31 December 2023. Zero days makes today the cut-off.
  struct Case {
    int year, month, day;
    uint32_t days;
    const char* deleted;  // the day before the cut-off
    const char* kept;     // the cut-off day itself
  } const cases[] = {
      {2024, 3, 1, 1, "EJ240228.log", "EJ240229.log"},
      {2023, 3, 1, 1, "EJ230227.log", "EJ230228.log"},
      {2024, 1, 1, 1, "EJ231230.log", "EJ231231.log"},
      {2024, 3, 5, 0, "EJ240304.log", "EJ240305.log"},
  };
  for (const Case& c : cases) {
    platform::FakeClock clock(platform::LocalEpochMsOf(c.year, c.month, c.day, 8, 0, 0));
    platform::SetClock(&clock);
    // Year, month and day count in the folder name keep each case's files apart.
    const fs::path dir = MakeScratchDir("cut" + std::to_string(c.year) + std::to_string(c.month) +
                                        std::to_string(c.days));
    Touch(dir / c.deleted);
    Touch(dir / c.kept);
    EXPECT_EQ(g_oGeneric.RemoveOverDueLog(Win(dir).c_str(), c.days), 1);
    EXPECT_FALSE(fs::exists(dir / c.deleted)) << c.deleted;
    EXPECT_TRUE(fs::exists(dir / c.kept)) << c.kept;
    platform::SetClock(nullptr);
  }
}

TEST(WholeFile, HoldsWhatAWriteWouldStore) {
  const fs::path dir = MakeScratchDir("holds");
  const std::string path = Win(dir / "state.txt");
  struct Case {
    const char* held;  // nullptr: no file
    std::string data;
    bool same;
  };
  // The stored file matches only when it equals the data with each LF written as CRLF. A bare LF
  // on disk, an extra or missing byte, or a letter of another case all differ. Empty data matches
  // an empty file but not an absent one.
  for (const Case& c : {Case{"A\r\nB", "A\nB", true}, Case{"A\nB", "A\nB", false}, Case{"A\r\nBC", "A\nB", false},
                        Case{"A\r\n", "A\nB", false}, Case{"", "", true}, Case{"X", "", false},
                        Case{nullptr, "", false}, Case{"A\r\nB", "A\nb", false}}) {
    // Removing the file first gives the null case a truly absent file.
    fs::remove(dir / "state.txt");
    if (c.held) Touch(dir / "state.txt", c.held);
    EXPECT_EQ(OGeneric::bHoldsWholeFile(path.c_str(), c.data.data(), static_cast<int32_t>(c.data.size())), c.same)
        << (c.held ? c.held : "(none)") << " / " << c.data;
  }
  // A null path reports the data as not held.
  EXPECT_FALSE(OGeneric::bHoldsWholeFile(nullptr, "", 0));
}

TEST(WholeFile, StoresLineFeedsAsCarriageReturnLineFeed) {
  const fs::path dir = MakeScratchDir("whole");
  const std::string path = Win(dir / "state.txt");
  // Starting from a longer file shows that the write truncates instead of overwriting in place.
  Touch(dir / "state.txt", "an older and longer content");
  EXPECT_EQ(g_oGeneric.iWriteWholeFile(path.c_str(), "A\nB", 3), 0);
  EXPECT_EQ(ReadWhole((dir / "state.txt").string()), "A\r\nB");
  EXPECT_EQ(g_oGeneric.iWriteWholeFile(path.c_str(), "", 0), 0);
  EXPECT_EQ(ReadWhole((dir / "state.txt").string()), "");
  // A missing folder is not created: the write fails with -1, as a null path does.
  EXPECT_EQ(g_oGeneric.iWriteWholeFile(Win(dir / "no" / "such.txt").c_str(), "A", 1), -1);
  EXPECT_EQ(g_oGeneric.iWriteWholeFile(nullptr, "A", 1), -1);
}

TEST(WholeFile, FullDiskGivesItsOwnResult) {
  // /dev/full opens but fails every write with a full-disk error, and that error comes back as
  // -61, apart from the -1 of a failed open.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string data(100000, 'x');
  EXPECT_EQ(g_oGeneric.iWriteWholeFile("/dev/full", data.data(), static_cast<int32_t>(data.size())), -61);
}

TEST(ShellFiles, CopiesAndDeletesFilesPatternsAndTrees) {
  const fs::path dir = MakeScratchDir("shell");
  Touch(dir / "src" / "a.ini", "A");
  Touch(dir / "src" / "b.ini", "B");
  Touch(dir / "src" / "c.txt", "C");
  Touch(dir / "src" / "sub" / "d.ini", "D");
  fs::create_directories(dir / "pattern");
  // A wildcard source copies only the matching files into an existing folder.
  EXPECT_EQ(g_oGeneric.iCopyFiles(Win(dir / "src" / "*.ini").c_str(), Win(dir / "pattern").c_str()), 0);
  EXPECT_EQ(ReadWhole((dir / "pattern" / "a.ini").string()), "A");
  EXPECT_EQ(ReadWhole((dir / "pattern" / "b.ini").string()), "B");
  EXPECT_FALSE(fs::exists(dir / "pattern" / "c.txt"));

  // A folder source copies the whole tree, subfolders included, to a destination that did not
  // exist. A single file source may name the target file.
  EXPECT_EQ(g_oGeneric.iCopyFiles(Win(dir / "src").c_str(), Win(dir / "tree").c_str()), 0);
  EXPECT_EQ(ReadWhole((dir / "tree" / "sub" / "d.ini").string()), "D");
  EXPECT_EQ(g_oGeneric.iCopyFiles(Win(dir / "src" / "c.txt").c_str(), Win(dir / "single.txt").c_str()), 0);
  EXPECT_EQ(ReadWhole((dir / "single.txt").string()), "C");

  // Deletion takes either a pattern, which empties the folder, or a folder, which goes with its
  // contents.
  EXPECT_EQ(g_oGeneric.iDeleteFiles(Win(dir / "pattern" / "*.ini").c_str()), 0);
  EXPECT_TRUE(fs::is_empty(dir / "pattern"));
  EXPECT_EQ(g_oGeneric.iDeleteFiles(Win(dir / "tree").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir / "tree"));

  // Missing sources give a nonzero result; a null source gives exactly 1.
  EXPECT_NE(g_oGeneric.iCopyFiles(Win(dir / "missing.ini").c_str(), Win(dir / "x.ini").c_str()), 0);
  EXPECT_NE(g_oGeneric.iDeleteFiles(Win(dir / "missing" / "*.ini").c_str()), 0);
  EXPECT_EQ(g_oGeneric.iCopyFiles(nullptr, "x"), 1);
}

TEST(OutsidePrograms, StartsWaitsAndReadsExitCodes) {
  const size_t before = TraceText().size();  // the trace lies in the start folder's log folder
  const std::string child = Quoted(atm_test::BinPath("win32_helper_process_child"));
  // With a wait of -1 the start call reports 0 for any started program, whatever its exit code.
  // iRunProcessHidden returns the child's own exit code, 7 or 0. A missing program gives 3 from
  // iRunProcessHidden and 1 from the start call, which traces the system error, 2 for a file that
  // was not found.
  EXPECT_EQ(g_oGeneric.iExecuteAnotherProcessWithoutWindow((child + " exit 4").c_str(), -1), 0);
  EXPECT_EQ(g_oGeneric.iRunProcessHidden((child + " exit 7").c_str()), 7);
  EXPECT_EQ(g_oGeneric.iRunProcessHidden((child + " exit 0").c_str()), 0);
  EXPECT_EQ(g_oGeneric.iRunProcessHidden("\"C:\\no\\such\\program.exe\""), 3);
  EXPECT_EQ(g_oGeneric.iExecuteAnotherProcessWithoutWindow("\"C:\\no\\such\\program.exe\" x", 1000), 1);
  EXPECT_NE(TraceText().substr(before).find("iExecuteAnotherProcessWithoutWindow FAILED:2."), std::string::npos);
}

TEST(OutsidePrograms, AProgramPastTheWaitKeepsRunning) {
  const std::string child = Quoted(atm_test::BinPath("win32_helper_process_child"));
  const DWORD start = GetTickCount();
  // The child would sleep 30 s, but with a 50 ms wait the call returns 0 well inside 10 s.
  EXPECT_EQ(g_oGeneric.iExecuteAnotherProcessWithoutWindow((child + " sleep 30000").c_str(), 50), 0);
  EXPECT_LT(GetTickCount() - start, 10000u);
  // Killing exactly one process by that name proves the child outlived the wait, and also stops it
  // before later tests run.
  EXPECT_EQ(platform::KillProcessesByName("win32_helper_process_child"), 1) << "still running after the wait";
}

namespace {
// Filled by RecordShutdown, so the test sees what vShutdownSystem hands to its handler without
// shutting the machine down.
UINT g_shutdownFlags = 0;
int g_shutdownCalls = 0;
void RecordShutdown(UINT flags) {
  g_shutdownFlags = flags;
  ++g_shutdownCalls;
}
}  // namespace

TEST(Shutdown, AsksForAForcedShutdownThroughTheHandler) {
  const size_t before = TraceText().size();
  // The handler is swapped in and restored right after the one call, so no other test can reach
  // the saved handler through this path.
  auto* saved = g_oGeneric.m_pfnShutdownHandler;
  g_oGeneric.m_pfnShutdownHandler = RecordShutdown;
  g_shutdownCalls = 0;
  g_oGeneric.vShutdownSystem();
  g_oGeneric.m_pfnShutdownHandler = saved;
  platform::SetShutdownHandler(nullptr);
  EXPECT_EQ(g_shutdownCalls, 1);
  EXPECT_EQ(g_shutdownFlags, static_cast<UINT>(EWX_SHUTDOWN | EWX_FORCE));
  // EWX_SHUTDOWN (1) together with EWX_FORCE (4) gives the 0x5 the shutdown log must show. The
  // trace line is matched exactly as spelled.
  EXPECT_NE(ReadWhole(atm_test::RuntimeDir() + "/shutdown.log").find("flags=0x5"), std::string::npos);
  EXPECT_NE(TraceText().substr(before).find("SHUT DOWNE"), std::string::npos);
}

TEST(Shutdown, DefaultHandlerEndsTheTerminalsProgramsThenVarnel) {
  // A child sleeping for 60 s gives the default handler a running program to end.
  std::string line = Quoted(atm_test::BinPath("win32_helper_process_child")) + " sleep 60000";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  RecordingWindow main("ovarnel test main");
  HWND saved = g_hMainWnd;
  // The recording window becomes the main window so the message meant for the application lands
  // there; the saved handle goes back right after the call.
  g_hMainWnd = main.hwnd_;
  OGeneric::kDefaultShutdownHandler(EWX_SHUTDOWN | EWX_FORCE);
  g_hMainWnd = saved;
  // The child must end within 10 s, and the main window must receive exactly one message, with
  // code 999.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  const auto got = RecordingWindow::Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 999u);
}

TEST(HubText, KeyOfPair) {
  struct Case {
    const char* text;
    const char* key;
  } const cases[] = {{"Port=6018", "Port"}, {";Old=1", "Old"}, {"NoPair", ""}, {"", ""}, {"=x", ""}, {"a=b=c", "a"}};
  for (const Case& c : cases) {
    char out[32] = {};
    OGeneric::iGetKeyOfPair(c.text, out);
    EXPECT_STREQ(out, c.key) << c.text;
  }
}

TEST(PendingModeRequests, AcknowledgedOnlyInTheirMode) {
  RecordingWindow host(HOST_LINK_WINDOW);
  // The ready status goes through the in-service object to the host link.
  auto readyCount = [] {
    int n = 0;
    for (const auto& got : RecordingWindow::Received()) n += got.code == 7 ? 1 : 0;
    return n;
  };
  const int readyBefore = readyCount();
  OInService& inService = OInService::GetInstance();
  // The exit request is set so that its forced clearing can be checked below.
  inService.vSetExitRequest(1, 1);
  // vSetPendingModeRequest returns the value it was given, 7 included.
  EXPECT_EQ(g_oGeneric.vSetPendingModeRequest(1), 1);
  EXPECT_EQ(g_oGeneric.vSetPendingModeRequest(2), 2);
  EXPECT_EQ(g_oGeneric.vSetPendingModeRequest(7), 7);

  // In mode 5 both pending flags stay at 1 and nothing is sent.
  g_iTerminalMode = 5;
  g_oGeneric.vApplyPendingModeRequests();
  EXPECT_EQ(g_oGeneric.m_iPendingGoInService, 1);
  EXPECT_EQ(g_oGeneric.m_iPendingGoOutOfService, 1);
  EXPECT_EQ(readyCount() - readyBefore, 0);

  // In mode 2 the go-in-service flag clears while go-out-of-service stays. The host link gets
  // TERM_OUTOFSERVICE with empty data, then one ready status, and the exit request is cleared.
  g_iTerminalMode = 2;
  g_oGeneric.vApplyPendingModeRequests();
  EXPECT_EQ(g_oGeneric.m_iPendingGoInService, 0);
  EXPECT_EQ(g_oGeneric.m_iPendingGoOutOfService, 1);
  EXPECT_EQ(readyCount() - readyBefore, 1);
  EXPECT_FALSE(inService.bIsExitRequested()) << "the exit request cleared, forced";
  auto got = RecordingWindow::Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, static_cast<ULONG_PTR>(TERM_OUTOFSERVICE));
  EXPECT_EQ(got[0].data, "");
  EXPECT_EQ(got[1].code, 7u) << "then the ready status";

  // In mode 3 the go-out-of-service flag clears and one more ready status goes out, three messages
  // in all.
  g_iTerminalMode = 3;
  g_oGeneric.vApplyPendingModeRequests();
  EXPECT_EQ(g_oGeneric.m_iPendingGoOutOfService, 0);
  EXPECT_EQ(readyCount() - readyBefore, 2);
  EXPECT_EQ(RecordingWindow::Received().size(), 3u);
  // Mode 0 is restored so that later tests start from it.
  g_iTerminalMode = 0;
}

TEST(HubFlags, FormPrintingAndRetractLimit) {
  EXPECT_EQ(g_oGeneric.vSetFormPrinting(1), 0);
  EXPECT_EQ(g_oGeneric.bIsFormPrinting(), 1);
  g_oGeneric.vSetFormPrinting(0);
  EXPECT_EQ(g_oGeneric.bIsFormPrinting(), 0);
  // 0x101 stored into the char flag keeps only its low byte, so the flag reads 1.
  EXPECT_EQ(g_oGeneric.vSetMaxRetractFlag(0x101), 0);
  EXPECT_EQ(g_oGeneric.m_cMaxRetractFlag, 1);
}

TEST(LightFlash, StatesByOption25AndDialect) {
  const int32_t savedProtocol = g_oConfiguration.m_iProtocol;
  const int32_t savedOption = g_oConfiguration.m_aiHostOption[25];
  g_oConfiguration.m_iProtocol = 0;
  const struct {
    int option;
    int expected[6];  // states 0-5
  } cases[] = {{4, {0, 2, 2, 2, 2, 5}}, {1, {0, 3, 3, 3, 3, 5}}, {5, {0, 5, 5, 5, 5, 5}}, {0, {0, 3, 3, 3, 3, 5}}};
  for (const auto& c : cases) {
    g_oConfiguration.m_aiHostOption[25] = c.option;
    for (int state = 0; state <= 5; ++state)
      EXPECT_EQ(g_oGeneric.iMapLightFlashState(state), c.expected[state]) << c.option << "/" << state;
  }
  // Protocol 1 passes every state through unchanged.
  g_oConfiguration.m_iProtocol = 1;
  for (int state = 0; state <= 5; ++state) EXPECT_EQ(g_oGeneric.iMapLightFlashState(state), state);
  g_oConfiguration.m_iProtocol = savedProtocol;
  g_oConfiguration.m_aiHostOption[25] = savedOption;
}

TEST(CameraAgent, SendsThePicturePointRecord) {
  const int32_t savedCamera = g_oConfiguration.CameraDev;
  const int32_t savedOption = g_oConfiguration.m_aiHostOption[0];
  g_oConfiguration.CameraDev = 0;
  // With CameraDev 0 the call returns 1 at once, before any event or window check.
  EXPECT_EQ(g_oGeneric.iNotifyCameraAgent("SAFE_OPEN"), 1);  // reporting off
  g_oConfiguration.CameraDev = 1;
  g_oConfiguration.m_aiHostOption[0] = 1;
  // With reporting on, an empty event name returns 0, and so does an absent agent window.
  EXPECT_EQ(g_oGeneric.iNotifyCameraAgent(""), 0);
  EXPECT_EQ(g_oGeneric.iNotifyCameraAgent("SAFE_OPEN"), 0);  // no agent window
  // The clock is fixed at 09:08:07 on 5 March 2024 so the record's timestamp is known in advance.
  platform::FakeClock clock(platform::LocalEpochMsOf(2024, 3, 5, 9, 8, 7));
  platform::SetClock(&clock);
  RecordingWindow agent("Ocuvell");
  EXPECT_EQ(g_oGeneric.iNotifyCameraAgent("CABINET_OPEN"), 1);
  platform::SetClock(nullptr);
  const auto got = RecordingWindow::Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 53u);
  // The 708-byte record, sent with code 53, begins with "0" and a zero byte. It carries the time
  // as yyyymmddhhmmss at 32, "0000" at 47, "0" at 56, 88, 120, 152 and 664, and a 32-bit 1 at 696.
  ASSERT_EQ(got[0].data.size(), 708u);
  const std::string& r = got[0].data;
  EXPECT_EQ(r.substr(0, 2), std::string("0\0", 2));
  EXPECT_EQ(std::string(r.c_str() + 32), "20240305090807");
  EXPECT_EQ(std::string(r.c_str() + 47), "0000");
  for (int offset : {56, 88, 120, 152, 664}) EXPECT_EQ(std::string(r.c_str() + offset), "0") << offset;
  int32_t one = 0;
  memcpy(&one, r.data() + 696, 4);
  EXPECT_EQ(one, 1);
  g_oConfiguration.CameraDev = savedCamera;
  g_oConfiguration.m_aiHostOption[0] = savedOption;
}

namespace {

// A top-level window that records the posted activation and key messages.
class KeyWindow {
 public:
  explicit KeyWindow(const char* title) : window_("KeyWindowClass", title, Proc) {}
  // All instances share the static list, so clearing it here lets the next KeyWindow count from
  // zero.
  ~KeyWindow() {
    std::lock_guard<std::mutex> g(Lock());
    Got().clear();
  }
  // The recorded messages once there are at least count of them (10 s at most).
  static std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> g(Lock());
    // The predicate is rechecked under the lock, so messages that arrived before the wait began
    // still count. After 10 s the call returns whatever it has, and the comparison then fails.
    Changed().wait_for(g, std::chrono::seconds(10), [&] { return Got().size() >= count; });
    return Got();
  }

 private:
  // Function-local statics give Proc and every KeyWindow one shared lock, condition and list, each
  // built on first use.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::condition_variable& Changed() {
    static std::condition_variable changed;
    return changed;
  }
  static std::vector<std::string>& Got() {
    static std::vector<std::string> got;
    return got;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // WM_USER + 123 is recorded as an activation, and 0x0100 and 0x0101 (WM_KEYDOWN and WM_KEYUP)
    // as down and up, each with its wParam. Other messages go to default handling.
    const char* name = msg == WM_USER + 123 ? "activate" : msg == 0x0100 ? "down" : msg == 0x0101 ? "up" : nullptr;
    if (!name) return DefWindowProcA(h, msg, w, l);
    std::lock_guard<std::mutex> g(Lock());
    Got().push_back(std::string(name) + " " + std::to_string(w));
    Changed().notify_all();
    return 0;
  }
  LoopWindow window_;
};

}  // namespace

TEST(SimulatedKeys, TablesByTargetAndTheSpaceBar) {
  // Both 16-entry key tables are saved, zeroed and later restored, so only the entries set here
  // exist during the test.
  int32_t savedSim[16], savedHtml[16];
  memcpy(savedSim, g_oConfiguration.m_aiSimKey, sizeof savedSim);
  memcpy(savedHtml, g_oConfiguration.m_aiHtmlSimKey, sizeof savedHtml);
  memset(g_oConfiguration.m_aiSimKey, 0, sizeof savedSim);
  memset(g_oConfiguration.m_aiHtmlSimKey, 0, sizeof savedHtml);
  g_oConfiguration.m_aiHtmlSimKey[10] = 13;  // PIN_ENTER
  g_oConfiguration.m_aiHtmlSimKey[13] = 32;  // PIN_SPACE
  // Target "0" reads m_aiSimKey and target "1" reads m_aiHtmlSimKey, so index 10 gives 65 for the
  // first and 13 for the second.
  g_oConfiguration.m_aiSimKey[10] = 65;
  {
    KeyWindow front("Vistel - Front");
    g_oGeneric.iSendSimulatedKey("1", 9);   // no key in the table: nothing
    g_oGeneric.iSendSimulatedKey("2", 10);  // target 2: nothing at all
    g_oGeneric.iSendSimulatedKey("1", 10);
    // Each sent key is an activation followed by a key-down and a key-up carrying the table's
    // code.
    EXPECT_EQ(KeyWindow::WaitFor(3), (std::vector<std::string>{"activate 0", "down 13", "up 13"}));
    // Index 13, the space entry, sends two key-downs before its key-up.
    g_oGeneric.iSendSimulatedKey("1", 13);
    EXPECT_EQ(KeyWindow::WaitFor(7), (std::vector<std::string>{"activate 0", "down 13", "up 13", "activate 0",
                                                               "down 32", "down 32", "up 32"}));
  }
  {
    KeyWindow flash("Adobe Flash Player 9");
    g_oGeneric.iSendSimulatedKey("0", 10);
    // Target "0" goes to the window opened in this block and uses 65 from m_aiSimKey.
    EXPECT_EQ(KeyWindow::WaitFor(3), (std::vector<std::string>{"activate 0", "down 65", "up 65"}));
  }
  memcpy(g_oConfiguration.m_aiSimKey, savedSim, sizeof savedSim);
  memcpy(g_oConfiguration.m_aiHtmlSimKey, savedHtml, sizeof savedHtml);
}

// The DVR worker starts the DVR program of the run folder once per group of
// three pieces, waits for its done event and resets it.
TEST(DvrProgram, EachGroupOfThreeStartsTheProgramOnce) {
  const fs::path run = MakeScratchDir("dvr");
  const fs::path log = run / "dvr.log";
  const fs::path done = run / "dvr.done";
  {
    // The done mark comes after the line: the worker ends the program as soon
    // as it reports done, and an open log is not yet a written one.
    std::ofstream script(run / "Retavio.exe");
    // The script appends its arguments to the log, then creates the done mark.
    script << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n: > '" << done.string() << "'\n";
  }
  // owner_all includes execute, so the script can be started as the program.
  fs::permissions(run / "Retavio.exe", fs::perms::owner_all);
  const std::string savedRun = g_oConfiguration.strRunFolder();
  g_oConfiguration.vSetRunFolder(Win(run).c_str());
  HANDLE saved = g_hHostMsgEvents[3];
  // A manual-reset event (TRUE) stays signalled until the worker resets it.
  g_hHostMsgEvents[3] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  platform::FakeClock clock;
  platform::SetClock(&clock);
  std::atomic<bool> running{true};
  std::thread ticker([&] {
    while (running) {
      // 5 ms a real ms: the two minutes the worker waits for the program last 24 s.
      clock.Advance(5);
      // The program reports each recording done.
      if (fs::exists(done)) SetEvent(g_hHostMsgEvents[3]);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // "START|CAM1|A|" is one full group. "STOP|CAM2" has only two pieces and starts no program.
  g_oGeneric.vStartDvrProgram("START|CAM1|A|STOP|CAM2");
  // A started program may take long to write on a loaded machine: up to 30 s.
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls the log until the program has written its line or 30 real seconds pass.
  while (got.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    got = ReadWhole(log);
  }
  // Ten fake seconds more: the worker ends its pause on the fake clock before the clock goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  // The ticker still advances the clock, so it is stopped and joined before the clock is cleared.
  running = false;
  ticker.join();
  platform::SetClock(nullptr);
  EXPECT_EQ(ReadWhole(log), "START|CAM1|A|\n") << "the incomplete last group starts nothing";
  g_oConfiguration.vSetRunFolder(savedRun.c_str());
  CloseHandle(g_hHostMsgEvents[3]);
  g_hHostMsgEvents[3] = saved;
}

TEST(HopperPosition, FromTheCashUnitsPositionName) {
  const fs::path dir = MakeScratchDir("cdm");
  const fs::path ini = dir / "CommonConfig.ini";
  // The common config starts with HopperPos=0, so each case's written value is visible.
  Touch(ini, "[CDM]\nHopperPos=0\n");
  char saved[sizeof g_oConfiguration.m_szCommonConfigPath];
  memcpy(saved, g_oConfiguration.m_szCommonConfigPath, sizeof saved);
  snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof saved, "%s", Win(ini).c_str());
  // Without the registry value the call fails with -1 and writes nothing.
  EXPECT_EQ(g_oGeneric.iSetHopperPosFromRegistry(), -1);
  const char* key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XFS\\SERVICE_PROVIDERS\\KibSp_PhyCdm4630\\Physical\\CashUnits\\S1_I0]\n";
  const struct {
    const char* name;
    int pos;
  } cases[] = {{"sTop", 2}, {"1", 1}, {"AB", 2}, {"A", 1}, {"S", 2}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SeedRegistryText(std::string(key) + "\"PositionName\"=\"" + c.name + "\"\n"));
    EXPECT_EQ(g_oGeneric.iSetHopperPosFromRegistry(), 0);
    EXPECT_EQ(GetPrivateProfileIntA("CDM", "HopperPos", -1, Win(ini).c_str()), c.pos) << c.name;
  }
  // Restores the common config path for later tests.
  memcpy(g_oConfiguration.m_szCommonConfigPath, saved, sizeof saved);
}
