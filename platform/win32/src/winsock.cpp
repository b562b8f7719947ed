// Windows Sockets 2 over POSIX sockets. WSAAsyncSelect is served by one
// watcher thread that polls the selected sockets and posts their
// notifications to the windows, re-enabled as on Windows: FD_READ by recv,
// FD_ACCEPT by accept, FD_WRITE by a send that would block.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mstcpip.h"
#include "winsock2.h"

namespace {

// Values at or above WSABASEERR pass through unchanged, because WSASetLastError stores Winsock
// codes straight into errno. Several POSIX codes share one Winsock code: EAGAIN and EINPROGRESS
// both give WSAEWOULDBLOCK, EPIPE gives WSAECONNRESET and ENOMEM gives WSAENOBUFS. Any other errno
// is offset, so errno 5 becomes WSABASEERR + 5.
int ErrnoToWsa(int e) {
  if (e >= WSABASEERR) return e;  // set by WSASetLastError
  switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS: return WSAENOBUFS;
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSABASEERR + e;
  }
}

// One entry per selected socket. The three Armed flags are cleared when their notification is
// posted and set again only by recv, send or accept, so each notification is posted once until the
// program reacts.
struct Selection {
  HWND hwnd = nullptr;
  UINT msg = 0;
  long mask = 0;
  // A fresh number from each WSAAsyncSelect call; Run drops poll results whose generation no
  // longer matches, so results gathered for an earlier selection of the same fd are never posted.
  uint64_t generation = 0;
  bool connected = false;
  bool listening = false;
  // Set by connect on EINPROGRESS; while set, POLLOUT is awaited only to learn the outcome of the
  // connection.
  bool connectPending = false;
  bool readArmed = true;
  bool writeArmed = true;
  bool acceptArmed = true;
  // Keeps FD_CLOSE to a single post per selection.
  bool closeSent = false;
  bool eof = false;  // the peer has closed or reset the connection
};

// The watcher: its table and thread live for the whole process.
struct Watcher {
  // Guards table and nextGeneration; both Run and every API wrapper take it before touching a
  // Selection.
  std::mutex mu;
  std::unordered_map<int, Selection> table;
  uint64_t nextGeneration = 1;
  // An eventfd kept in slot 0 of every poll; writing to it ends the current poll so Run rebuilds
  // its set after a table change. It stays -1 until StartLocked, and Wake does nothing before
  // then.
  int wakeFd = -1;
  bool started = false;

  void Wake() {
    uint64_t one = 1;
    if (wakeFd >= 0) (void)!write(wakeFd, &one, sizeof(one));
  }
  // Caller holds mu. wakeFd is created before the thread starts, so Run always finds it set; the
  // thread is started at most once.
  void StartLocked() {
    if (started) return;
    started = true;
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([this] { Run(); }).detach();
  }
  void Run();
};

Watcher& TheWatcher() {
  // Heap-allocated so that static destruction never destroys it while the thread is still running.
  static Watcher* w = new Watcher();  // never destroyed: the thread outlives static destruction
  return *w;
}

int PendingBytes(int fd) {
  int n = 0;
  // A failed ioctl counts as no pending data.
  if (ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n;
}

// True at the end of the stream or on a failed connection; data that another
// thread read meanwhile is not mistaken for the end.
bool AtEnd(int fd) {
  char c;
  // MSG_PEEK leaves the byte for the reader, and MSG_DONTWAIT keeps the watcher from blocking on
  // an empty socket.
  ssize_t n = ::recv(fd, static_cast<void*>(&c), 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

int SocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof(err);
  // Reading SO_ERROR also clears it. A failed getsockopt reads as no error.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
  return err;
}

void Post(int fd, const Selection& sel, int event, int error) {
  // The socket goes in WPARAM; the event and its error are packed into LPARAM.
  PostMessageA(sel.hwnd, sel.msg, static_cast<WPARAM>(fd), WSAMAKESELECTREPLY(event, error));
}

// Builds the poll mask from the selection. For example, a connected socket selected for FD_READ
// and FD_CLOSE whose FD_READ is still unanswered returns 0 at the FD_WRITE check, so unread data
// cannot wake the level-triggered poll again and again until recv re-arms it.
short WantedEvents(int fd, const Selection& s) {
  short ev = 0;
  if (s.listening) {
    if ((s.mask & FD_ACCEPT) && s.acceptArmed) ev |= POLLIN;
    return ev;
  }
  if (s.connectPending) return (s.mask & (FD_CONNECT | FD_WRITE | FD_CLOSE)) ? POLLOUT : 0;
  if (!s.connected) return 0;  // an unconnected socket reports hang-up on Linux
  bool readSelected = (s.mask & FD_READ) != 0;
  if (s.eof) {
    // Nothing more arrives: wake only to hand out what is left, then the close.
    if (readSelected && !s.readArmed) return 0;
    // Unread data after the end makes POLLIN fire at once, so the remaining FD_READ is delivered.
    if (readSelected && PendingBytes(fd) > 0) return POLLIN;
    // With nothing left, POLLIN at end of stream fires once more to deliver FD_CLOSE.
    return (s.mask & FD_CLOSE) && !s.closeSent ? POLLIN : 0;
  }
  // While FD_READ waits for recv, neither POLLIN nor POLLRDHUP is watched, so a hang-up is noticed
  // only after recv re-arms reading.
  if (readSelected && !s.readArmed) return (s.mask & FD_WRITE) && s.writeArmed ? POLLOUT : 0;
  if (readSelected) ev |= POLLIN;
  // POLLRDHUP reports the peer's shutdown even when FD_READ is not selected.
  if ((s.mask & FD_CLOSE) && !s.closeSent) ev |= POLLRDHUP;
  if ((s.mask & FD_WRITE) && s.writeArmed) ev |= POLLOUT;
  return ev;
}

void Watcher::Run() {
  std::vector<pollfd> fds;
  std::vector<uint64_t> generations;
  for (;;) {
    fds.clear();
    generations.clear();
    // Slot 0 is the wake eventfd; generations runs parallel to fds, with 0 standing for it.
    fds.push_back({wakeFd, POLLIN, 0});
    generations.push_back(0);
    {
      // The poll set is only a snapshot; the lock is released before poll so that API calls are
      // not blocked while the watcher waits.
      std::lock_guard<std::mutex> lock(mu);
      for (auto& [fd, sel] : table) {
        short ev = WantedEvents(fd, sel);
        if (ev == 0) continue;
        fds.push_back({fd, ev, 0});
        generations.push_back(sel.generation);
      }
    }
    // No timeout: only socket events or Wake end the wait. A failed poll, such as one ended by
    // EINTR, just rebuilds the set.
    int r = poll(fds.data(), fds.size(), -1);
    if (r < 0) continue;
    if (fds[0].revents & POLLIN) {
      // Draining the counter keeps the next poll from returning at once.
      uint64_t count;
      (void)!read(wakeFd, &count, sizeof(count));
    }
    // The table may have changed during the poll, so every result is checked against the current
    // entry.
    std::lock_guard<std::mutex> lock(mu);
    for (size_t i = 1; i < fds.size(); ++i) {
      short rev = fds[i].revents;
      if (rev == 0) continue;
      auto it = table.find(fds[i].fd);
      // Skips sockets that were closed, deselected or selected again while poll ran.
      if (it == table.end() || it->second.generation != generations[i]) continue;
      Selection& s = it->second;
      int fd = fds[i].fd;
      if (s.listening) {
        if (rev & POLLIN) {
          s.acceptArmed = false;
          Post(fd, s, FD_ACCEPT, 0);
        }
        continue;
      }
      if (s.connectPending) {
        // POLLOUT or an error marks the end of the connect; SO_ERROR gives its outcome. On success
        // FD_WRITE follows at once, since the new connection can be written to.
        int err = ErrnoToWsa(SocketError(fd));
        s.connectPending = false;
        s.connected = err == 0;
        if (s.mask & FD_CONNECT) Post(fd, s, FD_CONNECT, err);
        if (err == 0 && (s.mask & FD_WRITE)) {
          s.writeArmed = false;
          Post(fd, s, FD_WRITE, 0);
        }
        continue;
      }
      // Read once and shared by the FD_READ and FD_CLOSE decisions below.
      int pending = PendingBytes(fd);
      // FD_READ needs bytes actually waiting, so POLLIN caused only by end of stream posts no
      // FD_READ.
      if ((rev & POLLIN) && (s.mask & FD_READ) && s.readArmed && pending > 0) {
        s.readArmed = false;
        Post(fd, s, FD_READ, 0);
      }
      // For example, a peer that closes with nothing unread gives POLLIN, pending 0 and AtEnd
      // true, which sets eof.
      bool hangup = (rev & (POLLRDHUP | POLLHUP | POLLERR)) != 0 || ((rev & POLLIN) && pending == 0 && AtEnd(fd));
      if (hangup) s.eof = true;
      // FD_CLOSE is held back while FD_READ is selected and bytes remain, so the reader gets the
      // data before the close. Its error comes from SO_ERROR: 0 after an orderly close,
      // WSAECONNRESET after a reset.
      if (s.eof && (s.mask & FD_CLOSE) && !s.closeSent && !((s.mask & FD_READ) && pending > 0)) {
        s.closeSent = true;
        Post(fd, s, FD_CLOSE, ErrnoToWsa(SocketError(fd)));
      }
      if ((rev & POLLOUT) && (s.mask & FD_WRITE) && s.writeArmed) {
        s.writeArmed = false;
        Post(fd, s, FD_WRITE, 0);
      }
    }
  }
}

// Runs f on the selection of s, if any, and wakes the watcher.
template <class F>
void Rearm(SOCKET s, F f) {
  // Sockets without a selection are left alone. The Wake makes Run rebuild its poll set with the
  // changed flags.
  Watcher& w = TheWatcher();
  std::lock_guard<std::mutex> lock(w.mu);
  auto it = w.table.find(static_cast<int>(s));
  if (it == w.table.end()) return;
  f(it->second);
  w.Wake();
}

// errno keeps the failing call's value, and WSAGetLastError translates it later.
int Fail() { return SOCKET_ERROR; }

std::mutex g_startMu;
// Counts WSAStartup calls not yet matched by WSACleanup; nothing is torn down at zero.
int g_startCount = 0;

}  // namespace

// Always succeeds and reports back whichever version was asked for.
int WSAStartup(WORD version, LPWSADATA data) {
  std::lock_guard<std::mutex> lock(g_startMu);
  signal(SIGPIPE, SIG_IGN);  // a closed peer is an error code, as on Windows
  ++g_startCount;
  if (data) {
    memset(data, 0, sizeof(*data));
    data->wVersion = version;
    data->wHighVersion = MAKEWORD(2, 2);
    strcpy(data->szDescription, "WinSock 2.0");
    strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 32767;
  }
  return 0;
}

int WSACleanup() {
  std::lock_guard<std::mutex> lock(g_startMu);
  if (g_startCount == 0) {
    WSASetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  --g_startCount;
  return 0;
}

// The last error lives in errno, so the wrappers save and restore errno around Rearm to keep the
// error of the socket call itself.
int WSAGetLastError() { return ErrnoToWsa(errno); }
void WSASetLastError(int error) { errno = error; }

int closesocket(SOCKET s) {
  {
    Watcher& w = TheWatcher();
    std::lock_guard<std::mutex> lock(w.mu);
    // The selection is removed before close so the watcher never polls an fd number that may be
    // reused.
    if (w.table.erase(static_cast<int>(s)) > 0) w.Wake();
  }
  if (close(static_cast<int>(s)) != 0) return Fail();
  return 0;
}

// Only FIONBIO and FIONREAD are handled; any other command fails with WSAEINVAL.
int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  int fd = static_cast<int>(s);
  if (argp == nullptr) {
    errno = EFAULT;
    return Fail();
  }
  if (cmd == static_cast<long>(FIONBIO)) {
    if (*argp == 0) {
      Watcher& w = TheWatcher();
      std::lock_guard<std::mutex> lock(w.mu);
      auto it = w.table.find(fd);
      if (it != w.table.end() && it->second.mask != 0) {
        errno = EINVAL;  // blocking mode is refused while notifications are selected
        return Fail();
      }
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return Fail();
    flags = *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(fd, F_SETFL, flags) != 0) return Fail();
    return 0;
  }
  if (cmd == static_cast<long>(FIONREAD)) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return Fail();
    *argp = static_cast<u_long>(n);
    return 0;
  }
  errno = EINVAL;
  return Fail();
}

// Only SIO_KEEPALIVE_VALS is handled, and the output buffer is never written. Milliseconds are
// rounded up to whole seconds with a minimum of 1: a keepalivetime of 1500 gives 2 s and 0 gives 1
// s.
int WSAIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inLen, LPVOID, DWORD, LPDWORD returned, LPWSAOVERLAPPED,
             LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  if (returned) *returned = 0;
  if (code != SIO_KEEPALIVE_VALS || in == nullptr || inLen < sizeof(tcp_keepalive)) {
    errno = EINVAL;
    return Fail();
  }
  const tcp_keepalive* ka = static_cast<const tcp_keepalive*>(in);
  int fd = static_cast<int>(s);
  int on = ka->onoff ? 1 : 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) return Fail();
  // Turning keepalive off leaves the timing options as they were.
  if (!on) return 0;
  int idle = static_cast<int>((ka->keepalivetime + 999) / 1000);
  int interval = static_cast<int>((ka->keepaliveinterval + 999) / 1000);
  if (idle < 1) idle = 1;
  if (interval < 1) interval = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0) return Fail();
  if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0) return Fail();
  return 0;
}

// Mask 0 removes the selection. Otherwise the socket is made non-blocking and its state is read
// back: listening from SO_ACCEPTCONN, connected from getpeername.
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long mask) {
  int fd = static_cast<int>(s);
  Watcher& w = TheWatcher();
  std::lock_guard<std::mutex> lock(w.mu);
  if (mask == 0) {
    w.table.erase(fd);
    w.Wake();
    return 0;
  }
  if (hwnd == nullptr || !IsWindow(hwnd)) {
    errno = EINVAL;
    return Fail();
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Fail();
  Selection sel;
  sel.hwnd = hwnd;
  sel.msg = msg;
  sel.mask = mask;
  sel.generation = w.nextGeneration++;
  int accepting = 0;
  socklen_t len = sizeof(accepting);
  sel.listening = getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 && accepting != 0;
  sockaddr_storage peer;
  socklen_t peerLen = sizeof(peer);
  sel.connected = !sel.listening && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0;
  auto old = w.table.find(fd);
  // Keeps a connect still in progress from an earlier selection, since getpeername fails until it
  // completes.
  if (old != w.table.end() && old->second.connectPending && !sel.connected) sel.connectPending = true;
  // The new entry replaces the old one whole, so all Armed flags start true and eof and closeSent
  // start false.
  w.table[fd] = sel;
  w.StartLocked();
  w.Wake();
  return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) {
  // A negative len is read as 0.
  ssize_t n = ::recv(static_cast<int>(s), static_cast<void*>(buf), len < 0 ? 0 : static_cast<size_t>(len), flags);
  int saved = errno;
  // FD_READ is re-armed after any recv, successful or not.
  Rearm(s, [](Selection& sel) { sel.readArmed = true; });
  errno = saved;
  return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

int send(SOCKET s, const char* buf, int len, int flags) {
  // MSG_NOSIGNAL, together with the ignored SIGPIPE, turns writing to a closed peer into EPIPE,
  // which reports as WSAECONNRESET.
  ssize_t n = ::send(static_cast<int>(s), static_cast<const void*>(buf), len < 0 ? 0 : static_cast<size_t>(len), flags | MSG_NOSIGNAL);
  if (n < 0) {
    int saved = errno;
    // FD_WRITE is re-armed only by a send that would block.
    if (saved == EAGAIN || saved == EWOULDBLOCK) Rearm(s, [](Selection& sel) { sel.writeArmed = true; });
    errno = saved;
    return SOCKET_ERROR;
  }
  return static_cast<int>(n);
}

SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen) {
  socklen_t len = addrlen ? static_cast<socklen_t>(*addrlen) : 0;
  // Read before accept4 so that the accepted socket gets the listener's non-blocking mode, which
  // accept4 does not pass on.
  int listenFlags = fcntl(static_cast<int>(s), F_GETFL);
  int fd = ::accept4(static_cast<int>(s), addr, addrlen ? &len : nullptr, SOCK_CLOEXEC);
  int saved = errno;
  // FD_ACCEPT is re-armed even when accept fails.
  Rearm(s, [](Selection& sel) { sel.acceptArmed = true; });
  errno = saved;
  if (fd < 0) return INVALID_SOCKET;
  if (listenFlags >= 0 && (listenFlags & O_NONBLOCK)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (addrlen) *addrlen = static_cast<int>(len);
  return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const struct sockaddr* addr, int addrlen) {
  int r = ::connect(static_cast<int>(s), addr, static_cast<socklen_t>(addrlen));
  int saved = errno;
  if (r == 0) {
    // Only sockets that are already selected are updated; on EINPROGRESS the watcher later posts
    // FD_CONNECT.
    Rearm(s, [](Selection& sel) { sel.connected = true; });
  } else if (saved == EINPROGRESS) {
    Rearm(s, [](Selection& sel) { sel.connectPending = true; });
  }
  errno = saved;
  return r == 0 ? 0 : SOCKET_ERROR;
}

int bind(SOCKET s, const struct sockaddr* addr, int addrlen) {
  int fd = static_cast<int>(s);
  int type = 0;
  socklen_t typeLen = sizeof type;
  // Stream sockets get SO_REUSEADDR so a port can be bound again while old connections on it
  // linger; the result of that setsockopt is ignored.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) == 0 && type == SOCK_STREAM) {
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  return ::bind(fd, addr, static_cast<socklen_t>(addrlen)) == 0 ? 0 : SOCKET_ERROR;
}

int setsockopt(SOCKET s, int level, int name, const char* value, int len) {
  int fd = static_cast<int>(s);
  // A Windows timeout is a DWORD of milliseconds, which is converted to a timeval: 2500 becomes 2
  // s and 500000 µs. Other sizes and options pass through unchanged.
  if (level == SOL_SOCKET && (name == SO_SNDTIMEO || name == SO_RCVTIMEO) && value != nullptr &&
      len == static_cast<int>(sizeof(DWORD))) {
    DWORD ms;
    memcpy(&ms, value, sizeof(ms));
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return ::setsockopt(fd, level, name, &tv, sizeof(tv)) == 0 ? 0 : SOCKET_ERROR;
  }
  return ::setsockopt(fd, level, name, static_cast<const void*>(value), static_cast<socklen_t>(len)) == 0 ? 0 : SOCKET_ERROR;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* len) {
  socklen_t l = len ? static_cast<socklen_t>(*len) : 0;
  int r = ::getsockopt(static_cast<int>(s), level, name, static_cast<void*>(value), len ? &l : nullptr);
  // SO_ERROR is rewritten in place to its Winsock code, so ECONNREFUSED reads as WSAECONNREFUSED.
  if (r == 0 && level == SOL_SOCKET && name == SO_ERROR && value && l >= sizeof(int)) {
    int e;
    memcpy(&e, value, sizeof(e));
    e = ErrnoToWsa(e);
    memcpy(value, &e, sizeof(e));
  }
  if (len) *len = static_cast<int>(l);
  return r == 0 ? 0 : SOCKET_ERROR;
}
