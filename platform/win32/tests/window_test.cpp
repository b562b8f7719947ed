// Windows and messages, in one program and across programs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "helpers/window_peer.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "test_support.h"

namespace {

// What the test's own window saw.
struct Seen {
  // data is a byte copy of the last WM_COPYDATA payload, dwData and wParam its tag and sender,
  // report the WPARAMs of the last kReportData payload, copies the number of WM_COPYDATA calls,
  // tid the thread that handled it.
  std::vector<char> data;
  ULONG_PTR dwData = 0;
  WPARAM wParam = 0;
  std::vector<WPARAM> report;
  int copies = 0;
  DWORD tid = 0;
};
// Only TestProc writes it; tests reset it with g_seen = {} before sending so counts start at 0.
Seen g_seen;

// Procedure of TestClass: records each WM_COPYDATA in g_seen and answers peer::Sum of the payload
// plus peer::kTestAnswer, so a matching result proves this handler replied; other messages go to
// DefWindowProc.
LRESULT CALLBACK TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
    const char* p = static_cast<const char*>(cds->lpData);
    g_seen.tid = GetCurrentThreadId();
    g_seen.wParam = wParam;
    g_seen.dwData = cds->dwData;
    g_seen.data.assign(p, p + cds->cbData);
    ++g_seen.copies;
    if (cds->dwData == peer::kReportData) {
      auto* v = static_cast<const WPARAM*>(cds->lpData);
      // The report is read as whole WPARAMs; the integer division drops trailing bytes short of
      // one.
      g_seen.report.assign(v, v + cds->cbData / sizeof(WPARAM));
    }
    return peer::Sum(cds->lpData, cds->cbData) + peer::kTestAnswer;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterTestClass() {
  // Registers TestClass once per process; if the ASSERT fails it returns early and done stays
  // false.
  static bool done = false;
  if (done) return;
  WNDCLASS wc{};
  wc.lpfnWndProc = TestProc;
  wc.lpszClassName = "TestClass";
  ASSERT_NE(RegisterClass(&wc), 0);
  done = true;
}

HWND MakeWindow(const char* title, HWND parent = nullptr) {
  RegisterTestClass();
  // Zero size and style; a parent of HWND_MESSAGE makes a message-only window, which FindWindow
  // must not return.
  return CreateWindowEx(0, "TestClass", title, 0, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
}

// Dispatches every message already queued for this thread and returns without waiting.
void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// Tries up to 1000 times back to back and gives null if no window with that title turns up.
HWND FindPeerWindow(const char* title) {
  for (int i = 0; i < 1000; ++i)
    if (HWND h = FindWindow(nullptr, title)) return h;
  return nullptr;
}

// The peer program, started with its standard output on a pipe.
class Peer {
 public:
  // The shell prints its own pid with echo $$, and exec replaces the shell with the helper, so the
  // first output line is the helper's pid, which Kill signals; env, when given, is a shell
  // assignment placed before exec.
  explicit Peer(const std::string& args, const std::string& env = "") {
    std::string cmd = "echo $$; " + env + " exec " + atm_test::BinPath("win32_helper_window_peer") + " " + args;
    f_ = popen(cmd.c_str(), "r");
    pid_ = atoi(Line().c_str());
  }
  // The peer's window once it says it is ready, or null.
  HWND Window(const char* title) { return Line() == "ready" ? FindPeerWindow(title) : nullptr; }
  // Closes the peer's window and returns the peer's exit status.
  int End(HWND h) {
    // WM_CLOSE ends the peer's serving; Close then waits for it and returns pclose's status, which
    // tests expect to be 0.
    PostMessage(h, WM_CLOSE, 0, 0);
    return Close();
  }
  // Ends a peer that would serve on.
  void Kill() {
    // SIGKILL stops the peer without it closing its window, for peers that would otherwise serve
    // on.
    if (pid_ > 0) kill(pid_, SIGKILL);
    Close();
  }
  ~Peer() { Close(); }
  // The next line of output (pumping our messages meanwhile), or "" at the end.
  std::string Line(int timeoutMs = 10000) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      // Polls the pipe in 5 ms slices and reads single bytes so nothing past the newline is
      // consumed; between slices it pumps, so this thread's windows are served while a peer waits
      // on them.
      pollfd p{fileno(f_), POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char c;
        // End of output returns the partial line, so a peer that exited gives "".
        if (read(fileno(f_), &c, 1) != 1) return line;
        if (c == '\n') return line;
        line += c;
      } else {
        Pump();
      }
    }
    return line;
  }
  int Close() {
    // After the first call f_ is null, so later calls, the destructor's included, return -1
    // without closing twice.
    if (!f_) return -1;
    int rc = pclose(f_);
    f_ = nullptr;
    return rc;
  }

 private:
  FILE* f_ = nullptr;
  pid_t pid_ = 0;
};

// Reads platform.log from the runtime folder whole so a test can search it for a logged line.
std::string WindowLayerLog() {
  std::ifstream in(atm_test::RuntimeDir() + "/platform.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Wraps one blocking WM_COPYDATA send: code goes to dwData and from to wParam; the structure lives
// on this frame only for the send.
LRESULT SendCopy(HWND to, HWND from, ULONG_PTR code, const void* data, DWORD n) {
  COPYDATASTRUCT cds{code, n, const_cast<void*>(data)};
  return SendMessage(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&cds));
}

TEST(WindowAcrossPrograms, FindByTitleAndCopyDataGetsTheResult) {
  Peer peer("serve 'Peer A'");
  ASSERT_EQ(peer.Line(), "ready");
  HWND h = FindWindow(nullptr, "peer a");  // titles match without regard to case
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FindWindow("PeerClass", "Peer A"), h);
  EXPECT_EQ(FindWindow("OtherClass", "Peer A"), nullptr);
  EXPECT_EQ(FindWindow("PeerClass", nullptr), h);
  EXPECT_TRUE(IsWindow(h));
  char title[8];
  // The 8-byte buffer fits the 6 characters and the terminator; the return counts characters only.
  EXPECT_EQ(GetWindowText(h, title, sizeof title), 6);
  EXPECT_STREQ(title, "Peer A");

  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(h, &pid), 0u);
  // kWhoAmI makes the peer answer its process id, which must equal what GetWindowThreadProcessId
  // reports and differ from ours.
  EXPECT_EQ(static_cast<LRESULT>(pid), SendMessage(h, peer::kWhoAmI, 0, 0));
  EXPECT_NE(pid, GetCurrentProcessId());

  // Small, empty and transaction-reply-sized records; the large ones of
  // 64 KB and more through the connection's shared area, made anew when a
  // larger one comes, each time with the bytes of that send.
  int round = 0;
  // Sizes run below, at and above 65536, and a smaller size repeats after a larger one; the fill
  // changes with round, so stale bytes from an earlier send would change the sum, expected here as
  // Sum plus 5, the dwData passed.
  for (DWORD n : {4u, 0u, 571544u, 65535u, 65536u, 1500000u, 571544u, 4u, 571544u}) {
    std::vector<unsigned char> rec(n);
    for (DWORD i = 0; i < n; ++i) rec[i] = static_cast<unsigned char>(i * 7 + round);
    EXPECT_EQ(SendCopy(h, nullptr, 5, rec.data(), n), peer::Sum(rec.data(), n) + 5) << n;
    ++round;
  }

  EXPECT_TRUE(PostMessage(h, WM_CLOSE, 0, 0));
  EXPECT_EQ(peer.Close(), 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(FindWindow(nullptr, "Peer A"), nullptr);
  DWORD_PTR r = 7;
  // Once the peer exited, a send to its old handle fails with ERROR_INVALID_WINDOW_HANDLE and
  // posts fail too.
  EXPECT_EQ(SendMessageTimeout(h, WM_USER, 0, 0, SMTO_NORMAL, 500, &r), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
}

// Sends of several threads at once leave several connections in the pool;
// once the peer ended, each of them fails its first write, and every kind
// of request then fails at once instead of going out twice or hanging.
TEST(WindowAcrossPrograms, PooledConnectionsOfAnEndedPeerFailEveryRequestAtOnce) {
  HWND h = nullptr;
  {
    Peer peer("serve 'Pooled Peer'");
    h = peer.Window("Pooled Peer");
    ASSERT_NE(h, nullptr);
    std::vector<std::thread> senders;
    std::atomic<int> answered{0};
    for (int i = 0; i < 3; ++i)
      senders.emplace_back([&] { answered += SendMessage(h, peer::kHang, 0, 100) == 1; });
    for (auto& t : senders) t.join();
    EXPECT_EQ(answered.load(), 3);
    EXPECT_TRUE(PostMessage(h, peer::kRecord, 1, 0));
    EXPECT_EQ(peer.End(h), 0);
  }
  // All three failing calls together must take under 2 s, so none of them waits on the ended peer.
  auto t0 = std::chrono::steady_clock::now();
  DWORD_PTR r = 7;
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeout(h, peer::kWhoAmI, 0, 0, SMTO_NORMAL, 5000, &r), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessage(h, peer::kRecord, 2, 0));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

  // A new program with the same title is found and reached anew.
  Peer again("serve 'Pooled Peer'");
  HWND h2 = again.Window("Pooled Peer");
  ASSERT_NE(h2, nullptr);
  EXPECT_NE(h2, h);
  const char rec[] = "again";
  EXPECT_EQ(SendCopy(h2, nullptr, peer::kSum, rec, sizeof rec), peer::Sum(rec, sizeof rec) + 1);
  EXPECT_EQ(again.End(h2), 0);
}

TEST(WindowAcrossPrograms, AWindowClosedWhileHandlingStillAnswersTheSender) {
  Peer peer("serve 'Closing Peer'");
  ASSERT_EQ(peer.Line(), "ready");
  HWND h = FindWindow(nullptr, "Closing Peer");
  ASSERT_NE(h, nullptr);
  DWORD_PTR r = 0;
  // kCloseNow has the peer close its window inside the handler; the send still succeeds and
  // delivers 42.
  EXPECT_NE(SendMessageTimeout(h, peer::kCloseNow, 0, 0, SMTO_NORMAL, 5000, &r), 0);
  EXPECT_EQ(r, 42u);
  EXPECT_EQ(peer.Close(), 0);
  EXPECT_FALSE(IsWindow(h));
}

TEST(WindowAcrossPrograms, SenderHandleInWParamReachesTheSenderWhileItWaits) {
  HWND self = MakeWindow("Echo Test");
  Peer peer("serve 'Echo Peer'");
  HWND h = peer.Window("Echo Peer");
  ASSERT_NE(h, nullptr);
  g_seen = {};
  const char rec[] = "TRANSACTION REPLY";
  // The peer sends the record back to wParam while our send is blocked.
  LRESULT r = SendCopy(h, self, peer::kEchoBack, rec, sizeof rec);
  EXPECT_EQ(r, peer::Sum(rec, sizeof rec) + peer::kTestAnswer);
  EXPECT_EQ(g_seen.copies, 1);
  EXPECT_EQ(reinterpret_cast<HWND>(g_seen.wParam), h);
  EXPECT_EQ(g_seen.dwData, peer::kSum);
  EXPECT_EQ(std::string(g_seen.data.data()), "TRANSACTION REPLY");
  // The echo runs on this thread, inside its blocked SendMessage, so TestProc records our own
  // thread id.
  EXPECT_EQ(g_seen.tid, GetCurrentThreadId());
  // A large record sent back the same way, each through its own area.
  std::vector<char> large(300000);
  // i % 251 gives a pattern that does not repeat on power-of-two boundaries, so shifted chunks
  // would not compare equal.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  r = SendCopy(h, self, peer::kEchoBack, large.data(), static_cast<DWORD>(large.size()));
  EXPECT_EQ(r, peer::Sum(large.data(), static_cast<DWORD>(large.size())) + peer::kTestAnswer);
  EXPECT_EQ(g_seen.copies, 2);
  EXPECT_TRUE(g_seen.data == large);
  EXPECT_EQ(peer.End(h), 0);
  DestroyWindow(self);
}

TEST(WindowAcrossPrograms, TwoProgramsSendingToEachOtherBothComplete) {
  HWND self = MakeWindow("Cross Test");
  // In cross mode the peer sends 300 records to the window titled Cross Test while this thread
  // sends 300 to it, and prints done when its own sends finished.
  Peer peer("cross 'Cross Peer' 'Cross Test' 300");
  HWND h = peer.Window("Cross Peer");
  ASSERT_NE(h, nullptr);
  g_seen = {};
  for (int32_t i = 0; i < 300; ++i)
    ASSERT_EQ(SendCopy(h, self, peer::kSum, &i, sizeof i), peer::Sum(&i, sizeof i) + 1) << i;
  EXPECT_EQ(peer.Line(), "done");
  EXPECT_EQ(g_seen.copies, 300);
  EXPECT_EQ(peer.End(h), 0);
  DestroyWindow(self);
}

TEST(WindowAcrossPrograms, SendMessageTimeoutOnAHungReceiver) {
  Peer peer("serve 'Hung Peer'");
  HWND h = peer.Window("Hung Peer");
  ASSERT_NE(h, nullptr);
  DWORD_PTR r = 99;
  // Measured on the layer's clock, which the time-out runs on (whole ms).
  ULONGLONG t0 = GetTickCount64();
  // The peer is still in the kHang handler when the 100 ms limit passes: the call returns 0 with
  // ERROR_TIMEOUT, sets r to 0, and takes between 100 and 250 ms.
  EXPECT_EQ(SendMessageTimeout(h, peer::kHang, 0, 300, SMTO_ABORTIFHUNG, 100, &r), 0);
  auto ms = static_cast<long long>(GetTickCount64() - t0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(r, 0u);
  EXPECT_GE(ms, 100);
  EXPECT_LT(ms, 250);
  // The late answer of the hung call never stands in for a later one.
  EXPECT_EQ(SendMessageTimeout(h, peer::kWhoAmI, 0, 0, SMTO_NORMAL, 5000, &r), 1);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  EXPECT_EQ(r, pid);
  EXPECT_EQ(peer.End(h), 0);
}

// While the peer's window thread is busy in a handler, its window still
// answers queries and takes posts at once; a send waits for the thread.
TEST(WindowAcrossPrograms, ABusyWindowThreadStillAnswersQueriesAndPosts) {
  Peer peer("serve 'Busy Peer'");
  HWND h = peer.Window("Busy Peer");
  ASSERT_NE(h, nullptr);
  std::atomic<LRESULT> hung{0};
  std::thread busy([&] { hung = SendMessage(h, peer::kHang, 0, 600); });
  Sleep(100);  // the peer's thread is in the handler now
  auto t0 = std::chrono::steady_clock::now();
  char title[16];
  EXPECT_EQ(GetWindowText(h, title, sizeof title), 9);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(PostMessage(h, peer::kRecord, 7, 0));
  // Title, IsWindow and the post must all be answered within 300 ms while the peer's thread is in
  // the handler; the kWhoAmI send after them must wait, so at least 300 ms have passed when it
  // returns.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  EXPECT_EQ(SendMessage(h, peer::kWhoAmI, 0, 0), static_cast<LRESULT>(pid));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  busy.join();
  EXPECT_EQ(hung.load(), 1);
  EXPECT_EQ(peer.End(h), 0);
}

// A peer that ends while handling a send fails that send, and the next one.
TEST(WindowAcrossPrograms, APeerThatDiesWhileHandlingFailsTheSend) {
  Peer peer("serve 'Dying Peer'");
  HWND h = peer.Window("Dying Peer");
  ASSERT_NE(h, nullptr);
  // Kills the peer 150 ms into the send below, while its handler is still running.
  std::thread killer([&] {
    Sleep(150);
    peer.Kill();
  });
  auto t0 = std::chrono::steady_clock::now();
  DWORD_PTR r = 5;
  EXPECT_EQ(SendMessageTimeout(h, peer::kHang, 0, 10000, SMTO_NORMAL, 8000, &r), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The send fails well before its 8 s limit, so the peer's death ends the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  killer.join();
  const char rec[] = "after";
  SetLastError(0);
  // A later send to the same handle fails too, with the same error.
  EXPECT_EQ(SendCopy(h, nullptr, peer::kSum, rec, sizeof rec), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

constexpr UINT kPumpUntilReport = WM_USER + 50;
// The peer window PumpingProc posts to; set before the procedure is swapped in.
HWND g_reporter = nullptr;

// Asks the reporter for its report, then waits for it in a message pump of
// its own, as a handler that waits for input does; true once it came.
LRESULT CALLBACK PumpingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kPumpUntilReport) return TestProc(hwnd, msg, wParam, lParam);
  // kReport with our window in wParam makes the peer send back what it recorded; that send arrives
  // while this handler is still running.
  PostMessage(g_reporter, peer::kReport, reinterpret_cast<WPARAM>(hwnd), 0);
  // The send ends the wait as input: no wait runs out.
  for (int i = 0; i < 3 && g_seen.report.empty(); ++i) {
    // Returns 0 if no input came within 4 s; otherwise Pump handles the incoming send, filling
    // g_seen.report through TestProc, with up to three wakes.
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 4000, QS_ALLINPUT) == WAIT_TIMEOUT) return 0;
    Pump();
  }
  return g_seen.report.empty() ? 0 : 1;
}

// A handler of a sent message that waits for input gets the sends another
// program makes meanwhile, also on a connection its thread reads itself.
TEST(WindowAcrossPrograms, AHandlerWaitingForInputGetsSendsFromAnotherProgram) {
  HWND self = MakeWindow("Pump Test");
  Peer peer("serve 'Pump Peer'");
  g_reporter = peer.Window("Pump Peer");
  ASSERT_NE(g_reporter, nullptr);
  g_seen = {};
  ASSERT_TRUE(PostMessage(g_reporter, peer::kRecord, 9, 0));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    g_seen.report.clear();
    // After the swap kPumpUntilReport reaches PumpingProc while WM_COPYDATA still goes through to
    // TestProc.
    SetWindowLongPtr(self, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PumpingProc));
    std::atomic<bool> done{false};
    std::atomic<LRESULT> result{-1};
    // The send comes from another thread of this program, so it runs inside this thread's
    // GetMessage loop; the WM_NULL post afterwards wakes that loop to see done.
    std::thread sender([&] {
      result = SendMessage(self, kPumpUntilReport, 0, 0);
      done = true;
      PostMessage(self, WM_NULL, 0, 0);
    });
    MSG m;
    while (!done && GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
    sender.join();
    EXPECT_EQ(result.load(), 1);
    // Every round the peer reports exactly the value 9 posted before the loop, so its records
    // outlast a report.
    ASSERT_EQ(g_seen.report, std::vector<WPARAM>{9});
  }
  EXPECT_EQ(peer.End(g_reporter), 0);
  DestroyWindow(self);
}

TEST(WindowAcrossPrograms, PostedMessagesArriveInOrder) {
  HWND self = MakeWindow("Order Test");
  Peer peer("serve 'Order Peer'");
  HWND h = peer.Window("Order Peer");
  ASSERT_NE(h, nullptr);
  g_seen = {};
  // 200 posts then a report request; the report must list 1 to 200 in order, so posts are neither
  // reordered nor dropped.
  for (WPARAM i = 1; i <= 200; ++i) ASSERT_TRUE(PostMessage(h, peer::kRecord, i, 0));
  ASSERT_TRUE(PostMessage(h, peer::kReport, reinterpret_cast<WPARAM>(self), 0));
  // Pumps and sleeps 1 ms up to 2000 times while waiting for the report send.
  for (int i = 0; i < 2000 && g_seen.report.empty(); ++i) {
    Pump();
    Sleep(1);
  }
  ASSERT_EQ(g_seen.report.size(), 200u);
  for (WPARAM i = 0; i < 200; ++i) ASSERT_EQ(g_seen.report[i], i + 1);
  EXPECT_EQ(peer.End(h), 0);
  DestroyWindow(self);
}

TEST(WindowAcrossPrograms, APeerOfAnotherAccountIsRefusedAndLogged) {
  HWND self = MakeWindow("Guarded");
  // Sets the expected uid to one other than this process's effective uid, so the peer's lookup of
  // Guarded is refused and logged; -1 afterwards lets the second peer find it.
  platform::SetTerminalUidForTest(geteuid() + 1);
  {
    Peer peer("find Guarded");
    EXPECT_EQ(peer.Line(), "missing");
  }
  platform::SetTerminalUidForTest(static_cast<uid_t>(-1));
  EXPECT_NE(WindowLayerLog().find("REFUSED SENDER"), std::string::npos);
  Peer again("find Guarded");
  EXPECT_EQ(again.Line(), "found");
  DestroyWindow(self);
}

TEST(WindowAcrossPrograms, TwoRuntimeFoldersDoNotSeeEachOther) {
  std::string other = atm_test::MakeScratchDir("other-terminal");
  // ATM_RUNTIME_DIR gives this peer another runtime folder; its window stays hidden from this
  // process and from peers in the default folder, but a peer given the same folder finds it.
  Peer peer("serve Isolated", "ATM_RUNTIME_DIR=" + other);
  ASSERT_EQ(peer.Line(), "ready");
  EXPECT_EQ(FindWindow(nullptr, "Isolated"), nullptr);
  EXPECT_EQ(FindWindow("PeerClass", nullptr), nullptr);
  EXPECT_EQ(Peer("find Isolated").Line(), "missing");
  EXPECT_EQ(Peer("find Isolated", "ATM_RUNTIME_DIR=" + other).Line(), "found");
  // Kill, because this peer still serves and nothing here closes its window.
  peer.Kill();
}

TEST(WindowAcrossPrograms, SetWindowTextMovesTheEndpoint) {
  HWND self = MakeWindow("Old Title");
  // Each temporary Peer reads one line and is destroyed at once, closing its pipe.
  EXPECT_EQ(Peer("find 'Old Title'").Line(), "found");
  ASSERT_TRUE(SetWindowText(self, "New Title"));
  EXPECT_EQ(Peer("find 'Old Title'").Line(), "missing");
  EXPECT_EQ(Peer("find 'New Title'").Line(), "found");
  DestroyWindow(self);
  EXPECT_EQ(Peer("find 'New Title'").Line(), "missing");
}

// ---- in one program ----------------------------------------------------

TEST(WindowLocal, WindowsAndTheirAttributes) {
  HWND h = MakeWindow("Local Window");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(FindWindow(nullptr, "LOCAL WINDOW"), h);
  EXPECT_EQ(FindWindow("testclass", "Local Window"), h);
  DWORD pid = 0;
  // Returns the owning thread's id and writes the process id through pid.
  EXPECT_EQ(GetWindowThreadProcessId(h, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  // SetWindowLongPtr returns the previous value, 0 on a new window.
  EXPECT_EQ(SetWindowLongPtr(h, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtr(h, GWLP_USERDATA), 1234);
  char small[6];
  // Text is cut to the 6-byte buffer: 5 characters plus terminator, return 5.
  EXPECT_EQ(GetWindowText(h, small, sizeof small), 5);
  EXPECT_STREQ(small, "Local");

  HWND msgOnly = MakeWindow("Message Only", HWND_MESSAGE);
  ASSERT_NE(msgOnly, nullptr);
  EXPECT_EQ(FindWindow(nullptr, "Message Only"), nullptr);
  EXPECT_EQ(Peer("find 'Message Only'").Line(), "missing");
  HWND untitled = MakeWindow(nullptr);
  EXPECT_NE(untitled, nullptr);
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "x", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(IsWindow(h));
  // Destroying a window twice fails the second time.
  EXPECT_FALSE(DestroyWindow(h));
  DestroyWindow(msgOnly);
  DestroyWindow(untitled);
}

TEST(WindowLocal, SendFromAnotherThreadRunsOnTheOwnerWithACopy) {
  HWND h = MakeWindow(nullptr);
  g_seen = {};
  std::vector<char> rec(1000, 'x');
  std::atomic<LRESULT> result{0};
  DWORD me = GetCurrentThreadId();
  std::thread sender([&] {
    result = SendCopy(h, nullptr, 9, rec.data(), static_cast<DWORD>(rec.size()));
    PostThreadMessage(me, WM_USER, 0, 0);
  });
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));  // the send runs inside, then the post ends it
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  sender.join();
  // 1000 bytes of 'x' give 'x' * 1000; with kTestAnswer added this shows TestProc made the reply.
  EXPECT_EQ(result.load(), 'x' * 1000 + peer::kTestAnswer);
  EXPECT_EQ(g_seen.tid, GetCurrentThreadId());
  EXPECT_EQ(g_seen.data, rec);
  DestroyWindow(h);
}

LRESULT CALLBACK ReplyEarlyProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER) {
    // ReplyMessage returns 55 to the sender at once; the later return of 1 is not delivered.
    ReplyMessage(55);
    Sleep(100);  // the sender is already released
    return 1;
  }
  return DefWindowProc(hwnd, msg, w, l);
}

TEST(WindowLocal, ReplyMessageReleasesTheSenderEarly) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ReplyEarlyProc;
  wc.lpszClassName = "ReplyEarly";
  RegisterClass(&wc);
  HWND h = CreateWindowEx(0, "ReplyEarly", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  std::atomic<LRESULT> result{0};
  std::atomic<bool> back{false};
  std::thread sender([&] {
    result = SendMessage(h, WM_USER, 0, 0);
    back = true;
  });
  auto t0 = std::chrono::steady_clock::now();
  // The send is dispatched through PeekMessage on this thread, and the loop checks back only after
  // DispatchMessage returns.
  while (!back) {
    MSG m;
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  sender.join();
  EXPECT_EQ(result.load(), 55);
  EXPECT_FALSE(ReplyMessage(1));  // not inside a sent message
  // The handler's 100 ms sleep runs inside DispatchMessage here, so at least 90 ms pass though the
  // sender was released earlier.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
  DestroyWindow(h);
}

TEST(WindowLocal, ThreadEndReleasesWaitingSendersAndClosesItsWindows) {
  std::atomic<HWND> h{nullptr};
  std::atomic<bool> go{false};
  std::thread owner([&] {
    // The owner creates the window and never pumps; it only waits for go.
    h = MakeWindow("Owned By Thread");
    while (!go) Sleep(1);
  });
  while (!h) Sleep(1);
  EXPECT_TRUE(IsWindow(h));
  DWORD_PTR r = 0;
  std::thread late([&] {
    // Ends the owner 50 ms into the send below.
    Sleep(50);
    go = true;
  });
  // The owner never pumps; it ends, which ends the wait without a result.
  EXPECT_EQ(SendMessageTimeout(h, WM_USER, 0, 0, SMTO_NORMAL, 5000, &r), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  late.join();
  owner.join();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(FindWindow(nullptr, "Owned By Thread"), nullptr);
}

TEST(WindowLocal, PostedMessagesQuitAndThreadMessages) {
  HWND h = MakeWindow(nullptr);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  PostMessage(h, WM_USER + 1, 1, 2);
  PostThreadMessage(GetCurrentThreadId(), WM_USER + 2, 3, 4);
  PostQuitMessage(7);
  // PM_NOREMOVE leaves the window message at the head, so the filtered peek and GetMessage below
  // still find it.
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  // A range filter skips over the first.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, 3u);
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.lParam, 2);
  // WM_QUIT comes only after the other posts were taken; GetMessage returns FALSE for it, with the
  // PostQuitMessage code in wParam.
  EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
  // WM_COPYDATA cannot be posted, and a thread id the test expects to be unknown fails with
  // ERROR_INVALID_THREAD_ID.
  EXPECT_FALSE(PostMessage(h, WM_COPYDATA, 0, 0));
  EXPECT_FALSE(PostThreadMessage(0xFFFFFF, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  DestroyWindow(h);
}

int g_timerProcCalls = 0;
void CALLBACK CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_timerProcCalls; }

TEST(WindowLocal, TimersFollowTheLayerClock) {
  platform::FakeClock clock;
  // Timers then fire only when the test advances the fake clock; SetClock(nullptr) at the end
  // removes it.
  platform::SetClock(&clock);
  HWND h = MakeWindow(nullptr);
  EXPECT_EQ(SetTimer(h, 7, 1000, nullptr), 7u);
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 3000, CountTimer);
  EXPECT_NE(threadTimer, 0u);
  MSG m;
  clock.Advance(999);
  // At 999 of 1000 ms nothing is due; one more ms yields exactly one WM_TIMER for id 7.
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  clock.Advance(1);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // one per period
  // At 3000 ms the window timer has passed two periods since its last message yet yields one
  // WM_TIMER, and the thread timer's first is dispatched to CountTimer: 2 messages, 1 call.
  clock.Advance(2000);
  int timers = 0;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    ++timers;
    DispatchMessage(&m);
  }
  EXPECT_EQ(timers, 2);
  EXPECT_EQ(g_timerProcCalls, 1);
  EXPECT_TRUE(KillTimer(h, 7));
  EXPECT_FALSE(KillTimer(h, 7));
  EXPECT_TRUE(KillTimer(nullptr, threadTimer));
  // With both timers killed, 5000 more ms bring nothing.
  clock.Advance(5000);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // A waiting GetMessage wakes when the fake clock passes the timer.
  SetTimer(h, 8, 60000, nullptr);
  // Advances the fake clock from another thread while this one blocks in GetMessage.
  std::thread mover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.Advance(60000);
  });
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 8u);
  mover.join();
  DestroyWindow(h);
  platform::SetClock(nullptr);
}

TEST(WindowLocal, MsgWaitForMultipleObjects) {
  HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // With the event unset and no input the wait times out.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
  DWORD me = GetCurrentThreadId();
  std::thread poster([&] {
    Sleep(20);
    PostThreadMessage(me, WM_USER, 0, 0);
  });
  // A posted thread message gives WAIT_OBJECT_0 + 1, one past the handle count.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  MSG m;
  // The wait leaves the message queued; it is removed here before the later waits.
  EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  SetEvent(ev);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  // With no handles the call only waits for input.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
  CloseHandle(ev);
}

}  // namespace
