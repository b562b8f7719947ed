// The exported service class: configuration paths, session numbers and
// messages handed only to a derived class.
#include <gtest/gtest.h>
#include <afxwin.h>

#include "ConnectClient.h"
#include "ISockline.h"
#include "NetHeader.h"
#include "Server.h"
#include "SessionLog.h"
#include "sockline_fixture.h"

using namespace sockline_test;

namespace {

// A derived class that counts connects and closes and keeps each received message. The list is
// guarded by mu because Got is read from the test thread while messages arrive. The counters are
// atomic for the WaitFor checks.
class Recording : public CISockline {
 public:
  void OnConnect(int32_t) override { ++connects; }
  void OnClose(int32_t) override { ++closes; }
  void OnReceive(const char* data, int32_t length, int32_t) override {
    std::lock_guard<std::mutex> g(mu);
    got.emplace_back(data, static_cast<size_t>(length));
  }
  std::vector<std::string> Got() {
    std::lock_guard<std::mutex> g(mu);
    return got;
  }
  std::atomic<int> connects{0}, closes{0};

 private:
  std::mutex mu;
  std::vector<std::string> got;
};

// SetConfigDir adds NetWork.ini with exactly one backslash, whether or not the folder already ends
// in one. SetConfigPathName replaces the whole path.
TEST(CISockline, ConfigFolderGetsOneSeparator) {
  CISockline s;
  s.SetConfigDir("C:\\cfg\\");
  EXPECT_STREQ("C:\\cfg\\NetWork.ini", s.ConfigPath());
  s.SetConfigDir("C:\\cfg");
  EXPECT_STREQ("C:\\cfg\\NetWork.ini", s.ConfigPath());
  s.SetConfigPathName("C:\\other.ini");
  EXPECT_STREQ("C:\\other.ini", s.ConfigPath());
  char buf[8];
  // Before the service starts, RecvData returns -1 with or without a buffer.
  EXPECT_EQ(-1, s.RecvData(nullptr, nullptr, 0));
  int32_t len = 0;
  EXPECT_EQ(-1, s.RecvData(buf, &len, 0));
}

TEST(CISockline, CommandsSwitchTheModeAndTheLogScramble) {
  std::string dir = atm_test::MakeScratchDir("isockline-cmd");
  CISockline s;
  s.Client()->SetLogPath((dir + "/client/").c_str());
  s.Server()->SetLogPath((dir + "/server/").c_str());
  auto scrambled = [](std::string text) {
    ScrambleLogText(text);
    return text;
  };
  // Log writes to the side of the current mode. "first" goes to the client log. Command 2 with 1
  // switches to the server for "second", and command 2 with 0 switches back to the client for
  // "fourth". Command 1 turns scrambling on for both sides, and the unknown command 99 still
  // returns 0.
  s.Log("first");
  EXPECT_EQ(0, s.ExecuteCMD(2, nullptr, 1, nullptr, nullptr, 0));  // server mode
  s.Log("second");
  EXPECT_EQ(0, s.ExecuteCMD(1, nullptr, 1, nullptr, nullptr, 0));  // scramble on both sides
  s.Log("third");
  EXPECT_EQ(0, s.ExecuteCMD(2, nullptr, 0, nullptr, nullptr, 0));
  s.Log("fourth");
  EXPECT_EQ(0, s.ExecuteCMD(99, nullptr, 1, nullptr, nullptr, 0));
  std::string client = ReadLogs(dir + "/client"), server = ReadLogs(dir + "/server");
  EXPECT_NE(std::string::npos, client.find(":first\r\n"));
  EXPECT_NE(std::string::npos, server.find(":second\r\n"));
  EXPECT_EQ(std::string::npos, server.find("third"));
  // The expected text is scrambled the same way, so the search matches the scrambled line rather
  // than the plain word.
  EXPECT_NE(std::string::npos, server.find(scrambled(":third\r\n")));
  EXPECT_EQ(std::string::npos, client.find("fourth"));
  EXPECT_NE(std::string::npos, client.find(scrambled(":fourth\r\n")));
}

TEST(CISockline, MessagesGoOnlyToTheDerivedClassWhenNotQueued) {
  LoopbackPeer peer;
  std::string dir = atm_test::MakeScratchDir("isockline");
  WriteFile(dir + "/NetWork.ini", "[TcpClientSession-2]\nip=127.0.0.1\nport=" + std::to_string(peer.Port()) +
                                      "\nnetheader=1\n[NetworkPara_client_2]\nConnectContinues=1\nReconnInterval=50\n");
  Recording s;
  s.SetConfigDir(dir.c_str());
  s.SetLogPath((dir + "/Log").c_str());
  // Type 1 hands every message to OnReceive instead of the queue, so RecvData below finds nothing
  // and returns -1.
  EXPECT_EQ(0, s.SetRecvDataType(1));
  // The ini defines only session 2, and that is the session started here.
  ASSERT_EQ(0, s.StartSockline(0, 2));
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(WaitFor([&] { return s.connects == 1 && s.GetNetworkStatus() == 0; }));
  // Two kind-1 frames in one write, both of which must reach OnReceive in order.
  peer.Send(std::string("\x03\x00one\x03\x00two", 10));
  ASSERT_TRUE(WaitFor([&] { return s.Got().size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), s.Got());
  std::vector<char> buf(MAX_DATA_LEN);
  int32_t len = 0;
  EXPECT_EQ(-1, s.RecvData(buf.data(), &len, 50));
  // 5 = 3 payload bytes plus the two-byte header.
  EXPECT_EQ(5, s.SendData("abc", 3, 0, nullptr, 0));
  EXPECT_EQ(std::string("\x03\x00" "abc", 5), peer.Receive(5));
  peer.Drop();
  ASSERT_TRUE(WaitFor([&] { return s.closes == 1; }));
  EXPECT_EQ(0, s.StopSockline());
  EXPECT_NE(std::string::npos, ReadLogs(dir + "/Log").find("Connect OK.127.0.0.1:"));
}

}  // namespace

CWinApp* SocklineAppObject();

namespace {

TEST(SocklineApp, IsTheApplicationObjectAndInitialises) {
  CWinApp* app = SocklineAppObject();
  ASSERT_NE(app, nullptr);
  // With no program object of their own, the tests see the library's object as the application.
  EXPECT_EQ(AfxGetApp(), app);  // the tests have no program object of their own
  EXPECT_TRUE(app->InitInstance());
}

}  // namespace
