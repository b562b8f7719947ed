// Windows Sockets subset: error codes, ioctlsocket, and WSAAsyncSelect
// notifications through a window's message loop, over loopback.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <winsock2.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Message number passed to WSAAsyncSelect; SocketProc records only this message and hands every
// other message to DefWindowProc.
constexpr UINT kSocketMsg = WM_USER + 7;

// One WSAAsyncSelect notification as SocketProc unpacks it: the socket from wParam, and the event
// and error halves of lParam.
struct Note {
  SOCKET s;
  int event;
  int error;
};
// Notifications in arrival order, shared by SocketProc, PumpUntil and the tests; SetUp clears it,
// so each test indexes its notes from 0.
std::vector<Note> g_notes;

// Window procedure of the test class; it runs only inside DispatchMessage, so g_notes grows only
// while a test pumps messages.
LRESULT CALLBACK SocketProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kSocketMsg) {
    g_notes.push_back({static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)});
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Creates a hidden window of a class registered once per process; a failed registration leaves the
// flag false, so the next call tries again.
HWND MakeSocketWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASS wc{};
    wc.lpfnWndProc = SocketProc;
    wc.lpszClassName = "WinsockTestClass";
    registered = RegisterClass(&wc) != 0;
  }
  return CreateWindowEx(0, "WinsockTestClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Runs the message loop until `count` notifications came (or 5 s passed).
bool PumpUntil(size_t count) {
  // Up to 5000 rounds with a 1 ms sleep give the 5 s bound; each round first drains every queued
  // message, then sleeps only while the count is still short.
  for (int i = 0; i < 5000 && g_notes.size() < count; ++i) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    if (g_notes.size() < count) Sleep(1);
  }
  // Extra notes still count as success, so tests check the exact size separately where it matters.
  return g_notes.size() >= count;
}

// socket() here is the POSIX-style call, with SOCK_CLOEXEC ORed into the type; the int descriptor
// is cast to SOCKET.
SOCKET TcpSocket() { return static_cast<SOCKET>(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// A listening loopback socket and its address.
SOCKET Listen(sockaddr_in* at) {
  // a{} leaves sin_port at 0, so bind picks a free loopback port; getsockname then writes that
  // port back into a before it is copied to *at.
  SOCKET s = TcpSocket();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Any failure of bind, listen or getsockname is only a nonfatal test failure with errno's text;
  // the socket is returned either way.
  if (bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(static_cast<int>(s), 4) != 0 || getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    ADD_FAILURE() << "no loopback listener: " << strerror(errno);
  *at = a;
  return s;
}

// A connected loopback pair: client and the server's accepted end.
void Pair(SOCKET* client, SOCKET* server) {
  sockaddr_in at;
  // The listener serves only this one accept, so it is closed once the server end exists; connect
  // succeeds before accept because the backlog holds the pending connection.
  SOCKET l = Listen(&at);
  *client = TcpSocket();
  // ASSERT_* returns from Pair alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
  // test as well.
  ASSERT_EQ(connect(*client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  *server = accept(l, nullptr, nullptr);
  ASSERT_NE(*server, INVALID_SOCKET);
  closesocket(l);
}

// Waits up to 5 s for data or end-of-stream on s; true only when poll reports the one descriptor
// ready.
bool Readable(SOCKET s) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  return poll(&p, 1, 5000) == 1;
}

// Each test runs between WSAStartup for version 2.2 and WSACleanup and starts with an empty
// g_notes.
class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    g_notes.clear();
  }
  void TearDown() override { WSACleanup(); }
};

TEST_F(Winsock, LastErrorMapsTheSystemErrors) {
  struct Case {
    int errnoValue;
    int wsa;
  } cases[] = {
      {0, 0},
      {EAGAIN, WSAEWOULDBLOCK},
      {EINPROGRESS, WSAEWOULDBLOCK},
      {ECONNREFUSED, WSAECONNREFUSED},
      {ECONNRESET, WSAECONNRESET},
      {EPIPE, WSAECONNRESET},  // a write to a closed peer
      {ENOMEM, WSAENOBUFS},
      {EBADF, WSAENOTSOCK},
      {ETIMEDOUT, WSAETIMEDOUT},
      {ENOSPC, WSABASEERR + ENOSPC},  // no Windows code: kept distinct
  };
  // WSAGetLastError is expected to derive its code from errno: EAGAIN and EINPROGRESS both give
  // WSAEWOULDBLOCK, and ENOSPC, which has no mapping, gives WSABASEERR plus the errno value.
  for (auto& c : cases) {
    errno = c.errnoValue;
    EXPECT_EQ(WSAGetLastError(), c.wsa) << c.errnoValue;
  }
  // A code set with WSASetLastError must read back unchanged rather than pass through the errno
  // mapping.
  WSASetLastError(WSAENOTCONN);
  EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);

  // A real refusal: nobody listens on the port any more.
  sockaddr_in at;
  // Closing the listener right after it was bound frees its port, so a connect to that address is
  // refused.
  SOCKET l = Listen(&at);
  closesocket(l);
  SOCKET s = TcpSocket();
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  closesocket(s);
}

TEST_F(Winsock, IoctlSocketSwitchesBlockingAndCountsPendingBytes) {
  SOCKET client, server;
  ASSERT_NO_FATAL_FAILURE(Pair(&client, &server));
  u_long on = 1;
  // FIONBIO with a nonzero value must set O_NONBLOCK on the descriptor itself, which fcntl reads
  // directly.
  ASSERT_EQ(ioctlsocket(server, FIONBIO, &on), 0);
  EXPECT_NE(fcntl(static_cast<int>(server), F_GETFL) & O_NONBLOCK, 0);
  char buf[16];
  // Nothing has been sent yet, so a nonblocking recv fails with WSAEWOULDBLOCK instead of waiting.
  EXPECT_EQ(recv(server, buf, static_cast<int>(sizeof buf), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  // The preset 99 shows that FIONREAD really wrote 0 rather than leaving the value alone.
  u_long pending = 99;
  EXPECT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 0u);
  ASSERT_EQ(send(client, "hello", 5, 0), 5);
  // Waits for the 5 bytes to arrive over loopback before counting them; the recv of 2 below then
  // leaves 5 - 2 = 3 pending.
  ASSERT_TRUE(Readable(server));
  EXPECT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 5u);
  EXPECT_EQ(recv(server, buf, 2, 0), 2);
  EXPECT_EQ(ioctlsocket(server, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 3u);

  u_long off = 0;
  EXPECT_EQ(ioctlsocket(server, FIONBIO, &off), 0);
  EXPECT_EQ(fcntl(static_cast<int>(server), F_GETFL) & O_NONBLOCK, 0);

  // Blocking mode is refused while notifications are selected.
  HWND w = MakeSocketWindow();
  ASSERT_NE(w, nullptr);
  // While an FD_READ selection is active, switching back to blocking must fail with WSAEINVAL;
  // WSAAsyncSelect with message 0 and no events cancels the selection, after which the switch
  // succeeds.
  ASSERT_EQ(WSAAsyncSelect(server, w, kSocketMsg, FD_READ), 0);
  EXPECT_EQ(ioctlsocket(server, FIONBIO, &off), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  ASSERT_EQ(WSAAsyncSelect(server, w, 0, 0), 0);
  EXPECT_EQ(ioctlsocket(server, FIONBIO, &off), 0);

  // A null argument pointer gives WSAEFAULT, and a request code that is neither FIONBIO nor
  // FIONREAD gives WSAEINVAL.
  EXPECT_EQ(ioctlsocket(server, FIONREAD, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(ioctlsocket(server, 0x12345, &on), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  closesocket(client);
  closesocket(server);
  DestroyWindow(w);
}

TEST_F(Winsock, AsyncSelectPostsAcceptReadAndCloseInOrder) {
  HWND w = MakeSocketWindow();
  ASSERT_NE(w, nullptr);
  sockaddr_in at;
  SOCKET l = Listen(&at);
  // The listener is selected for FD_ACCEPT before the connect, so the incoming connection produces
  // the first note, addressed to l.
  ASSERT_EQ(WSAAsyncSelect(l, w, kSocketMsg, FD_ACCEPT), 0);
  SOCKET client = TcpSocket();
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_TRUE(PumpUntil(1));
  EXPECT_EQ(g_notes[0].s, l);
  EXPECT_EQ(g_notes[0].event, FD_ACCEPT);
  EXPECT_EQ(g_notes[0].error, 0);
  SOCKET server = accept(l, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  // The accepted socket gets its own selection on the same window and message, so notes are told
  // apart only by their socket field.
  ASSERT_EQ(WSAAsyncSelect(server, w, kSocketMsg, FD_READ | FD_CLOSE), 0);

  // Data and the close arrive together: the close waits until the data is read.
  ASSERT_EQ(send(client, "abc", 3, 0), 3);
  closesocket(client);
  // Sending 3 bytes and then closing the client leaves both data and end-of-stream pending, and
  // the second note must be FD_READ.
  ASSERT_TRUE(PumpUntil(2));
  EXPECT_EQ(g_notes[1].s, server);
  EXPECT_EQ(g_notes[1].event, FD_READ);
  Sleep(50);  // no close while data waits
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  ASSERT_EQ(g_notes.size(), 2u);
  char buf[8];
  // Reading all 3 bytes into the 8-byte buffer empties the socket, which is what lets the
  // held-back FD_CLOSE arrive.
  EXPECT_EQ(recv(server, buf, static_cast<int>(sizeof buf), 0), 3);
  ASSERT_TRUE(PumpUntil(3));
  EXPECT_EQ(g_notes[2].s, server);
  EXPECT_EQ(g_notes[2].event, FD_CLOSE);
  EXPECT_EQ(g_notes[2].error, 0);
  // One close only.
  Sleep(20);
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(g_notes.size(), 3u);
  closesocket(server);
  closesocket(l);
  DestroyWindow(w);
}

}  // namespace

namespace {

TEST_F(Winsock, AServerPortInTimeWaitBindsAgainButTwoListenersDoNot) {
  // Port 0 lets bind choose; getsockname below writes the chosen port into at, and the later binds
  // reuse that address.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SOCKET l = TcpSocket();
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);  // the layer's bind
  ASSERT_EQ(listen(static_cast<int>(l), 4), 0);
  socklen_t len = sizeof at;
  ASSERT_EQ(getsockname(static_cast<int>(l), reinterpret_cast<sockaddr*>(&at), &len), 0);
  SOCKET client = TcpSocket();
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  SOCKET server = accept(l, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  closesocket(server);  // the server closes first: its port keeps a TIME_WAIT entry
  char byte;
  // The client reads end-of-stream (recv returns 0) before closing, so the server end is surely
  // the one that closed first.
  ASSERT_TRUE(Readable(client));
  EXPECT_EQ(recv(client, &byte, 1, 0), 0);
  closesocket(client);
  closesocket(l);

  // A new socket must bind the same address right after the old listener closed despite the
  // TIME_WAIT entry, while a second socket must fail with WSAEADDRINUSE as long as again listens
  // there.
  SOCKET again = TcpSocket();
  ASSERT_EQ(bind(again, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(static_cast<int>(again), 4), 0);
  SOCKET second = TcpSocket();
  EXPECT_EQ(bind(second, reinterpret_cast<sockaddr*>(&at), sizeof at), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
  closesocket(second);
  closesocket(again);
}

}  // namespace
