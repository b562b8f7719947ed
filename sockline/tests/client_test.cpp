// The client session against a loopback peer: framing of every header kind,
// receive assembly, reconnection, host list, notifications, queue and logs.
#include <gtest/gtest.h>

#include <memory>

#include "Network.h"
#include "sockline_fixture.h"

using namespace sockline_test;

namespace {

// Fixture for one client session per test: a fresh scratch folder holding NetWork.ini and the Log
// folder, and a loopback peer for the session to connect to. The service is held in a unique_ptr
// whose deleter calls Release, so reset() and the end of the test both end the service through
// Release rather than delete.
struct ClientCase : ::testing::Test {
  std::string dir = atm_test::MakeScratchDir("client");
  std::string ini = dir + "/NetWork.ini";
  std::string logs = dir + "/Log/";
  LoopbackPeer peer;
  std::unique_ptr<ONetwork, void (*)(ONetwork*)> net{nullptr, [](ONetwork* n) { n->Release(); }};

  // Writes a client-mode ini (tcpipmode=0) for session 0 aimed at the peer's port with the given
  // header kind. extraClient lines go into the session section and extra into its NetworkPara
  // section. ReconnInterval=50 keeps the reconnect waits short.
  void Configure(int kind, const std::string& extraClient = "", const std::string& extra = "") {
    WriteFile(ini, "[network]\ntcpipmode=0\n[TcpClientSession-0]\nip=127.0.0.1\nport=" + std::to_string(peer.Port()) +
                       "\nnetheader=" + std::to_string(kind) + "\n" + extraClient + "\nMaskLog=0\n" +
                       "\n[NetworkPara_client_0]\nConnectContinues=1\nReconnInterval=50\nSndRcvTimeout=2000\n" + extra);
  }
  // Logs are pointed at the scratch folder before StartService, so the connect lines are written
  // too. The helper then waits for the peer to accept and for status 0, which these tests treat as
  // connected.
  void Start() {
    net.reset(new ONetwork(ini.c_str()));
    net->ExecuteCMD(nullptr, logs.c_str(), nullptr, 0);
    ASSERT_EQ(0, net->StartService(0, 0));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitFor([&] { return net->GetNetworkStatus(0, 0) == 0; }));
  }
  std::string Next(int timeoutMs = 3000) { return NextMessage(*net, timeoutMs); }
};

// One row of the parameter table: the header kind, the HeaderIncluded value and the exact wire
// bytes expected for "ABC".
struct KindCase {
  int kind;
  int included;
  std::string framedABC;  // what "ABC" becomes on the wire
};

// Lets gtest name a failing row by kind and flag instead of dumping the raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << "netheader " << c.kind << " included " << c.included; }

class FramedKinds : public ClientCase, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FramedKinds, SendsFramedAndAssemblesSplitAndJoinedMessages) {
  const KindCase& c = GetParam();
  Configure(c.kind, "HeaderIncluded=" + std::to_string(c.included));
  Start();
  // SendData returns the bytes written with the header, so for kind 1 it is 2 + 3 = 5.
  ASSERT_EQ(static_cast<int>(c.framedABC.size()), net->SendData(0, 0, 0, "ABC", 3, 0));
  EXPECT_EQ(c.framedABC, peer.Receive(c.framedABC.size()));

  // Build frames of the kind from the sender's own framing.
  auto frame = [&](const std::string& m) {
    // Incoming frames are built with the library's own AddNetHeader, so assembly is checked
    // against the sender's framing and not against a second encoder written by hand.
    _DATA_BLOCK b;
    SetBlock(&b, m.data(), static_cast<uint32_t>(m.size()));
    AddNetHeader(c.kind, c.included, &b);
    return std::string(b.data, b.length);
  };
  std::string first = frame("first message"), second = frame("second"), third = frame("the third one, split");
  // Two whole messages and the start of a third in one write, the rest in two more reads.
  std::string stream = first + second + third;
  // For kind 1, first is 2 + 13 = 15 bytes and second 2 + 6 = 8, so cut1 = 24 leaves one byte of
  // the third's two-byte header in the first write. The four-byte headers of kinds 2 and 5 are
  // also cut inside.
  size_t cut1 = first.size() + second.size() + 1;  // inside the third's header or body
  // Three writes split at cut1 and cut1 + 6, so the middle read is exactly 6 bytes, which the
  // "OnReceive(Len=6)." check below looks for.
  peer.SendInPieces(stream, {cut1, cut1 + 6}, net->Client().GetSocketHandle());
  EXPECT_EQ("first message", Next());
  EXPECT_EQ("second", Next());
  EXPECT_EQ("the third one, split", Next());
  // Nothing is left over from the split frame once all three messages are out.
  EXPECT_EQ("<none>", Next(0));
  std::string log = ReadLogs(logs);
  // Holding an incomplete message between reads is expected to leave this status line in the log.
  EXPECT_NE(std::string::npos, log.find("Network Status Is Not Good. StartTick("));
  EXPECT_NE(std::string::npos, log.find("OnReceive(Len=6)."));
}

// Kind 1 is a two-byte little-endian length, and with included=1 it counts its own two bytes (3 +
// 2 = 5). Kind 2 is four ASCII digits (7 = 3 + 4). Kind 4 is two bytes big-endian and kind 5 four
// bytes big-endian.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FramedKinds,
    ::testing::Values(KindCase{1, 0, Bytes({3, 0, 'A', 'B', 'C'})}, KindCase{1, 1, Bytes({5, 0, 'A', 'B', 'C'})},
                      KindCase{2, 0, "0003ABC"}, KindCase{2, 1, "0007ABC"}, KindCase{4, 0, Bytes({0, 3, 'A', 'B', 'C'})},
                      KindCase{5, 0, Bytes({0, 0, 0, 3, 'A', 'B', 'C'})}, KindCase{5, 1, Bytes({0, 0, 0, 7, 'A', 'B', 'C'})}));

// Kinds 0, 3 and 6 send "xyz" with no header, so SendData returns 3, and they cut incoming bytes
// by their own rule.
TEST_F(ClientCase, KindsWithoutHeaderSendBytesUnchangedAndCutByTheirRule) {
  struct Case {
    int kind;
    std::string extra;
    std::vector<std::string> pieces;
    std::vector<std::string> messages;
  };
  // In the marker and ETX rows the first read "AB" is not delivered alone. It comes out joined
  // with the second read, and the marker or ETX byte stays in the message.
  const Case cases[] = {
      {0, "", {"one", "two"}, {"one", "two"}},                     // each read is a message
      {3, "", {"one", "two"}, {"one", "two"}},
      {0, "MsgEndData=##", {"AB", "##X"}, {"AB##X"}},              // marker one byte before the end
      {6, "", {"AB", std::string("C\x03", 2)}, {std::string("ABC\x03", 4)}},  // up to an ETX
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " " + c.extra);
    Configure(c.kind, c.extra);
    Start();
    EXPECT_EQ(3, net->SendData(0, 0, 0, "xyz", 3, 0));
    EXPECT_EQ("xyz", peer.Receive(3));
    for (const std::string& p : c.pieces) {
      peer.Send(p);
      // Waits until the client has read the piece, so each piece arrives as its own read, which is
      // what kinds 0 and 3 cut on.
      Drained(net->Client().GetSocketHandle());
    }
    for (const std::string& m : c.messages) EXPECT_EQ(m, Next());
    EXPECT_EQ("<none>", Next(0));
    // Ends the service and the peer's connection so that the next case configures and starts a
    // fresh session with its own kind.
    net.reset();
    peer.Drop();
  }
}

TEST_F(ClientCase, DroppedConnectionIsReconnectedAndTheWindowToldOfEach) {
  StatusWindow window;
  Configure(1);
  net.reset(new ONetwork(ini.c_str()));
  net->ExecuteCMD(nullptr, logs.c_str(), nullptr, 0);
  net->ExecuteCMD(nullptr, nullptr, ("A=1;" + window.Command()).c_str(), 0);
  // 1 means not connected; 0 is reported once connected.
  EXPECT_EQ(1, net->GetNetworkStatus(0, 0));  // not connected before the first connection
  ASSERT_EQ(0, net->StartService(0, 0));
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(WaitFor([&] { return window.Seen().size() == 1; }));
  peer.Send(Bytes({2, 0, 'h', 'i'}));
  EXPECT_EQ("hi", Next());
  peer.Drop();
  // At least 2, because the reconnect notice can already have followed the drop notice.
  ASSERT_TRUE(WaitFor([&] { return window.Seen().size() >= 2; }));
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(WaitFor([&] { return window.Seen().size() == 3; }));
  // The window gets 1 on connect, 2 on the drop and 1 again on the reconnect.
  EXPECT_EQ((std::vector<LPARAM>{1, 2, 1}), window.Seen());
  ASSERT_TRUE(WaitFor([&] { return net->GetNetworkStatus(0, 0) == 0; }));
  peer.Send(Bytes({3, 0, 'a', 'g', 'n'}));
  EXPECT_EQ("agn", Next());
  net->StopService(0, 0);
  // After StopService the status returns to 1.
  EXPECT_EQ(1, net->GetNetworkStatus(0, 0));
  std::string log = ReadLogs(logs);
  EXPECT_NE(std::string::npos, log.find("OnClose("));
  EXPECT_NE(std::string::npos, log.find("Close connection.127.0.0.1:"));
  EXPECT_NE(std::string::npos, log.find("SetExitFlag TRUE EXIT"));
}

// Session 0 points at a port where nothing listens, so its connect is refused.
// AutoConnectOtherServer=1 with clientnum=2 moves the client on to session 1, the peer.
TEST_F(ClientCase, NextHostOfTheListIsTriedWhenOneRefuses) {
  LoopbackPeer refusing;
  // The port is taken from a listener that is then stopped, so connecting to it is refused.
  int deadPort = refusing.Port();
  refusing.StopListening();
  WriteFile(ini, "[TcpClientSession-0]\nip=127.0.0.1\nport=" + std::to_string(deadPort) +
                     "\nnetheader=1\n[NetworkPara_client_0]\nConnectContinues=1\nReconnInterval=20\n"
                     "[TcpClientSession-1]\nip=127.0.0.1\nport=" + std::to_string(peer.Port()) +
                     "\n[Client]\nAutoConnectOtherServer=1\n[SESSIONNUM]\nclientnum=2\n");
  net.reset(new ONetwork(ini.c_str()));
  net->ExecuteCMD(nullptr, logs.c_str(), nullptr, 0);
  ASSERT_EQ(0, net->StartService(0, 0));
  ASSERT_EQ(2u, net->Client().HostList().size());
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(WaitFor([&] { return net->GetNetworkStatus(0, 0) == 0; }));
  // GetPort reports the host actually connected, not the first one in the list.
  EXPECT_EQ(peer.Port(), net->Client().GetPort());
  ASSERT_TRUE(WaitFor([&] { return ReadLogs(logs).find("Connect OK.") != std::string::npos; }));
  std::string log = ReadLogs(logs);
  EXPECT_NE(std::string::npos, log.find("Connect Fail.127.0.0.1:" + std::to_string(deadPort)));
  EXPECT_NE(std::string::npos, log.find("Connect OK.127.0.0.1:" + std::to_string(peer.Port())));
}

TEST_F(ClientCase, QueueHandsOutInOrderAndNeverWaitsWhenClosed) {
  Configure(2);
  net.reset(new ONetwork(ini.c_str()));
  std::vector<char> buf(MAX_DATA_LEN);
  int32_t len = -7;
  auto start = std::chrono::steady_clock::now();
  // Before StartService the session is closed, so RecvData returns 1 at once despite the 2000 ms
  // timeout and leaves the -7 in len untouched.
  EXPECT_EQ(1, net->RecvData(0, 0, 0, buf.data(), &len, 2000));  // closed: no wait
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(-7, len);
  net.reset();
  Start();
  std::string stream;
  // Kind 2 framing "0002" with payloads 10 to 29, so every message is exactly two characters and
  // their order is easy to check.
  for (int i = 0; i < 20; ++i) stream += "0002" + std::to_string(10 + i);
  stream += "0000";  // an empty message is not queued
  peer.Send(stream);
  // The log line of the last payload, 29, shows that every message has been read and queued before
  // RecvData is tried.
  ASSERT_TRUE(WaitFor([&] { return ReadLogs(logs).find("RECEIVE:29\r\n") != std::string::npos; }));
  // The loop below still gets 10 first, which shows that the call without a buffer removed nothing
  // from the queue.
  EXPECT_EQ(1, net->RecvData(0, 0, 0, nullptr, &len, 100));  // no buffer: nothing is taken
  for (int i = 0; i < 20; ++i) EXPECT_EQ(std::to_string(10 + i), Next());
  EXPECT_EQ("<none>", Next(50));
}

// The lines of a read are written together, yet a message is never taken
// before its own line is in the file, and the lines keep their order.
TEST_F(ClientCase, EveryMessageIsLoggedInOrderBeforeItIsTaken) {
  Configure(2);
  Start();
  std::string stream;
  const int count = 300;
  // 300 four-digit messages, 1000 to 1299, in one send, so many of them land in a single read.
  for (int i = 0; i < count; ++i) stream += "0004" + std::to_string(1000 + i);
  peer.Send(stream);
  ExpectEachLoggedBeforeTaken(*net, logs, count);
}

// The header announces 5 bytes but only 2 arrive. After 250 ms, more than the 100 ms timeout, the
// partial message is dropped. If it were kept, {3, 0, 'n'} would complete it, and "new" would
// never come out.
TEST_F(ClientCase, StaleIncompleteMessageIsDiscardedWhenNewDataComesLate) {
  Configure(1, "", "RecvDataDelayTimeOut=100\n");
  Start();
  peer.Send(Bytes({5, 0, 'o', 'l'}));  // 2 of 5 bytes
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  peer.Send(Bytes({3, 0, 'n', 'e', 'w'}));
  EXPECT_EQ("new", Next());
  EXPECT_NE(std::string::npos, ReadLogs(logs).find("Network Status Bad. Discard Previous Message! "
                                                   "OnReceiveDataTimeOut(100)"));
}

TEST_F(ClientCase, MessageLongerThanTheBlockIsDroppedNotOverrun) {
  Configure(5);
  Start();
  std::string big(70000, 'x');
  SOCKET reader = net->Client().GetSocketHandle();
  // Big-endian 0,3,0,0 is 3 × 65536 = 196,608, more than the 102400 bytes named in the log line
  // below.
  peer.Send(Bytes({0, 3, 0, 0}) + big);  // announces 196,608 bytes
  Drained(reader);
  peer.Send(big);
  Drained(reader);
  peer.Send(Bytes({0, 0, 0, 2}) + "ok");
  EXPECT_EQ("<none>", Next(300));  // the 70,000 x that started anew are pending
  EXPECT_NE(std::string::npos, ReadLogs(logs).find("Message exceeds 102400 bytes"));
  // A message too long for its header kind is refused, not sent cut.
  EXPECT_EQ(-1, net->SendData(0, 0, 0, big.data(), MAX_DATA_LEN, 0));
}

TEST_F(ClientCase, TracesMaskSentAndReceivedMessages) {
  Configure(1, "MaskLog=1\n");
  Start();
  // The log keeps the first 5 and the last 3 characters and puts 12 stars between them (5 + 12 + 3
  // = 20).
  const char msg[] = "4000123456789012=345";  // 20 bytes
  // 22 = 20 payload bytes plus the two-byte kind 1 header.
  ASSERT_EQ(22, net->SendData(0, 0, 0, msg, 20, 0));
  peer.Receive(22);
  peer.Send(Bytes({20, 0}) + "5000123456789012=999");
  EXPECT_EQ("5000123456789012=999", Next());
  ASSERT_TRUE(WaitFor([&] { return ReadLogs(logs).find("RECEIVE:") != std::string::npos; }));
  std::string log = ReadLogs(logs);
  EXPECT_NE(std::string::npos, log.find("TRANSMIT:[SLen:20|RLen:22,"));
  // [1400] is the hex of the two header bytes, 0x14 (20) and 0x00.
  EXPECT_NE(std::string::npos, log.find("][1400]40001************345\r\n"));
  EXPECT_NE(std::string::npos, log.find("RECEIVE:50001************999\r\n"));
  // Neither log line contains the masked middle digits.
  EXPECT_EQ(std::string::npos, log.find("123456789012"));
  EXPECT_EQ(std::string::npos, log.find("0123456789"));
}

TEST_F(ClientCase, CommandListAndLogTextCases) {
  Configure(1);
  net.reset(new ONetwork(ini.c_str()));
  net->ExecuteCMD(nullptr, logs.substr(0, logs.size() - 1).c_str(), nullptr, 0);  // separator appended
  // The unknown key X is skipped, spaces around the key and the '=' are allowed, and the first
  // HLXWND wins (1234, not 5). The window is set on both the client and the server.
  net->ExecuteCMD(nullptr, nullptr, "X=1;HLXWND  =  1234;HLXWND=5", 0);
  EXPECT_EQ(reinterpret_cast<HWND>(1234), net->Client().GetNotifyWindow());
  EXPECT_EQ(reinterpret_cast<HWND>(1234), net->Server().GetNotifyWindow());
  // When a log text is given, the command string is not applied: the window stays 1234 and only
  // the text is logged.
  net->ExecuteCMD("only this is logged", nullptr, "HLXWND=", 0);
  EXPECT_EQ(reinterpret_cast<HWND>(1234), net->Client().GetNotifyWindow());
  // Without a text, an empty HLXWND clears the window to null.
  net->ExecuteCMD(nullptr, nullptr, "HLXWND=", 0);
  EXPECT_EQ(nullptr, net->Client().GetNotifyWindow());
  EXPECT_NE(std::string::npos, ReadLogs(logs).find(":only this is logged\r\n"));
  // Mode 0 is the client mode configured by tcpipmode=0.
  EXPECT_EQ(0, net->Mode());
}

TEST_F(ClientCase, StopEndsAConnectThatGetsNoAnswer) {
  // A listener whose accept queue is full drops further connection requests unanswered.
  LoopbackPeer deaf(0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(deaf.Port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> fillers;
  // Three nonblocking connects fill the deaf listener's queue, so the client's own connect gets no
  // answer and hangs.
  for (int i = 0; i < 3; ++i) {
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    fillers.push_back(f);
  }
  WriteFile(ini, "[TcpClientSession-0]\nip=127.0.0.1\nport=" + std::to_string(deaf.Port()) +
                     "\nnetheader=1\n[NetworkPara_client_0]\nConnectContinues=1\nReconnInterval=50\n");
  net.reset(new ONetwork(ini.c_str()));
  net->ExecuteCMD(nullptr, logs.c_str(), nullptr, 0);
  ASSERT_EQ(0, net->StartService(0, 0));
  ASSERT_TRUE(WaitFor([&] { return ReadLogs(logs).find("Create Socket Success.") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the connect
  auto start = std::chrono::steady_clock::now();
  net->StopService(0, 0);
  // StopService must end the hanging connect rather than wait for it to time out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(1, net->GetNetworkStatus(0, 0));
  net.reset();
  // The filler sockets are closed only after the service is gone.
  for (int f : fillers) ::close(f);
}

TEST_F(ClientCase, EmptyHostRefusesToStart) {
  // A session with a port but no ip cannot be started.
  WriteFile(ini, "[TcpClientSession-0]\nport=7\n");
  net.reset(new ONetwork(ini.c_str()));
  EXPECT_EQ(-1, net->StartService(0, 0));
}

}  // namespace
