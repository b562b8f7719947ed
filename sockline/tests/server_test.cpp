// The server side against loopback clients: peer check, framed messages,
// notifications and the WebSocket protocol.
#include <gtest/gtest.h>

#include <memory>

#include "Network.h"
#include "sockline_fixture.h"

using namespace sockline_test;

namespace {

// Server-mode fixture. port=0 lets the system choose a free port, which Start reads back with
// getsockname after the service is listening.
struct ServerCase : ::testing::Test {
  std::string dir = atm_test::MakeScratchDir("server");
  std::string ini = dir + "/NetWork.ini";
  std::string logs = dir + "/Log/";
  std::unique_ptr<ONetwork, void (*)(ONetwork*)> net{nullptr, [](ONetwork* n) { n->Release(); }};
  int port = 0;

  // keys are extra lines for the TcpServerSession-0 section, and maskLog sets MaskLog there.
  void Start(const std::string& keys, int maskLog = 0) {
    WriteFile(ini, "[network]\ntcpipmode=1\n[TcpServerSession-0]\nport=0\nMaskLog=" + std::to_string(maskLog) + "\n" +
                       keys + "\n");
    net.reset(new ONetwork(ini.c_str()));
    net->ExecuteCMD(nullptr, logs.c_str(), nullptr, 0);
    ASSERT_EQ(1, net->Mode());
    ASSERT_EQ(0, net->StartService(0, 0));
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(static_cast<int>(net->Server().GetSocketHandle()), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  std::string Next(int timeoutMs = 3000) { return NextMessage(*net, timeoutMs); }
};

// The lines of a read are written together, yet never after its messages can be taken.
TEST_F(ServerCase, EveryMessageIsLoggedInOrderBeforeItIsTaken) {
  Start("netheader=1");
  LoopbackClient client(port);
  ASSERT_TRUE(client.Ok());
  ASSERT_TRUE(WaitFor([&] { return net->GetNetworkStatus(0, 0) == 0; }));
  std::string stream;
  const int count = 300;
  // Each kind 1 frame is the two-byte length {4, 0} followed by four digits.
  for (int i = 0; i < count; ++i) stream += Bytes({4, 0}) + std::to_string(1000 + i);
  client.Send(stream);
  ExpectEachLoggedBeforeTaken(*net, logs, count);
}

TEST_F(ServerCase, AllowedPeerIsAcceptedAndRefusedAddressClosed) {
  StatusWindow window;
  Start("ip=127.0.0.2\nnetheader=1");
  net->ExecuteCMD(nullptr, nullptr, window.Command().c_str(), 0);
  {
    LoopbackClient stranger(port);  // from 127.0.0.1
    ASSERT_TRUE(stranger.Ok());
    EXPECT_TRUE(stranger.Closed());
  }
  EXPECT_EQ(1, net->GetNetworkStatus(0, 0));
  LoopbackClient allowed(port, "127.0.0.2");
  ASSERT_TRUE(allowed.Ok());
  ASSERT_TRUE(WaitFor([&] { return window.Seen().size() == 1; }));
  EXPECT_EQ((std::vector<LPARAM>{1}), window.Seen());
  EXPECT_EQ(0, net->GetNetworkStatus(0, 0));
  // Two messages in one read are both delivered.
  allowed.Send(Bytes({3, 0}) + "one" + Bytes({3, 0}) + "two");
  EXPECT_EQ("one", Next());
  EXPECT_EQ("two", Next());
  EXPECT_EQ(5, net->SendData(0, 0, 0, "xyz", 3, 0));
  EXPECT_EQ(Bytes({3, 0}) + "xyz", allowed.Receive(5));
  std::string log = ReadLogs(logs);
  EXPECT_NE(std::string::npos, log.find("Invalid IP connection 127.0.0.1:"));
  EXPECT_NE(std::string::npos, log.find("Valid IP(127.0.0.2)"));
  EXPECT_NE(std::string::npos, log.find("New connection 127.0.0.2:"));
}

TEST_F(ServerCase, NewPeerReplacesTheConnectionAndSendWithoutPeerFails) {
  Start("netheader=2");
  // With no peer connected, SendData fails with -1.
  EXPECT_EQ(-1, net->SendData(0, 0, 0, "x", 1, 0));
  EXPECT_EQ("<none>", Next(1000));  // no peer: no wait
  LoopbackClient first(port);
  ASSERT_TRUE(WaitFor([&] { return net->GetNetworkStatus(0, 0) == 0; }));
  first.Send("0002ab");
  EXPECT_EQ("ab", Next());
  LoopbackClient second(port);
  // A second connection replaces the first, whose socket the server closes.
  EXPECT_TRUE(first.Closed());
  second.Send("0002cd");
  EXPECT_EQ("cd", Next());
  EXPECT_NE(std::string::npos, ReadLogs(logs).find("client socket is close."));
}

TEST_F(ServerCase, TracesMaskSentAndReceivedMessages) {
  Start("netheader=2", 1);
  LoopbackClient peer(port);
  ASSERT_TRUE(WaitFor([&] { return net->GetNetworkStatus(0, 0) == 0; }));
  peer.Send("00205000123456789012=999");
  EXPECT_EQ("5000123456789012=999", Next());
  EXPECT_EQ(24, net->SendData(0, 0, 0, "4000123456789012=345", 20, 0));
  EXPECT_EQ("00204000123456789012=345", peer.Receive(24));
  ASSERT_TRUE(WaitFor([&] { return ReadLogs(logs).find("TRANSMIT:") != std::string::npos; }));
  std::string log = ReadLogs(logs);
  EXPECT_NE(std::string::npos, log.find("RECEIVE:50001************999\r\n"));
  // [3030] is the hex of the first two header bytes, the ASCII digits "00" of "0020".
  EXPECT_NE(std::string::npos, log.find("][3030]40001************345\r\n"));
  EXPECT_EQ(std::string::npos, log.find("123456789012"));
}

// Each peer leaves just as the next one comes, so the close of the old
// connection and the accept of the new one meet.
TEST_F(ServerCase, PeersThatComeAndGoQuicklyLeaveTheLastOneConnected) {
  Start("netheader=2");
  // Reads the client's own port and waits for the server's "New connection" line naming it, so
  // each peer is known to be accepted before it is dropped.
  auto accepted = [&](const LoopbackClient& c) {
    sockaddr_in local{};
    socklen_t len = sizeof(local);
    ::getsockname(c.Fd(), reinterpret_cast<sockaddr*>(&local), &len);
    std::string line = "New connection 127.0.0.1:" + std::to_string(ntohs(local.sin_port)) + "\r\n";
    return WaitFor([&] { return ReadLogs(logs).find(line) != std::string::npos; });
  };
  auto peer = std::make_unique<LoopbackClient>(port);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(accepted(*peer));
    peer.reset();
    peer = std::make_unique<LoopbackClient>(port);
  }
  ASSERT_TRUE(accepted(*peer));
  peer->Send("0004last");
  std::string got;
  // Until the server has set the peer up it reports no connection, and RecvData does not wait.
  EXPECT_TRUE(WaitFor([&] { return (got = Next(100)) != "<none>"; }));
  EXPECT_EQ("last", got);
  // The last peer stays connected for the 200 ms check.
  EXPECT_FALSE(peer->Closed(200));
  EXPECT_EQ(0, net->GetNetworkStatus(0, 0));
  EXPECT_EQ(6, net->SendData(0, 0, 0, "ok", 2, 0));
  EXPECT_EQ("0002ok", peer->Receive(6));
}

// A server with IsWebsocket=1 and one connected browser-like client. The handshake is left to each
// test.
struct WebSocketCase : ServerCase {
  std::unique_ptr<LoopbackClient> browser;
  void Open(const std::string& keys = "", int maskLog = 0) {
    Start("IsWebsocket=1\n" + keys, maskLog);
    browser = std::make_unique<LoopbackClient>(port);
    ASSERT_TRUE(WaitFor([&] { return net->GetNetworkStatus(0, 0) == 0; }));
  }
  // Each piece is read by the server before the next goes.
  void SendPiece(const std::string& bytes) {
    browser->Send(bytes);
    Drained(net->Server().Connection().GetSocketHandle());
  }
};

const char kSampleRequest[] =
    "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://example.com\r\nSec-WebSocket-Version: 13\r\n\r\n";

const std::string kSampleReply =
    "HTTP/1.1 101 Web Socket Protocol Handshake\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

TEST_F(WebSocketCase, HandshakeAnswersTheSampleKeyThenFramesFlow) {
  Open();
  SendPiece(kSampleRequest);
  EXPECT_EQ(kSampleReply, browser->Receive(kSampleReply.size()));
  // A masked text frame (the sample of RFC 6455, 5.7), then the same unmasked.
  SendPiece(Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
  EXPECT_EQ("Hello", Next());
  SendPiece(Bytes({0x81, 0x05}) + "Hello");
  EXPECT_EQ("Hello", Next());
  // Two fragments make one message.
  SendPiece(Bytes({0x01, 0x03}) + "Hel");
  EXPECT_EQ("<none>", Next(50));
  SendPiece(Bytes({0x80, 0x02}) + "lo");
  EXPECT_EQ("Hello", Next());
  // Ping is answered by pong with its payload; nothing is delivered.
  SendPiece(Bytes({0x89, 0x03}) + "abc");
  EXPECT_EQ(Bytes({0x8A, 0x03}) + "abc", browser->Receive(5));
  // Binary and close frames are answered by a close frame.
  SendPiece(Bytes({0x82, 0x01}) + "z");
  EXPECT_EQ(Bytes({0x88, 0x00}), browser->Receive(2));
  SendPiece(Bytes({0x88, 0x80, 1, 2, 3, 4}));
  EXPECT_EQ(Bytes({0x88, 0x00}), browser->Receive(2));
  EXPECT_EQ("<none>", Next(50));
  // Sending: one unmasked text frame; 125 bytes take a two-byte header, 126 a four-byte one.
  EXPECT_EQ(4, net->SendData(0, 0, 0, "Hi", 2, 0));
  EXPECT_EQ(Bytes({0x81, 0x02}) + "Hi", browser->Receive(4));
  std::string m125(125, 'a'), m126(126, 'b');
  net->SendData(0, 0, 0, m125.data(), 125, 0);
  EXPECT_EQ(Bytes({0x81, 125}) + m125, browser->Receive(127));
  net->SendData(0, 0, 0, m126.data(), 126, 0);
  // Length 126 in the second byte means the real length follows as two big-endian bytes, here 0,
  // 126.
  EXPECT_EQ(Bytes({0x81, 126, 0, 126}) + m126, browser->Receive(130));
  std::string big(32768, 'c');
  net->SendData(0, 0, 0, big.data(), 32768, 0);
  // 32768 bytes is refused with this log line instead of being sent.
  EXPECT_NE(std::string::npos, ReadLogs(logs).find("PackWSFrameInfo Error. ulMsgLen=32768. Exceed Max"));
}

TEST_F(WebSocketCase, ReceivedTextIsMaskedInTheTrace) {
  Open("", 1);
  SendPiece(kSampleRequest);
  EXPECT_EQ(kSampleReply, browser->Receive(kSampleReply.size()));
  SendPiece(Bytes({0x81, 20}) + "5000123456789012=999");
  EXPECT_EQ("5000123456789012=999", Next());
  ASSERT_TRUE(WaitFor([&] { return ReadLogs(logs).find("RECEIVE:") != std::string::npos; }));
  std::string log = ReadLogs(logs);
  EXPECT_NE(std::string::npos, log.find("RECEIVE:50001************999\r\n"));
  EXPECT_EQ(std::string::npos, log.find("123456789012"));
}

TEST_F(WebSocketCase, RequestWithoutTheKeyIsRefused) {
  Open();
  // The key header is given in lower case, and the handshake still reports it missing.
  SendPiece("GET / HTTP/1.1\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  // No reply byte arrives within 200 ms.
  EXPECT_EQ("", browser->Receive(1, 200));
  EXPECT_NE(std::string::npos, ReadLogs(logs).find("Parse Websocket Handshake Eroor Miss Sec-WebSocket-Key."));
}

TEST_F(WebSocketCase, TextIsConvertedBetweenUtf8AndTheCodePage) {
  // Code page 936 is used for the conversion in both directions.
  Open("IsUTF8TextData=1\nUTF8TextCodePage=936");
  SendPiece(kSampleRequest);
  EXPECT_EQ(kSampleReply, browser->Receive(kSampleReply.size()));
  const std::string gbk = "\xC4\xE3\xBA\xC3";     // the two characters "ni hao" in GBK
  const std::string utf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";  // the same in UTF-8
  SendPiece(Bytes({0x81, 6}) + utf8);
  // Six UTF-8 bytes arrive, and the message is delivered as four bytes in the code page.
  EXPECT_EQ(gbk, Next());
  net->SendData(0, 0, 0, gbk.data(), 4, 0);
  // The four code-page bytes are sent as six UTF-8 bytes, and the frame length is 6.
  EXPECT_EQ(Bytes({0x81, 6}) + utf8, browser->Receive(8));
}

}  // namespace
