// The control application and monitor stand-ins, as Varnel and HLX meet them.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "CIConduix.h"
#include "test_support.h"

// Passed to posix_spawn so the spawned programs get the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The pipe names the control application serves and the tests address.
constexpr const char* kVarnelPipe = "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL";
constexpr const char* kLogEjPipe = "IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ";
constexpr const char* kHlxPipe = "IPC_PIPE_NAME_KIB_APP_FOR_HLX";

using atm_test::ReadWhole;

// Polls up to 500 times at 10 ms, about 5 seconds. It returns true as soon as ok holds and false
// when time runs out.
bool WaitFor(const std::function<bool()>& ok) {
  for (int i = 0; i < 500; ++i) {
    if (ok()) return true;
    usleep(10000);
  }
  return false;
}

// An outside program of the test, ended (SIGTERM) with it.
class Outside {
 public:
  // Spawns the built program with --end-with-parent before the given arguments. It then waits for
  // <runtime>/<program>/ready, so the test talks to the program only after that file appears.
  Outside(const std::string& program, std::vector<std::string> args) {
    std::string bin = atm_test::BinPath("outside/" + program);
    args.insert(args.begin(), "--end-with-parent");
    // av points into bin and args, which outlive the posix_spawn call.
    std::vector<char*> av{bin.data()};
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    EXPECT_EQ(0, posix_spawn(&pid_, bin.c_str(), nullptr, nullptr, av.data(), environ));
    folder_ = atm_test::RuntimeDir() + "/" + program;
    ready_ = folder_ + "/ready";
    EXPECT_TRUE(WaitFor([&] { return fs::exists(ready_); })) << program << " not ready";
  }
  // SIGTERM must end the program with status 0 and with its ready file gone; otherwise the test
  // fails here.
  ~Outside() {
    kill(pid_, SIGTERM);
    int status = -1;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(ready_));
    // Its records and settings go with it: the next test starts clean.
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::remove(folder_ + ".ini", ec);
  }

 private:
  pid_t pid_ = -1;
  std::string folder_;
  std::string ready_;
};

// A frame is an 8-digit code, an 8-digit data length, then the data. Code 3148 with empty data
// gives "0000314800000000", 16 bytes; h holds 17 for snprintf's terminating zero.
std::string Frame(int code, const std::string& data) {
  char h[17];
  snprintf(h, sizeof h, "%08d%08d", code, static_cast<int>(data.size()));
  return h + data;
}

// A record whose bytes all differ from their neighbours.
std::string Record(size_t size) {
  std::string r(size, 0);
  // Byte i is i*7+1 modulo 256, so each pair of neighbours differs by 7 and never matches.
  for (size_t i = 0; i < size; ++i) r[i] = static_cast<char>(i * 7 + 1);
  return r;
}

// Sends one frame and waits up to timeOut ms for the reply. answer gets the bytes received, or
// nothing when n is zero or negative. The return is n, which can be an error code such as
// CONDUIX_ERR_FAILED.
int Ask(const char* pipe, const std::string& frame, std::string* answer, int timeOut = 5000) {
  CIConduix client(1);
  // 1 MiB, larger than the 570015-byte echo in the first test.
  std::vector<char> buf(1048576);
  int n = client.SendAndRecv(pipe, frame.data(), static_cast<int>(frame.size()), buf.data(),
                             static_cast<int>(buf.size()), timeOut);
  answer->assign(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
  return n;
}

std::string Ini() { return atm_test::RuntimeDir() + "/ControlApp.ini"; }
std::string Folder() { return atm_test::RuntimeDir() + "/ControlApp"; }

TEST(ControlAppTest, VarnelRequestsComeBackUnchanged) {
  Outside app("ControlApp", {});
  struct Case {
    const char* pipe;
    int code;
    size_t size;
  } cases[] = {
      {kVarnelPipe, 3169, 196},     // mode record: answer of 212 bytes
      {kVarnelPipe, 3149, 132},     // new buffer: 148
      {kLogEjPipe, 3181, 17458},    // journal round trip: 17474
      {kVarnelPipe, 3183, 4520},    // screen record: 4536
      {kVarnelPipe, 3159, 569999},  // reply review: 570015
      {kVarnelPipe, 3118, 3},       // screen number text
  };
  std::vector<std::string> frames;
  for (const auto& c : cases) {
    std::string frame = Frame(c.code, Record(c.size)), answer;
    // Each answer is the frame itself: the 16 header bytes plus the record.
    EXPECT_EQ(static_cast<int>(c.size + 16), Ask(c.pipe, frame, &answer)) << c.code;
    EXPECT_TRUE(answer == frame) << c.code;
    frames.push_back(frame);
  }
  // Notifications are one-way.
  CIConduix client(1);
  std::string note = Frame(3148, "");
  EXPECT_EQ(16, client.SendData(kVarnelPipe, note.data(), 16));

  // SendData does not wait for handling, so the test polls the log until the notification shows
  // up.
  ASSERT_TRUE(WaitFor([] { return ReadWhole(Folder() + "/requests.log").find("3148") != std::string::npos; }));
  // Each line holds a sequence number, the pipe, the code, the data size and the frame size.
  EXPECT_EQ(
      "1 IPC_PIPE_NAME_KIB_APP_FOR_VARNEL 3169 196 212\n"
      "2 IPC_PIPE_NAME_KIB_APP_FOR_VARNEL 3149 132 148\n"
      "3 IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ 3181 17458 17474\n"
      "4 IPC_PIPE_NAME_KIB_APP_FOR_VARNEL 3183 4520 4536\n"
      "5 IPC_PIPE_NAME_KIB_APP_FOR_VARNEL 3159 569999 570015\n"
      "6 IPC_PIPE_NAME_KIB_APP_FOR_VARNEL 3118 3 19\n"
      "7 IPC_PIPE_NAME_KIB_APP_FOR_VARNEL 3148 0 16\n",
      ReadWhole(Folder() + "/requests.log"));
  // The third request's whole frame is kept as 3.bin.
  EXPECT_TRUE(ReadWhole(Folder() + "/3.bin") == frames[2]);
}

TEST(ControlAppTest, HlxReviewsAreApprovedUnchanged) {
  Outside app("ControlApp", {});
  std::string answer;
  std::string host = "4\x1c" "000\x1c\x1c" "1";
  ASSERT_EQ(25, Ask(kHlxPipe, Frame(3301, host), &answer));
  // The answer header echoes 3301 with data length 8. The data is the result "00000000", then a
  // zero byte: 16 + 8 + 1 = 25 bytes.
  EXPECT_EQ(std::string("000033010000000800000000\0", 25), answer.substr(0, 25));
  ASSERT_EQ(25, Ask(kHlxPipe, Frame(3302, "11\x1c" "000"), &answer));
  EXPECT_EQ(0, atoi(answer.substr(16, 8).c_str()));
  CIConduix client(1);
  std::string connect = Frame(3307, "OnConnect");
  EXPECT_EQ(25, client.SendData(kHlxPipe, connect.data(), 25));
}

TEST(ControlAppTest, AnswersFollowTheIniReadAtEachRequest) {
  Outside app("ControlApp", {});
  std::string answer;
  std::string mode = Record(196);
  ASSERT_EQ(212, Ask(kVarnelPipe, Frame(3169, mode), &answer));

  std::ofstream(Ini()) << "[VARNEL_3169]\nPatch=0:02000000,195:ff\n"
                          "[VARNEL_3149]\nAnswer=fixed\nData=NEWNAME\n"
                          "[VARNEL_3183]\nAnswer=none\n"
                          "[VARNEL_3118]\nDelay=400\n"
                          "[HLX_3302]\nResult=2\nText=REPLACED\n"
                          "[HLX_3301]\nResult=1\n";
  // Change a record: the patched bytes only.
  ASSERT_EQ(212, Ask(kVarnelPipe, Frame(3169, mode), &answer));
  std::string changed = mode;
  memcpy(changed.data(), "\x02\x00\x00\x00", 4);
  changed[195] = '\xff';
  EXPECT_TRUE(answer.substr(16) == changed);
  // Patching changes the data only; the answer header stays the request's.
  EXPECT_EQ(Frame(3169, mode).substr(0, 16), answer.substr(0, 16));

  EXPECT_EQ(23, Ask(kVarnelPipe, Frame(3149, Record(132)), &answer));
  EXPECT_EQ("0000314900000007NEWNAME", answer);
  EXPECT_EQ(0, Ask(kVarnelPipe, Frame(3183, Record(4520)), &answer));  // no answer, at once
  // A 400 ms delay outlasts the 100 ms wait, so the ask fails.
  EXPECT_EQ(CONDUIX_ERR_FAILED, Ask(kVarnelPipe, Frame(3118, "001"), &answer, 100));  // held past the wait

  ASSERT_EQ(33, Ask(kHlxPipe, Frame(3302, "11\x1c" "000"), &answer));
  // The result field holds 2, then Text follows, then a zero byte: 16 + 8 + 8 + 1 = 33 bytes.
  EXPECT_EQ(std::string("000033020000001600000002REPLACED\0", 33), answer);
  ASSERT_EQ(25, Ask(kHlxPipe, Frame(3301, "4"), &answer));
  EXPECT_EQ("00000001", answer.substr(16, 8));
  // Other codes keep the defaults.
  ASSERT_EQ(25, Ask(kHlxPipe, Frame(3303, "x"), &answer));
  EXPECT_EQ("00000000", answer.substr(16, 8));
}

TEST(ControlAppTest, NoAnswerOptionAndRecordSwitch) {
  // Written before start. Payloads=0 stops the .bin copies, while requests.log is still kept.
  std::ofstream(Ini()) << "[Record]\nPayloads=0\n";
  Outside app("ControlApp", {"--noanswer"});
  std::string answer;
  // With --noanswer, requests are logged but answered with no bytes.
  EXPECT_EQ(0, Ask(kVarnelPipe, Frame(3169, Record(196)), &answer));
  EXPECT_EQ(0, Ask(kHlxPipe, Frame(3301, "4"), &answer));
  EXPECT_EQ(
      "1 IPC_PIPE_NAME_KIB_APP_FOR_VARNEL 3169 196 212\n"
      "2 IPC_PIPE_NAME_KIB_APP_FOR_HLX 3301 1 17\n",
      ReadWhole(Folder() + "/requests.log"));
  EXPECT_FALSE(fs::exists(Folder() + "/1.bin"));
}

TEST(ControlAppTest, DevicePeerPipesOnlyWhenAsked) {
  CIConduix client(1);
  std::string event = Frame(1002, "");
  {
    Outside app("ControlApp", {});
    EXPECT_EQ(CONDUIX_ERR_NO_PIPE, client.SendData("IPC_PIPE_NAME_KIB_CAMERA_FOR_VARNEL", event.data(), 16));
  }
  Outside app("ControlApp", {"--device-peers"});
  EXPECT_EQ(16, client.SendData("IPC_PIPE_NAME_KIB_CAMERA_FOR_VARNEL", event.data(), 16));
  std::string answer;
  EXPECT_EQ(0, Ask("IPC_PIPE_NAME_KIB_CARDDISPENSE_FOR_VARNEL", Frame(1402, ""), &answer));
  ASSERT_TRUE(WaitFor([] { return ReadWhole(Folder() + "/requests.log").find("1402") != std::string::npos; }));
}

// Keeps each frame it receives and answers with the request's 16-byte header plus TEXT. The length
// field therefore stays the request's: "0000330400000002TEXT".
class HlxServer : public CIConduix {
 public:
  std::vector<std::string> got;
  // Stops the server before got and the base are destroyed.
  ~HlxServer() override { StopServer(); }
  void OnReceive(const unsigned char* data, DWORD length, ULONG_PTR) override {
    got.emplace_back(reinterpret_cast<const char*>(data), length);
    std::string a = got.back().substr(0, 16) + "TEXT";
    SendDataByServer(a.data(), static_cast<int>(a.size()));
  }
};

// Runs ControlApp to the end and collects its standard output; standard error is discarded.
std::string RunControlApp(const std::string& args) {
  std::string cmd = atm_test::BinPath("outside/ControlApp") + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(ControlAppTest, SendModeAsksHlxsServer) {
  HlxServer hlx;
  ASSERT_EQ(0, hlx.StartServer("IPC_PIPE_NAME_HLX_FOR_KIB_APP", 1048576, 60000));
  EXPECT_EQ("0000330400000002TEXT", RunControlApp("send IPC_PIPE_NAME_HLX_FOR_KIB_APP 3304 9X"));
  std::string file = atm_test::RuntimeDir() + "/reply.bin";
  std::ofstream(file) << "ABC";
  // "@" and a path send the file's bytes as data. With --oneway the command prints nothing.
  EXPECT_EQ("", RunControlApp("send IPC_PIPE_NAME_HLX_FOR_KIB_APP 3306 @" + file + " --oneway"));
  ASSERT_EQ(2u, hlx.got.size());
  EXPECT_EQ("00003304000000029X", hlx.got[0]);
  EXPECT_EQ("0000330600000003ABC", hlx.got[1]);
}

TEST(VigilorTest, RecordsTheStopCodeAndMessages) {
  Outside monitor("Vigilor", {});
  HWND w = FindWindowA(nullptr, "KIB Vigilor");
  ASSERT_NE(nullptr, w);
  COPYDATASTRUCT cds{999, 0, nullptr};
  DWORD_PTR result = 0;
  // A WM_COPYDATA with dwData 999 and no data must return TRUE.
  EXPECT_NE(0, SendMessageTimeoutA(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result));
  EXPECT_EQ(TRUE, static_cast<BOOL>(result));
  EXPECT_TRUE(PostMessageA(w, 4223, 0, 0));
  std::string log = atm_test::RuntimeDir() + "/Vigilor/messages.log";
  // PostMessage returns before the message is handled, so the test polls the log.
  ASSERT_TRUE(WaitFor([&] { return ReadWhole(log).find("MESSAGE") != std::string::npos; }));
  EXPECT_EQ("COPYDATA 999 0\nMESSAGE 4223 0 0\n", ReadWhole(log));
}

}  // namespace
