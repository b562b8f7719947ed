// A DDC terminal laid out with the DDC overlay (scripts/layout <root> <bin>
// DDC) runs whole: Varnel, the DDC host link stand-in and a test host on
// loopback. Card read, FIT check, PIN entry and FDK selection through the
// enhanced states, the code-23 request at the host, the code-11 enhanced
// reply run (buffers, a state, a screen and a FIT entry rewritten), the
// receipt printed by the PR state and the indirect next state of @K.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/install_tree.h"
#include "generic/tests/recording_window.h"
#include "sim/control.h"
#include "states/enhanced/CTransRequestMsg_DDC.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace install_tree;

namespace {

// Sixteen-digit card number written into both tracks of the inserted card; the end of the test
// checks that it never appears in the trace.
const char kPan[] = "5622012345678904";
// Separates the buffer entries inside the text of a reply's buffer command; each entry below
// starts with a three-digit number.
constexpr char GS = 0x1D;

// Re-reads every TRACE log under VARNEL/Log on each call, so a poll sees lines written since the
// last one.
std::string Trace(const fs::path& root) { return ReadLogs(root / "VARNEL" / "Log", "TRACE"); }

// Polls every 50 ms for up to ms and returns where text first occurs at or after from, or npos on
// timeout; callers pass the previous match back, so each expected line must follow the one before
// it.
size_t WaitTrace(const fs::path& root, const std::string& text, size_t from, int ms = 30000) {
  for (int waited = 0; waited < ms; waited += 50) {
    const size_t at = Trace(root).find(text, from);
    if (at != std::string::npos) return at;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::string::npos;
}

// Sends one line to the simulator's control endpoint with a 20-second limit; the callers treat the
// reply "OK" as success.
std::string Send(const std::string& line) { return sim::ControlEndpoint::Send(line, 20000); }

// The test host: the frames of the DDC link stand-in (see its README).
class TestHost {
 public:
  // One frame as received: its code and the bytes that follow the code.
  struct Frame {
    uint32_t code;
    std::string data;
  };
  TestHost() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_, 1);
    socklen_t length = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
  }
  // The shutdown makes the reader's blocked recv return, so Read ends and the join cannot hang;
  // the peer is closed only after the join, so the reader never reads a closed descriptor.
  ~TestHost() {
    stop_ = true;
    if (peer_ >= 0) shutdown(peer_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (peer_ >= 0) close(peer_);
    close(listen_);
  }
  int Port() const { return port_; }
  // Accepts at most one peer within ms and only then starts the reader thread; false on timeout or
  // accept failure.
  bool Accept(int ms) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    peer_ = accept(listen_, nullptr, nullptr);
    if (peer_ < 0) return false;
    reader_ = std::thread([this] { Read(); });
    return true;
  }
  // Length prefix in network order counts the code plus the data, while the code goes in host
  // order, as Read expects; e.g. code 1 with empty data is an 8-byte frame of length 4.
  void Write(uint32_t code, const std::string& data) {
    const uint32_t length = htonl(static_cast<uint32_t>(4 + data.size()));
    std::string frame(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(&code), 4);
    frame += data;
    ASSERT_EQ(send(peer_, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  }
  // The first frame of code after the first `skip` of that code.
  bool WaitFrame(uint32_t code, Frame* out, int ms) {
    // Returns the earliest stored frame with that code, including frames that arrived before the
    // call; the predicate is rechecked on each notify, and false means none came within ms.
    std::unique_lock<std::mutex> g(lock_);
    return got_.wait_for(g, std::chrono::milliseconds(ms), [&] {
      for (const Frame& f : frames_)
        if (f.code == code) {
          *out = f;
          return true;
        }
      return false;
    });
  }
  // Waits for the n-th frame of code whose data begins with prefix.
  bool WaitFrames(uint32_t code, const std::string& prefix, size_t n, int ms) {
    // Counts every stored frame, so waiting for n=2 after an earlier wait for n=1 needs one
    // further matching frame; data shorter than the prefix never compares equal.
    std::unique_lock<std::mutex> g(lock_);
    return got_.wait_for(g, std::chrono::milliseconds(ms), [&] {
      size_t seen = 0;
      for (const Frame& f : frames_) seen += f.code == code && f.data.compare(0, prefix.size(), prefix) == 0;
      return seen >= n;
    });
  }

 private:
  // recv may return fewer bytes than asked, so this loops until size is filled; a closed peer (0)
  // or an error ends it with false.
  bool ReadAll(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size) {
      const ssize_t n = recv(peer_, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  // Runs on reader_ until stop_ is set or the stream ends, appending each whole frame under lock_
  // and waking all waiters.
  void Read() {
    while (!stop_) {
      uint32_t length = 0;
      if (!ReadAll(&length, 4)) return;
      length = ntohl(length);
      std::string payload(length, '\0');
      // A length below 4 cannot hold the code, so reading stops there.
      if (length < 4 || !ReadAll(payload.data(), length)) return;
      Frame f;
      memcpy(&f.code, payload.data(), 4);
      f.data = payload.substr(4);
      std::lock_guard<std::mutex> g(lock_);
      frames_.push_back(f);
      got_.notify_all();
    }
  }
  int listen_ = -1;
  int peer_ = -1;
  int port_ = 0;
  bool stop_ = false;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable got_;
  std::vector<Frame> frames_;
};

// An enhanced reply: next state and (command, text) entries.
std::string EnhancedReply(int32_t next, const std::vector<std::pair<char, std::string>>& entries) {
  // Record of 40979 zero bytes: the next state sits raw at offset 5, and entry i has its command
  // byte at 9+4097*i and its text from 10+4097*i. That gives ten entries, since 9 + 10*4097 =
  // 40979; e.g. entry 2 starts at 8203.
  std::string rec(40979, '\0');
  memcpy(&rec[5], &next, 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    rec[9 + 4097 * i] = entries[i].first;
    memcpy(&rec[10 + 4097 * i], entries[i].second.data(), entries[i].second.size());
  }
  return rec;
}

// If execv fails, the child exits with 101 at once, so it never goes on running the test; the
// parent gets the child's pid.
pid_t StartProgram(const fs::path& program, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(101);
  }
  return pid;
}

// Ends a started program when it goes out of scope. A WaitExit result of -1000 is taken as still
// running, so the program gets SIGTERM, then SIGKILL after 5 more seconds. Declared later, varnel
// is ended before link.
struct EndProgram {
  pid_t pid;
  ~EndProgram() {
    if (pid > 0 && WaitExit(pid, 0) == -1000) {
      kill(pid, SIGTERM);
      if (WaitExit(pid, 5000) == -1000) {
        kill(pid, SIGKILL);
        WaitExit(pid, 5000);
      }
    }
  }
};

}  // namespace

TEST(DDCProgram, WithdrawalThroughEnhancedStatesAndAnEnhancedReply) {
  const fs::path root = atm_test::MakeScratchDir("ddcroad");
  const fs::path bin = fs::path(atm_test::BinPath("Varnel")).parent_path();
  const std::string layout = "bash '" + (SourceRoot() / "scripts" / "layout").string() + "' '" + root.string() + "' '" +
                             bin.string() + "' DDC > /dev/null";
  // The layout script must build the DDC terminal tree under root and exit with 0; its output is
  // discarded.
  ASSERT_EQ(system(layout.c_str()), 0);
  ASSERT_TRUE(fs::exists(root / "outside" / "DDCLink"));
  {
    // A one-second close state delay (timer 02).
    const fs::path ini = root / "VARNEL" / "DDCConfig" / "ZEPConfig.ini";
    std::string text = ReadAll(ini);
    const size_t section = text.find("[HLXENPARAM]");
    ASSERT_NE(section, std::string::npos);
    // The new settings go right after the section header line, with CRLF if that line ends in
    // '\r', and the binary write keeps those endings.
    const size_t line = text.find('\n', section);
    // The MDS extension of the status texts (misc 15).
    text.insert(line + 1, text[line - 1] == '\r' ? "t02=1\r\nmisc15=1\r\n" : "t02=1\nmisc15=1\n");
    std::ofstream(ini, std::ios::binary) << text;
  }
  TestHost host;
  EndProgram link{StartProgram(root / "outside" / "DDCLink", {"--port", std::to_string(host.Port()), "--end-with-parent"})};
  ASSERT_TRUE(host.Accept(20000));
  ASSERT_NE(WaitWindow("Protocol Window", 20000), nullptr);
  EndProgram varnel{Start(root)};
  HWND main = WaitWindow("ovarnel", 20000);
  ASSERT_NE(main, nullptr);
  size_t at = WaitTrace(root, "ENTER OFFLINE MODE", 0);
  ASSERT_NE(at, std::string::npos) << Trace(root);
  // Code 1 from the host takes the terminal in service, shown by the zero state line.
  host.Write(1, "");  // go in service
  at = WaitTrace(root, "INSERVICE: ZERO STATE 000.", at);
  ASSERT_NE(at, std::string::npos) << Trace(root);

  // Loads W01 into the simulated PIN pad, which the @D PIN entry needs to form a block.
  ASSERT_EQ(Send("pinkey W01 0123456789ABCDEFFEDCBA9876543210"), "OK");
  ASSERT_EQ(Send(std::string("card insert 1=B") + kPan + "^TEST/CARD^2512101|2=" + kPan + "=25121011000012345"), "OK");
  for (const char* line : {"CARD ACCEPTED: PAN", "STATE 001 TYPE CR", "STATE 002 TYPE @B", "STATE 003 TYPE @D"})
    ASSERT_NE(at = WaitTrace(root, line, at), std::string::npos) << line << "\n" << Trace(root);
  // PIN 9264 followed by '!' closes the entry, after which state 004 runs.
  EXPECT_EQ(Send("keys 9264!"), "OK");
  for (const char* line : {"STATE 004 TYPE EP", "STATE 005 TYPE @D", "@D. WAIT FOR KEY ENTERED BY CUSTOMER."})
    ASSERT_NE(at = WaitTrace(root, line, at), std::string::npos) << line << "\n" << Trace(root);
  // The FDK chosen at the second @D state, sent back below in buffer B.
  EXPECT_EQ(Send("keys A"), "OK");
  ASSERT_NE(at = WaitTrace(root, "STATE 006 TYPE @I", at), std::string::npos) << Trace(root);

  // The full request record at the host, field by field.
  TestHost::Frame request;
  ASSERT_TRUE(host.WaitFrame(CTransRequestMsg_DDC::TERM_TRANSREQ_DDC_FULL, &request, 30000)) << Trace(root);
  // The frame must be exactly one full request record before it is copied into the struct.
  ASSERT_EQ(request.data.size(), sizeof(tDDCTransReqFull));
  tDDCTransReqFull record;
  memcpy(&record, request.data.data(), sizeof record);
  EXPECT_STREQ(record.szLuno, "001");
  EXPECT_EQ(record.cTopOfReceipt, '1');
  EXPECT_STREQ(record.szTrack2, (std::string(";") + kPan + "=25121011000012345?").c_str());
  EXPECT_STREQ(record.szTrack1, "") << "the state sends no track 1";
  EXPECT_EQ(strlen(record.szPin), 16u);
  // Sixteen characters from '0' to '?', where ':' to '?' stand for A to F, and without the clear
  // PIN.
  for (const char* c = record.szPin; *c; ++c) EXPECT_TRUE(*c >= '0' && *c <= '?') << record.szPin;
  EXPECT_EQ(std::string(record.szPin).find("9264"), std::string::npos);
  EXPECT_STREQ(record.szBufferB, "A") << "the FDK of the @D state";
  const int32_t count = record.iBufferCount, first = record.aBuffers[0].iId, second = record.aBuffers[1].iId;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(first, 66);
  EXPECT_EQ(second, 67);
  EXPECT_EQ(strlen(record.szAmount), 8u);

  // The enhanced reply: buffers (receipt text, the @K index), a state, a
  // screen and a FIT entry; next state 007.
  const std::string fit = "001098032018255255000001004000012000000000000000000000000000000000000000000";
  // Code 11 carries the enhanced reply: command '9' sets buffers, '5' writes state 010, '6' writes
  // screen C01, and '8' writes FIT entry 001, each with its number first in the text; the checks
  // below read those files back.
  host.Write(11, EnhancedReply(7, {{'9', std::string("085THANK YOU FOR BANKING") + GS + "0671" + GS + "064NOPE"},
                                   {'5', "010@Z 009"},
                                   {'6', "C01DDC SCREEN"},
                                   {'8', "001" + fit}}));
  // @K going to 010, the state the reply just wrote, shows that the rewritten table is in use.
  for (const char* line : {"-----CEnhanceTransReply::iParseFuncCmdMsg---- !", "STATE 007 TYPE PR", "STATE 008 TYPE @K",
                           "STATE 010 TYPE @Z", "STATE 009 TYPE J"})
    ASSERT_NE(at = WaitTrace(root, line, at), std::string::npos) << line << "\n" << Trace(root);
  EXPECT_EQ(ReadAll(root / "VARNEL" / "DDCConfig" / "state" / "010.txt"), "@Z 009");
  EXPECT_EQ(ReadAll(root / "VARNEL" / "DDCConfig" / "fit" / "001.txt"), fit);
  EXPECT_EQ(ReadAll(root / "Vistel" / "script" / "000" / "C01.txt"), "DDC SCREEN");
  EXPECT_NE(ReadLogs(fs::path(atm_test::RuntimeDir()) / "printers", "").find("THANK YOU FOR BANKING"), std::string::npos)
      << "the PR state's receipt";
  TestHost::Frame exit;
  EXPECT_TRUE(host.WaitFrame(10, &exit, 5000)) << "TERM_EXITTRANSREQ after the request";

  std::string taken;
  // Retries every 50 ms for up to 20 s, since the reader may not yet have the card ready to take.
  for (int waited = 0; waited < 20000 && (taken = Send("card take")) != "OK"; waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(taken, "OK") << Trace(root);
  ASSERT_NE(at = WaitTrace(root, "----> TRANSACTION END", at), std::string::npos) << Trace(root);

  // A dispenser fault while the terminal is out of service: the DDC status
  // thread stores the unsolicited dispenser text and the stand-in relays its
  // notice.
  host.Write(2, "");
  ASSERT_NE(at = WaitTrace(root, "ENTER OUTOFSERVICE MODE", at), std::string::npos) << Trace(root);
  const fs::path device = root / "VARNEL" / "DDCConfig" / "Device.ini";
  ASSERT_EQ(Send("cdm fault -14"), "OK");
  // The first "?O1" frame of code 8 follows the fault; the wait after the clear needs a second
  // one.
  ASSERT_TRUE(host.WaitFrames(8, "?O1", 1, 20000)) << Trace(root);
  EXPECT_NE(ReadAll(device).find("MDSStatus=000DI01:3A:35:39\x1c"), std::string::npos) << ReadAll(device);
  ASSERT_EQ(Send("cdm clear"), "OK");
  ASSERT_TRUE(host.WaitFrames(8, "?O1", 2, 20000)) << Trace(root);
  EXPECT_NE(ReadAll(device).find("MDSStatus=000DI01:00:00:00\x1c"), std::string::npos) << ReadAll(device);

  RecordingWindow monitor("Monitor Stand-in");
  monitor.Send(main, 999, nullptr, 0);
  EXPECT_EQ(WaitExit(varnel.pid, 20000), 0);
  // Neither the whole card number nor the PIN block reached the trace.
  const std::string trace = Trace(root);
  EXPECT_EQ(trace.find(kPan), std::string::npos);
  EXPECT_EQ(trace.find(record.szPin), std::string::npos);
}
