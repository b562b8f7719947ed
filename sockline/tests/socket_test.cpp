// The socket layer: create, bind, connect, blocking modes, the dispatch of
// notifications, and the options of a session socket.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "AsyncSocketEx.h"
#include "sockline_fixture.h"

using namespace sockline_test;

namespace {

// Records each receive and close notification as text with its error code, so a test can compare
// the calls and their order against one expected list.
class Recorder : public CAsyncSocketEx {
 public:
  // Closing here, in the derived destructor, means any virtual call made during the close still
  // reaches the Recorder overrides; by the time the base destructor runs it would not.
  ~Recorder() override {
    DestroyHelper();
    Close();
  }
  void OnReceive(int error) override { seen.push_back("read " + std::to_string(error)); }
  void OnClose(int error) override { seen.push_back("close " + std::to_string(error)); }
  std::vector<std::string> seen;
};

// True when the descriptor's status flags include O_NONBLOCK; the cast works because a SOCKET here
// is a POSIX descriptor that fcntl accepts.
bool NonBlocking(SOCKET s) { return (fcntl(static_cast<int>(s), F_GETFL) & O_NONBLOCK) != 0; }

TEST(AsyncSocketEx, CreateBindConnectAndModes) {
  Recorder sock;
  ASSERT_TRUE(sock.Create(0, nullptr, SOCK_STREAM, FD_ALL_EVENTS, TRUE));
  SOCKET first = sock.GetSocketHandle();
  // A second Create on an object that already holds a socket fails with WSAEALREADY and leaves the
  // first handle in place.
  EXPECT_FALSE(sock.Create(0, nullptr, SOCK_STREAM, FD_ALL_EVENTS, TRUE));
  EXPECT_EQ(WSAEALREADY, WSAGetLastError());
  EXPECT_EQ(first, sock.GetSocketHandle());  // the old socket is kept

  Recorder named;
  EXPECT_FALSE(named.Create(0, "localhost", SOCK_STREAM, FD_ALL_EVENTS, TRUE));  // binding takes dotted addresses only
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  // The failed bind leaves no socket behind.
  EXPECT_EQ(INVALID_SOCKET, named.GetSocketHandle());

  // Connecting blocks with notifications off; afterwards all six are selected again, non-blocking.
  LoopbackPeer peer;
  // SetBlocking clears every selected event and removes O_NONBLOCK, so the Connect below waits
  // until the connection completes.
  ASSERT_TRUE(sock.SetBlocking());
  EXPECT_EQ(0, sock.GetSelectedEvents());
  EXPECT_FALSE(NonBlocking(sock.GetSocketHandle()));
  EXPECT_TRUE(sock.Connect("localhost", static_cast<UINT>(peer.Port())));  // a name is resolved
  ASSERT_TRUE(peer.Accept());
  // CancelBlock brings back all FD_ALL_EVENTS and non-blocking mode.
  ASSERT_TRUE(sock.CancelBlock());
  EXPECT_EQ(FD_ALL_EVENTS, sock.GetSelectedEvents());
  EXPECT_TRUE(NonBlocking(sock.GetSocketHandle()));
  EXPECT_FALSE(sock.Connect(static_cast<const char*>(nullptr), 1));
}

TEST(AsyncSocketEx, ReadNotificationOnlyWithBytesOrAnError) {
  LoopbackPeer peer;
  Recorder sock;
  // With no events selected, only the hand-made notifications below reach the handlers.
  ASSERT_TRUE(sock.Create(0, nullptr, SOCK_STREAM, 0, FALSE));  // no notifications of its own
  ASSERT_TRUE(sock.Connect("127.0.0.1", static_cast<UINT>(peer.Port())));
  ASSERT_TRUE(peer.Accept());
  SOCKET s = sock.GetSocketHandle();
  // Builds a notification as one would arrive: the socket handle in wParam, and the event and
  // error packed together into lParam by WSAMAKESELECTREPLY.
  auto notify = [&](SOCKET which, int event, int error) {
    sock.OnSocketEvent(nullptr, WM_SOCKETEX_NOTIFY, static_cast<WPARAM>(which), WSAMAKESELECTREPLY(event, error));
  };
  // Of these three, only the reset on the socket's own handle is recorded, as "read" followed by
  // the value of WSAECONNRESET.
  notify(s, FD_READ, 0);  // nothing readable, no error
  notify(s, FD_READ, WSAECONNRESET);
  notify(s + 1, FD_READ, WSAECONNRESET);  // another socket
  peer.Send("x");
  // Waits until the byte is readable, so the next FD_READ finds data pending and is passed on with
  // error 0.
  ASSERT_TRUE(WaitFor([&] {
    u_long n = 0;
    return ioctlsocket(s, FIONREAD, &n) == 0 && n == 1;
  }));
  notify(s, FD_READ, 0);
  notify(s, FD_CLOSE, WSAECONNABORTED);
  // FD_OOB reaches neither overridden handler, so it adds nothing to the list.
  notify(s, FD_OOB, 0);
  EXPECT_EQ((std::vector<std::string>{"read 10054", "read 0", "close 10053"}), sock.seen);
}

int IntOption(SOCKET s, int level, int name) {
  // -1 stays in place when getsockopt fails.
  int value = -1;
  socklen_t len = sizeof(value);
  ::getsockopt(static_cast<int>(s), level, name, &value, &len);
  return value;
}

long ReceiveTimeoutMs(SOCKET s) {
  timeval tv{};
  socklen_t len = sizeof(tv);
  ::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
  // Converts the timeval to milliseconds, e.g. 1 s and 500000 us give 1500.
  return tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

TEST(AsyncSocketEx, SessionOptionsFollowTheSettings) {
  struct Case {
    // The first four fields are passed to SetSessionOptions; in the first case times 20000 ends up
    // as a keep-alive idle time of 20 seconds.
    int sndRcv, keepAlive, times, interval;
    long timeoutMs;
    int keepAliveOn, idleSeconds;  // idle -1: not looked at
  };
  const Case cases[] = {
      {1500, 1, 20000, 2000, 1500, 1, 20},
      {0, 1, 20000, 0, 0, 1, -1},   // no time-out; keep-alive without its values
      {50000, 2, 20000, 2000, 50000, 0, -1},  // only exactly 1 switches keep-alive on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sndRcv) + "/" + std::to_string(c.keepAlive));
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    SetSessionOptions(s, c.sndRcv, c.keepAlive, c.times, c.interval);
    EXPECT_EQ(c.timeoutMs, ReceiveTimeoutMs(s));
    EXPECT_EQ(c.keepAliveOn, IntOption(s, SOL_SOCKET, SO_KEEPALIVE) != 0 ? 1 : 0);
    // TCP_NODELAY is expected to be on in every case.
    EXPECT_NE(0, IntOption(s, IPPROTO_TCP, TCP_NODELAY));
    if (c.idleSeconds >= 0) {
      EXPECT_EQ(c.idleSeconds, IntOption(s, IPPROTO_TCP, TCP_KEEPIDLE));
    }
    // Starts as {1,1}, so reading back l_onoff 0 shows that getsockopt overwrote it and lingering
    // is off.
    linger l{1, 1};
    socklen_t len = sizeof(l);
    ::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &l, &len);
    EXPECT_EQ(0, l.l_onoff);
    closesocket(s);
  }
}

}  // namespace
