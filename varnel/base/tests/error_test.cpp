/*
 * Covers OError's socket-error mapping and trace-log reports, OPacketHandle's frame build and
 * parse, iWriteTextFile, and OMonitor's notification of a monitor window. Log cases write to the
 * shared process trace file and count texts that carry a per-process token, so concurrent test
 * programs cannot disturb the counts. Monitor cases create a real window on its own thread
 * (MonitorWindow), which stores each WM_COPYDATA it receives in a static list. The give-up case
 * drives the run folder's fake clock from a ticker thread, so five long waits finish quickly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/OError.h"
#include "app/OMonitor.h"
#include "app/OPacketHandle.h"
#include "app/TextFileWriter.h"
#include "base/LOGMODULE/TLog.h"
#include "log_test_support.h"

#include <platform/path.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/AppGlobals.h"

using logtest::ReadFile;
using logtest::RunFolder;

namespace {

TEST(SocketErrorMap, TableAndDefault) {
  OError error;
  // Each row pairs an input code with its expected result. The last row, 0, is not in the table
  // and falls to the default 7098, the same value 10061 maps to.
  const int cases[][2] = {{10004, 7015}, {10013, 7014}, {10014, 7007}, {10022, 7009}, {10035, 7021},
                          {10036, 7008}, {10038, 7013}, {10040, 7022}, {10045, 7019}, {10050, 7006},
                          {10052, 7010}, {10053, 7024}, {10054, 7025}, {10055, 7018}, {10057, 7012},
                          {10058, 7020}, {10060, 7099}, {10065, 7023}, {10093, 7005}, {10061, 7098},
                          {0, 7098}};
  for (const auto& c : cases) EXPECT_EQ(error.iMapSocketError(c[0]), c[1]) << c[0];
}

// OError writes to the process's trace log, whose folder was fixed at start-up
// (shared by the test programs that run at the same time): look for texts of our own.
class DevReturnTest : public ::testing::Test {
 protected:
  // The token "P<pid>" makes logged texts unique to this process. The entries are zeroed so every
  // one starts with the codes 0/0 and an empty description.
  DevReturnTest() : token_("P" + std::to_string(getpid())) { memset(ret_, 0, sizeof(ret_)); }
  size_t Count(const std::string& text) {
    g_oTrace.vPrintRaw("--\n");  // opens the fake day's file
    const std::string all = ReadFile(platform::MapPath(g_oTrace.GetFullPath()));
    size_t n = 0;
    // Counts non-overlapping matches by resuming the search just past each one.
    for (size_t p = 0; (p = all.find(text, p)) != std::string::npos; p += text.size()) ++n;
    return n;
  }
  RunFolder run_{"devreturn"};
  std::string token_;
  tDevReturn ret_[kDevReturnEntries];
};

TEST_F(DevReturnTest, ReportsEachNewFailureOnce) {
  OError error;
  // The fake clock fixes the timestamp; each report prints the entry's description inside
  // parentheses after the stamp line.
  const std::string stamp = "2024-03-05 14:07:09.042 [ERROR] \r\n(";
  strcpy(ret_[0].acDescription, token_.c_str());
  EXPECT_EQ(error.vLogDevReturn(ret_), 0);  // nothing failed
  ret_[1].iLogicCode = -5;                  // only the second entry: the first still matches the pair 0/0
  error.vLogDevReturn(ret_);
  // Entry 1 failing does not bring entry 0 into the log, because only entry 0 carries the token.
  EXPECT_EQ(Count("(" + token_ + ")"), 0u);

  ret_[0].iLogicCode = -14;
  ret_[0].iHardware = 3;
  memset(ret_[0].acDescription, 'D', sizeof(ret_[0].acDescription));  // not terminated
  // The token overwrites the start of the 'D'-filled field. The expected 128-character text shows
  // the report takes at most that many characters from the unterminated field.
  memcpy(ret_[0].acDescription, token_.data(), token_.size());
  const std::string longText = token_ + std::string(128 - token_.size(), 'D');
  error.vLogDevReturn(ret_);
  error.vLogDevReturn(ret_);  // the same failure again
  // Two identical calls leave exactly one report: an unchanged failure is not logged again.
  EXPECT_EQ(Count(stamp + longText + ")\r\n"), 1u);

  // A changed hardware code makes the same entry a new failure, so it is reported once more.
  ret_[0].iHardware = 4;
  strcpy(ret_[0].acDescription, (token_ + " PAPER OUT").c_str());
  error.vLogDevReturn(ret_);
  EXPECT_EQ(Count(stamp + token_ + " PAPER OUT)\r\n"), 1u);
}

TEST_F(DevReturnTest, ExceptionReportWithPrefix) {
  OError error;
  error.vSetExceptionPrefix("VARNEL ");
  // The prefix goes before the code, which is padded to four digits: 12 becomes "0012".
  EXPECT_EQ(error.vLogException("OVarnel::ExitInstance", token_.c_str(), 12), 0);
  EXPECT_EQ(Count("2024-03-05 14:07:09.042 [ERROR] \r\nVARNEL 0012 Exception in:OVarnel::ExitInstance Message:" +
                  token_ + "\r\n"),
            1u);
}

TEST_F(DevReturnTest, MissingArgumentsAreReportedNotFatal) {
  OError error;
  // Null arguments still return 0, so callers are never stopped by a missing argument.
  EXPECT_EQ(error.vLogException(nullptr, nullptr, 1), 0);
  EXPECT_EQ(error.vLogDevReturn(nullptr), 0);
}

TEST_F(DevReturnTest, ExceptionPrefixIsResourceString148) {
  // Key 148 of Lexidel.txt in the run folder supplies the prefix and key 147 is ignored. Code 7
  // prints as "0007".
  logtest::WriteFile(run_.Path("Lexidel.txt"), "147=OTHER\n148=KIBERR-\n");
  OError error;
  error.vLogException("OGeneric::Svc", token_.c_str(), 7);
  EXPECT_EQ(Count("[ERROR] \r\nKIBERR-0007 Exception in:OGeneric::Svc Message:" + token_ + "\r\n"), 1u);
}

TEST(PacketFrame, BuildAndParse) {
  OPacketHandle packet;
  const unsigned char data[] = {0x41, 0x42, 0x43};
  unsigned char frame[16] = {0};
  int length = 0;
  // 3 data bytes make a 10-byte frame: 7 fixed bytes plus the data. It starts with 0x02 at byte 0
  // and the total length at byte 1. The command character follows ('c' for 12), then the bytes '1'
  // and '2', the data, 0x03 at byte 8, and the check byte last.
  EXPECT_EQ(packet.iBuildFrame(12, data, 3, frame, &length), 10);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(frame[0], 0x02);
  EXPECT_EQ(frame[1], 10);
  EXPECT_EQ(frame[2], 'c');
  EXPECT_EQ(frame[3], '1');
  EXPECT_EQ(frame[4], '2');
  EXPECT_EQ(frame[8], 0x03);
  // The check byte is bXorCheck over every byte before it, here the first nine.
  EXPECT_EQ(frame[9], packet.bXorCheck(frame, 9));

  int command = -1, dataLength = -1;
  unsigned char out[16] = {0};
  EXPECT_EQ(packet.iParseFrame(&command, frame, length, out, &dataLength), 0);
  EXPECT_EQ(command, 12);
  EXPECT_EQ(dataLength, 3);
  EXPECT_EQ(memcmp(out, data, 3), 0);

  // Command characters run 0-9 as digits and 10-35 as 'a'-'z', so 35 gives 'z'. Values outside
  // 0-35, such as 36 and -1, give '0'.
  for (const auto& [cmd, ch] : std::vector<std::pair<int, char>>{{0, '0'}, {9, '9'}, {10, 'a'}, {35, 'z'}, {36, '0'}, {-1, '0'}}) {
    packet.iBuildFrame(cmd, data, 0, frame, &length);
    EXPECT_EQ(frame[2], ch) << cmd;
  }
}

TEST(PacketFrame, BadFramesAreRejected) {
  OPacketHandle packet;
  const unsigned char data[] = {1, 2, 3, 4};
  unsigned char frame[16];
  int length = 0, command = -1, dataLength = -1;
  unsigned char out[16];
  packet.iBuildFrame(5, data, 4, frame, &length);

  unsigned char bad[16];
  memcpy(bad, frame, sizeof(bad));
  bad[length - 1] ^= 0xFF;  // check byte
  // A wrong check byte fails the parse and reports a data length of 0.
  EXPECT_EQ(packet.iParseFrame(&command, bad, length, out, &dataLength), 1);
  EXPECT_EQ(dataLength, 0);

  memcpy(bad, frame, sizeof(bad));
  bad[2] = 'A';  // command character
  bad[length - 1] = packet.bXorCheck(bad, length - 1);
  // With a valid check byte, an upper-case command character still fails and sets the command to
  // 0.
  EXPECT_EQ(packet.iParseFrame(&command, bad, length, out, &dataLength), 1);
  EXPECT_EQ(command, 0);

  memcpy(bad, frame, sizeof(bad));
  bad[1] = 200;  // a length beyond the frame: nothing is copied
  bad[length - 1] = packet.bXorCheck(bad, length - 1);
  EXPECT_EQ(packet.iParseFrame(&command, bad, length, out, &dataLength), 1);
  // Three bytes are too short to be a frame and are rejected.
  EXPECT_EQ(packet.iParseFrame(&command, frame, 3, out, &dataLength), 1);
}

TEST(TextFile, WritesCreatesFoldersAndScrambles) {
  RunFolder run("textfile");
  // The fields are the text, a backslash-separated path under the run folder, the fopen mode and
  // the scramble flag. Missing folders such as out\sub are created.
  EXPECT_EQ(iWriteTextFile({"plain text", "out\\sub\\a.txt", "w", 0}), 0);
  EXPECT_EQ(ReadFile(run.Path("out/sub/a.txt")), "plain text");
  EXPECT_EQ(iWriteTextFile({"more", "out\\sub\\a.txt", "a", 0}), 0);
  EXPECT_EQ(ReadFile(run.Path("out/sub/a.txt")), "plain textmore");

  EXPECT_EQ(iWriteTextFile({"AB\x80" "CD", "out\\s.txt", "w", 1}), 0);
  std::string scrambled = ReadFile(run.Path("out/s.txt"));
  ASSERT_EQ(scrambled.size(), 2u);  // ends before the character above 126
  EXPECT_NE(scrambled, "AB");
  // Scrambling the stored text again gives back "AB", so for this input the scrambling undoes
  // itself.
  TLog::vScrambleText(scrambled);
  EXPECT_EQ(scrambled, "AB");

  EXPECT_EQ(iWriteTextFile({"x", "out", "w", 0}), -1);  // a folder cannot be opened as a file
}

TEST(Monitor, MissingMonitorWindow) {
  RunFolder run("monitor");
  OMonitor monitor;
  // With no window titled for the monitor, the notification reports 0.
  EXPECT_EQ(monitor.bNotifyMonitor(1), 0);
}

// A window titled "KIB Vigilor" on its own thread; it pumps its messages
// unless told to hang.
class MonitorWindow {
 public:
  // The thread registers the class, creates the window titled "KIB Vigilor", keeps its thread id
  // and then signals ready. The constructor waits for that signal, so the local promise outlives
  // its use and hwnd_ and tid_ are set before any test sends to the window.
  explicit MonitorWindow(bool hang) {
    std::promise<void> ready;
    thread_ = std::thread([this, hang, &ready] {
      WNDCLASSA wc{};
      wc.lpszClassName = "MonitorTestClass";
      wc.lpfnWndProc = &MonitorWindow::Proc;
      RegisterClassA(&wc);
      hwnd_ = CreateWindowExA(0, "MonitorTestClass", "KIB Vigilor", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      tid_ = GetCurrentThreadId();
      ready.set_value();
      // A hanging window blocks here until the destructor releases it and never pumps messages, so
      // a sender gets no answer.
      if (hang) release_.get_future().wait();
      MSG msg;
      while (!hang && GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
      DestroyWindow(hwnd_);
    });
    ready.get_future().wait();
    hang_ = hang;
  }
  // A hanging thread is freed through release_; a pumping thread is ended by WM_QUIT posted to its
  // thread id. The thread is joined in both cases, so seen is no longer written afterwards.
  ~MonitorWindow() {
    if (hang_)
      release_.set_value();
    else
      PostThreadMessageA(tid_, WM_QUIT, 0, 0);
    thread_.join();
  }
  // WM_COPYDATA is recorded with its dwData, its byte count and the sender handle passed in
  // wParam, and answered TRUE. Every other message takes the default handling.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_COPYDATA) return DefWindowProcA(hwnd, msg, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    seen.push_back({static_cast<int>(data->dwData), static_cast<int>(data->cbData), reinterpret_cast<HWND>(wParam)});
    return TRUE;
  }
  struct Seen {
    int value, size;
    HWND sender;
  };
  // One list shared by every window; each test clears it before use.
  static std::vector<Seen> seen;

 private:
  HWND hwnd_ = nullptr;
  DWORD tid_ = 0;
  bool hang_ = false;
  std::promise<void> release_;
  std::thread thread_;
};
std::vector<MonitorWindow::Seen> MonitorWindow::seen;

TEST(Monitor, TellsTheMonitorWithTheMainWindowAsSender) {
  RunFolder run("monitor");
  HWND savedMain = g_hMainWnd;
  // A recognisable fake main-window handle lets the test check the sender; the real one is
  // restored at the end.
  g_hMainWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
  MonitorWindow::seen.clear();
  {
    // The inner scope destroys the window and joins its thread before seen is read.
    MonitorWindow window(false);
    OMonitor monitor;
    EXPECT_EQ(monitor.bNotifyMonitor(1), 1);
  }
  ASSERT_EQ(MonitorWindow::seen.size(), 1u);
  EXPECT_EQ(MonitorWindow::seen[0].value, 1);
  EXPECT_EQ(MonitorWindow::seen[0].size, 0);
  EXPECT_EQ(MonitorWindow::seen[0].sender, g_hMainWnd);
  g_hMainWnd = savedMain;
}

TEST(Monitor, MonitorThatDoesNotAnswerGivesUpAfterFiveTries) {
  RunFolder run("monitor");
  MonitorWindow window(true);
  // The ticker adds 500 fake milliseconds per real millisecond, so OMonitor's waits on the hanging
  // window expire almost at once.
  const uint64_t start = run.Clock().MonotonicMs();
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      run.Clock().Advance(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  OMonitor monitor;
  EXPECT_EQ(monitor.bNotifyMonitor(1), 0);
  const uint64_t elapsed = run.Clock().MonotonicMs() - start;
  // The ticker keeps running until elapsed is taken, so the waits cannot stall on a frozen clock.
  done = true;
  ticker.join();
  EXPECT_GE(elapsed, 25000u);  // five sends of 5,000 ms each
}

}  // namespace
