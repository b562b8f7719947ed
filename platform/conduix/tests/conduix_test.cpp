#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CIConduix.h"
#include "ConduixTest.h"
#include "platform/clock.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPipe = "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL";

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A server of the test process; its handler is set per test.
class TestServer : public CIConduix {
 public:
  std::function<void(TestServer&, const std::string&)> handler = [](TestServer& s, const std::string& req) {
    std::string a = "ECHO:" + req;
    s.SendDataByServer(a.data(), static_cast<int>(a.size()));
  };
  std::atomic<int> calls{0};
  std::vector<ULONG_PTR> connections;  // of each request, in order
  ~TestServer() override { StopServer(); }
  void OnReceive(const unsigned char* data, DWORD length, ULONG_PTR context) override {
    ++calls;
    connections.push_back(context);
    handler(*this, std::string(reinterpret_cast<const char*>(data), length));
  }
};

int Send(CIConduix& c, const char* pipe, const std::string& text, std::string* answer, int timeOut = 5000,
         int room = 4096) {
  std::vector<char> buf(static_cast<size_t>(room) + 1, '#');
  int n = c.SendAndRecv(pipe, text.data(), static_cast<int>(text.size()), buf.data(), room, timeOut);
  if (answer) *answer = n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string(buf.data(), 1);
  return n;
}

// A peer program, ended with the test.
class PeerProcess {
 public:
  PeerProcess(std::vector<std::string> args, const std::string& runtimeDir = atm_test::RuntimeDir())
      : ready_(runtimeDir + "/peer.ready." + std::to_string(counter_++)) {
    if (args[0] == "serve") args.push_back(ready_);
    std::string bin = atm_test::BinPath("conduix_peer");
    std::vector<char*> av{bin.data()};
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "ATM_RUNTIME_DIR=", 16) != 0) env.push_back(*e);
    env.push_back("ATM_RUNTIME_DIR=" + runtimeDir);
    std::vector<char*> ev;
    for (auto& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(0, posix_spawn(&pid_, bin.c_str(), &fa, nullptr, av.data(), ev.data()));
    posix_spawn_file_actions_destroy(&fa);
  }
  ~PeerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool WaitReady() {
    for (int i = 0; i < 500; ++i) {
      if (fs::exists(ready_)) return true;
      usleep(10000);
    }
    return false;
  }
  // Waits for a one-shot peer and returns what it printed.
  std::string Output() {
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::ifstream in(out_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  std::string ready_;
  std::string out_ = atm_test::RuntimeDir() + "/peer.out." + std::to_string(counter_);
};

using atm_test::ReadWhole;

// A served pipe of this program and a client, for the tests below.
class ConduixTest : public ::testing::Test {
 protected:
  void Serve(int buffer = 1024, int timeOut = 60000) { ASSERT_EQ(0, s.StartServer(kPipe, buffer, timeOut)); }
  TestServer s;
  CIConduix client{1};
  std::string answer;
};

TEST_F(ConduixTest, RoundTripsBetweenTwoPrograms) {
  // The peer serves; this program asks.
  PeerProcess server({"serve", kPipe, "1048576", "echo"});
  ASSERT_TRUE(server.WaitReady());
  EXPECT_EQ(24, Send(client, kPipe, "0000311800000003001", &answer));
  EXPECT_EQ("ECHO:0000311800000003001", answer);
  EXPECT_EQ(5, client.SendData(kPipe, "hello", 5));
  // Names are not case-sensitive, as on Windows.
  EXPECT_EQ(7, Send(client, "ipc_pipe_name_kib_app_for_varnel", "ab", &answer));

  // This program serves; the peer asks, one-way and with an answer.
  TestServer own;
  ASSERT_EQ(0, own.StartServer("IPC_PIPE_NAME_HLX_FOR_KIB_APP", 1048576, 60000));
  EXPECT_EQ("9:ECHO:ping", PeerProcess({"send", "IPC_PIPE_NAME_HLX_FOR_KIB_APP", "ping"}).Output());
  EXPECT_EQ("4", PeerProcess({"post", "IPC_PIPE_NAME_HLX_FOR_KIB_APP", "note"}).Output());
  EXPECT_EQ(2, own.calls.load());
}

TEST_F(ConduixTest, PipeIsASocketOfTheRuntimeFolderForTheOwnerOnly) {
  Serve();
  std::string path = conduix::PipePath(kPipe);
  EXPECT_EQ(0u, path.rfind(atm_test::RuntimeDir() + "/", 0));
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // One server per name; the name is free again once the server stops.
  TestServer second;
  EXPECT_EQ(-1, second.StartServer(kPipe, 1024, 60000));
  EXPECT_EQ(-1, s.StartServer("OTHER", 1024, 60000));
  s.StopServer();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(0, second.StartServer(kPipe, 1024, 60000));
}

TEST_F(ConduixTest, MissingPipeGivesMinusTwoAtOnce) {
  auto t0 = Clock::now();
  char buf[16];
  EXPECT_EQ(CONDUIX_ERR_NO_PIPE, client.SendData("IPC_PIPE_NAME_KIB_APP_FOR_HLX", "x", 1));
  EXPECT_EQ(CONDUIX_ERR_NO_PIPE, client.SendAndRecv("IPC_PIPE_NAME_KIB_APP_FOR_HLX", "x", 1, buf, 16, 300000));
  EXPECT_EQ(CONDUIX_ERR_NO_PIPE, client.SendData("", "x", 1));
  // A socket file left by a program that ended is not a pipe.
  {
    TestServer stale;
    ASSERT_EQ(0, stale.StartServer("STALE", 1024, 60000));
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::string path = conduix::PipePath("STALE");
    ASSERT_LT(path.size(), sizeof sa.sun_path);
    stale.StopServer();
    strcpy(sa.sun_path, path.c_str());
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    close(fd);
  }
  EXPECT_EQ(CONDUIX_ERR_NO_PIPE, client.SendData("STALE", "x", 1));
  EXPECT_LT(ElapsedMs(t0), 1000);
  // ... and a new server takes its place.
  EXPECT_EQ(0, s.StartServer("STALE", 1024, 60000));
  EXPECT_EQ(1, client.SendData("STALE", "x", 1));
}

TEST_F(ConduixTest, AnswerWaitEndsOnItsTimeOut) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  s.handler = [&](TestServer&, const std::string&) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return release; });
  };
  Serve();
  auto t0 = Clock::now();
  EXPECT_EQ(CONDUIX_ERR_FAILED, Send(client, kPipe, "00003159", &answer, 200));
  long ms = ElapsedMs(t0);
  EXPECT_GE(ms, 190);
  EXPECT_LT(ms, 2000);
  EXPECT_EQ("#", answer);
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  // The server goes on with the next request.
  s.handler = [](TestServer& srv, const std::string&) { srv.SendDataByServer("OK", 2); };
  EXPECT_EQ(2, Send(client, kPipe, "again", &answer));
}

TEST_F(ConduixTest, LongAnswerWaitRunsOnTheLayerClock) {
  platform::FakeClock fake;
  platform::SetClock(&fake);
  std::atomic<bool> release{false};
  std::atomic<bool> arrived{false};
  s.handler = [&](TestServer&, const std::string&) {
    arrived = true;
    while (!release) usleep(1000);
  };
  Serve();
  std::atomic<int> result{1};
  std::thread asker([&] { result = Send(client, kPipe, "00003169", nullptr, 300000); });
  // The wait's deadline is taken before the request goes out: advance only then.
  for (int i = 0; i < 5000 && !arrived; ++i) usleep(1000);
  ASSERT_TRUE(arrived.load());
  usleep(20000);
  EXPECT_EQ(1, result.load());  // still waiting
  fake.Advance(299000);
  usleep(50000);
  EXPECT_EQ(1, result.load());
  fake.Advance(1000);
  asker.join();
  EXPECT_EQ(CONDUIX_ERR_FAILED, result.load());
  release = true;
  s.StopServer();
  platform::SetClock(nullptr);
}

TEST_F(ConduixTest, HandlerWithoutAnswerAndEmptyAnswerGiveZero) {
  Serve();
  s.handler = [](TestServer&, const std::string&) {};
  auto t0 = Clock::now();
  EXPECT_EQ(0, Send(client, kPipe, "00003118", &answer, 300000));
  EXPECT_LT(ElapsedMs(t0), 1000);
  s.handler = [](TestServer& srv, const std::string&) { EXPECT_EQ(0, srv.SendDataByServer(nullptr, 0)); };
  EXPECT_EQ(0, Send(client, kPipe, "x", &answer));
  // One answer per request; none outside a request.
  s.handler = [](TestServer& srv, const std::string&) {
    EXPECT_EQ(3, srv.SendDataByServer("one", 3));
    EXPECT_EQ(CONDUIX_ERR_FAILED, srv.SendDataByServer("two", 3));
  };
  EXPECT_EQ(3, Send(client, kPipe, "x", &answer));
  EXPECT_EQ("one", answer);
  EXPECT_EQ(CONDUIX_ERR_FAILED, s.SendDataByServer("x", 1));
  // An answer to a one-way send is dropped.
  s.handler = [](TestServer& srv, const std::string&) { EXPECT_EQ(5, srv.SendDataByServer("never", 5)); };
  EXPECT_EQ(4, client.SendData(kPipe, "note", 4));
}

TEST_F(ConduixTest, FramesBeyondABufferAreRefusedNotCopied) {
  Serve(100);
  // Request larger than the server's buffer: the handler never sees it.
  std::string big(101, 'A');
  EXPECT_EQ(CONDUIX_ERR_TOO_LARGE, Send(client, kPipe, big, &answer));
  EXPECT_EQ(CONDUIX_ERR_TOO_LARGE, client.SendData(kPipe, big.data(), 101));
  EXPECT_EQ(0, s.calls.load());
  EXPECT_EQ(11, Send(client, kPipe, std::string(100, 'A').substr(0, 6), &answer));

  // An answer larger than the caller's room: nothing is copied.
  s.handler = [](TestServer& srv, const std::string&) { srv.SendDataByServer("0123456789", 10); };
  EXPECT_EQ(CONDUIX_ERR_TOO_LARGE, Send(client, kPipe, "x", &answer, 5000, 9));
  EXPECT_EQ("#", answer);
  EXPECT_EQ(10, Send(client, kPipe, "x", &answer, 5000, 10));
  // The server's buffer bounds its answers too.
  s.handler = [](TestServer& srv, const std::string&) {
    std::string a(101, 'B');
    EXPECT_EQ(CONDUIX_ERR_TOO_LARGE, srv.SendDataByServer(a.data(), 101));
  };
  EXPECT_EQ(0, Send(client, kPipe, "x", &answer));

  // The client's own buffer parameter bounds both directions.
  s.handler = [](TestServer& srv, const std::string&) { srv.SendDataByServer("0123456789", 10); };
  client.SetBufferParameter(8, 60000);
  EXPECT_EQ(CONDUIX_ERR_TOO_LARGE, Send(client, kPipe, "123456789", &answer));
  EXPECT_EQ(CONDUIX_ERR_TOO_LARGE, Send(client, kPipe, "x", &answer));
  EXPECT_EQ("#", answer);
}

TEST_F(ConduixTest, ShortOrForeignFramesNeverReachTheHandler) {
  Serve(1024, 300);
  std::string path = conduix::PipePath(kPipe);
  auto raw = [&](const void* bytes, size_t n) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    strcpy(sa.sun_path, path.c_str());
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    EXPECT_EQ(static_cast<ssize_t>(n), write(fd, bytes, n));
    return fd;
  };
  struct {
    uint32_t magic, kind, length, reserved;
    char data[10];
  } frame{0x31584443, 2, 100, 0, "012345678"};
  close(raw(&frame, sizeof frame));  // 100 announced, 10 sent, then gone
  int stalled = raw(&frame, sizeof frame);  // 10 of 100, then nothing
  frame.magic = 0x12345678;
  frame.length = 10;
  close(raw(&frame, sizeof frame));  // not our frame
  usleep(500000);                     // past the server's time-out
  char c;
  EXPECT_EQ(0, read(stalled, &c, 1));  // dropped by the server
  close(stalled);
  EXPECT_EQ(0, s.calls.load());
  EXPECT_EQ(7, Send(client, kPipe, "ok", &answer));
  EXPECT_EQ(1, s.calls.load());
}

TEST_F(ConduixTest, TwoRuntimeFoldersNeverMeet) {
  // The other terminal's folder is long enough that its socket paths do not
  // fit a socket address as they are.
  std::string other = atm_test::MakeScratchDir("other-terminal-" + std::string(80, 'x'));
  ASSERT_GT(other.size(), sizeof(sockaddr_un::sun_path));
  PeerProcess foreign({"serve", kPipe, "1024", "echo"}, other);
  ASSERT_TRUE(foreign.WaitReady());
  EXPECT_EQ("6:ECHO:x", PeerProcess({"send", kPipe, "x"}, other).Output());
  EXPECT_EQ(CONDUIX_ERR_NO_PIPE, Send(client, kPipe, "x", &answer));
  // The same name is free in this folder.
  s.handler = [](TestServer& srv, const std::string&) { srv.SendDataByServer("HERE", 4); };
  Serve();
  EXPECT_EQ(4, Send(client, kPipe, "x", &answer));
  EXPECT_EQ("HERE", answer);
}

TEST_F(ConduixTest, PeersOfAnotherAccountAreRefusedAndLogged) {
  // This program serves as if the terminal ran under another account: the
  // peer program's requests are refused before the handler.
  Serve();
  conduix::SetTerminalUidForTest(geteuid() + 1);
  EXPECT_EQ("-1:", PeerProcess({"send", kPipe, "x"}).Output());
  EXPECT_EQ(0, s.calls.load());
  // As a client it will not talk to a server of another account either.
  EXPECT_EQ(CONDUIX_ERR_NO_PIPE, client.SendData(kPipe, "x", 1));
  conduix::SetTerminalUidForTest(static_cast<uid_t>(-1));
  std::string log = ReadWhole(atm_test::RuntimeDir() + "/platform.log");
  EXPECT_NE(std::string::npos, log.find("REFUSED CLIENT PID")) << log;
  EXPECT_NE(std::string::npos, log.find("REFUSED SERVER PID")) << log;
  EXPECT_EQ(1, client.SendData(kPipe, "x", 1));
}

TEST_F(ConduixTest, SwitchedOffObjectsNeitherSendNorServe) {
  Serve();
  EXPECT_EQ(0, client.ExecuteCMD(CONDUIX_CMD_ENABLE, nullptr, 0));
  EXPECT_EQ(CONDUIX_ERR_DISABLED, Send(client, kPipe, "x", &answer));
  EXPECT_EQ(0, client.ExecuteCMD(CONDUIX_CMD_ENABLE, nullptr, 1));
  EXPECT_EQ(0, s.ExecuteCMD(CONDUIX_CMD_ENABLE, nullptr, 0));
  EXPECT_EQ(CONDUIX_ERR_DISABLED, Send(client, kPipe, "x", &answer));
  EXPECT_EQ(CONDUIX_ERR_DISABLED, client.SendData(kPipe, "x", 1));
  EXPECT_EQ(0, s.calls.load());
  // The other commands of the callers are taken; unknown ones are not.
  for (int cmd : {3, 4, 5, 8}) EXPECT_EQ(0, client.ExecuteCMD(cmd, nullptr, 5000)) << cmd;
  EXPECT_EQ(-1, client.ExecuteCMD(3, nullptr, -5));
  EXPECT_EQ(-1, client.ExecuteCMD(1, nullptr, 0));
}

TEST_F(ConduixTest, RequestsReachTheHandlerOneAtATime) {
  std::atomic<int> inside{0}, overlap{0};
  s.handler = [&](TestServer& srv, const std::string& req) {
    if (++inside > 1) ++overlap;
    usleep(5000);
    --inside;
    srv.SendDataByServer(req.data(), static_cast<int>(req.size()));
  };
  Serve();
  std::vector<std::thread> askers;
  std::atomic<int> good{0};
  // One client object shared by the asking threads.
  for (int i = 0; i < 8; ++i)
    askers.emplace_back([&, i] {
      std::string answer, req = "request-" + std::to_string(i);
      if (Send(client, kPipe, req, &answer) == static_cast<int>(req.size()) && answer == req) ++good;
    });
  for (auto& t : askers) t.join();
  EXPECT_EQ(8, good.load());
  EXPECT_EQ(0, overlap.load());
}

TEST_F(ConduixTest, KeptConnectionsServeTheNextRequestsAndNeverAnOldAnswer) {
  Serve(1024, 300);
  ASSERT_EQ(10, Send(client, kPipe, "first", &answer));
  EXPECT_EQ(4, client.SendData(kPipe, "note", 4));
  CIConduix other(1);  // another object of the program takes the kept connection
  ASSERT_EQ(11, Send(other, kPipe, "second", &answer));
  EXPECT_EQ("ECHO:second", answer);
  ASSERT_EQ(3u, s.connections.size());
  EXPECT_EQ(s.connections[0], s.connections[1]);
  EXPECT_EQ(s.connections[0], s.connections[2]);

  // Dropped by the server's idle time-out, and by a server started anew:
  // each request still reaches the handler once.
  usleep(800000);
  ASSERT_EQ(9, Send(client, kPipe, "idle", &answer));
  EXPECT_EQ(4, s.calls.load());
  s.StopServer();
  Serve(1024, 300);
  ASSERT_EQ(10, Send(client, kPipe, "again", &answer));
  EXPECT_EQ("ECHO:again", answer);
  EXPECT_EQ(5, s.calls.load());

  // An answer that came too late is never taken for the next one.
  s.handler = [](TestServer& srv, const std::string& req) {
    if (req == "slow") usleep(300000);
    std::string a = "ECHO:" + req;
    srv.SendDataByServer(a.data(), static_cast<int>(a.size()));
  };
  EXPECT_EQ(CONDUIX_ERR_FAILED, Send(client, kPipe, "slow", &answer, 50));
  ASSERT_EQ(9, Send(client, kPipe, "fast", &answer));
  EXPECT_EQ("ECHO:fast", answer);
}

std::vector<std::string> g_lines;
std::mutex g_linesMutex;
void Collect(int level, const char* text, int) {
  std::lock_guard<std::mutex> g(g_linesMutex);
  g_lines.push_back(std::to_string(level) + " " + text);
}

TEST_F(ConduixTest, LogCallbackGetsErrorsAndOnRequestTheTraffic) {
  client.SetLogFun(Collect);
  client.SendData("NO_SUCH_PIPE", "x", 1);
  Serve();
  client.SendData(kPipe, "x", 1);  // traffic off: not logged
  client.ExecuteCMD(CONDUIX_CMD_LOG_TRAFFIC, nullptr, 1);
  client.SendData(kPipe, "x", 1);
  std::lock_guard<std::mutex> g(g_linesMutex);
  ASSERT_EQ(2u, g_lines.size());
  EXPECT_NE(std::string::npos, g_lines[0].find("1 ")) << g_lines[0];
  EXPECT_NE(std::string::npos, g_lines[0].find("[CONDUIX] PIPE(NO_SUCH_PIPE) CANNOT BE REACHED\r\n")) << g_lines[0];
  EXPECT_NE(std::string::npos, g_lines[1].find("0 ")) << g_lines[1];
  EXPECT_NE(std::string::npos, g_lines[1].find("SENDDATA 1 BYTES: 1")) << g_lines[1];
}

}  // namespace
