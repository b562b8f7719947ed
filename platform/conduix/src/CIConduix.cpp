// Named pipes on Unix-domain sockets of the runtime folder.
//
// On the socket every frame is a 16-byte header (magic, kind or status,
// length, 0) and the caller's bytes. A client sends one request at a time
// on a connection: kind 1 (one-way) is acknowledged once the server holds
// the whole frame; kind 2 gets the answer, or "no answer" when the handler
// returned without one. A connection whose exchange ended in step is kept
// for the program's next request to the same pipe.
#include "CIConduix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConduixTest.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/unix_socket.h"

namespace {

// Written into every header and checked on each one read. A server drops a connection whose header
// lacks it, and a client reports the exchange as failed.
constexpr uint32_t kMagic = 0x31584443;  // "CDX1"
// kSend waits only for kAccepted; kSendRecv waits for kAnswer or kNoAnswer.
enum : uint32_t { kSend = 1, kSendRecv = 2 };
// kTooLarge and kDisabled are written just before the server closes the connection, so the client
// can report why.
enum : uint32_t { kAccepted = 0, kAnswer = 1, kNoAnswer = 2, kTooLarge = 3, kDisabled = 4 };
// Further clients are closed at once by AcceptLoop. The count falls only when Reap has joined
// finished connections.
constexpr size_t kMaxConnections = 64;

// Sent in native byte order with no conversion, both ends sharing one machine's Unix socket.
// length counts only the data after the 16 bytes.
struct WireHeader {
  uint32_t magic;
  uint32_t code;  // kind of a request, status of a response
  uint32_t length;
  uint32_t reserved;
};
static_assert(sizeof(WireHeader) == 16);

std::atomic<uid_t> g_terminalUid{static_cast<uid_t>(-1)};

constexpr uint64_t kNoDeadline = UINT64_MAX;

uint64_t NowMs() { return platform::CurrentClock().MonotonicMs(); }
// A negative ms gives kNoDeadline, which WaitFd treats as no limit; Deadline(5000) at now 1000
// gives 6000.
uint64_t Deadline(int ms) { return ms < 0 ? kNoDeadline : NowMs() + static_cast<uint64_t>(ms); }

enum class Io { kOk, kTimeOut, kClosed, kError };

// Waits in slices so that a fake clock's deadline is seen too.
Io WaitFd(int fd, short events, uint64_t deadline) {
  // Each poll lasts at most one slice, so a deadline on a clock that is not real time is rechecked
  // often; with deadline 6000 and now 5995 the slice is 5 ms.
  const int maxSlice = platform::ClockIsReal() ? 1000 : 10;
  for (;;) {
    int slice = maxSlice;
    if (deadline != kNoDeadline) {
      uint64_t now = NowMs();
      if (now >= deadline) return Io::kTimeOut;
      slice = static_cast<int>(std::min<uint64_t>(deadline - now, static_cast<uint64_t>(maxSlice)));
    }
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, slice);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Io::kError;
    // POLLHUP and POLLERR count as ready, so the recv or sendmsg that follows reports the failure
    // itself; only POLLNVAL is an error here.
    if (r > 0) return (p.revents & POLLNVAL) ? Io::kError : Io::kOk;
  }
}

// Returns kOk only once all n bytes are in. A peer that ends the stream first, even mid-frame,
// gives kClosed.
Io ReadFull(int fd, void* buf, size_t n, uint64_t deadline) {
  char* p = static_cast<char*>(buf);
  while (n) {
    // MSG_DONTWAIT keeps the read from blocking past the deadline; waiting happens only in WaitFd.
    ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r == 0) return Io::kClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::kError;
    Io w = WaitFd(fd, POLLIN, deadline);
    if (w != Io::kOk) return w;
  }
  return Io::kOk;
}

Io WriteAll(int fd, const void* head, size_t headLen, const void* data, size_t dataLen, uint64_t deadline) {
  iovec iov[2] = {{const_cast<void*>(head), headLen}, {const_cast<void*>(data), dataLen}};
  iovec* v = iov;
  // With no data only the header vector is sent, so a null data pointer is never read.
  int count = dataLen ? 2 : 1;
  while (count > 0) {
    msghdr mh{};
    mh.msg_iov = v;
    mh.msg_iovlen = static_cast<size_t>(count);
    // MSG_NOSIGNAL makes a closed peer an EPIPE error rather than a SIGPIPE, which ends a program
    // that keeps the default handler.
    ssize_t w = sendmsg(fd, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::kError;
      Io r = WaitFd(fd, POLLOUT, deadline);
      if (r != Io::kOk) return r;
      continue;
    }
    size_t left = static_cast<size_t>(w);
    // Drops the vectors fully sent and trims the partly sent one. Example: 20 bytes sent of a
    // 16-byte header plus 8 data bytes leaves the data at offset 4 with 4 bytes to go.
    while (count > 0 && left >= v->iov_len) {
      left -= v->iov_len;
      ++v;
      --count;
    }
    if (count > 0) {
      v->iov_base = static_cast<char*>(v->iov_base) + left;
      v->iov_len -= left;
    }
  }
  return Io::kOk;
}

// Status frames pass no data, so only the 16-byte header with length 0 goes out; the time-out
// covers this one frame.
bool SendHeader(int fd, uint32_t code, uint32_t length, const void* data, int timeOutMs) {
  WireHeader h{kMagic, code, length, 0};
  return WriteAll(fd, &h, sizeof h, data, data ? length : 0, Deadline(timeOutMs)) == Io::kOk;
}

// Only the terminal's own account may be on the other end.
bool PeerAllowed(int fd, const char* side, const std::string& pipe) {
  return platform::PeerAllowed(fd, g_terminalUid.load(), ("PIPE \"" + pipe + "\"").c_str(), side);
}

// Connects without waiting; a full backlog is retried until the deadline.
int ConnectPipe(const std::string& pipe, uint64_t deadline, bool* busy) {
  *busy = false;
  // The path is built from the lower-cased name, so "Foo" and "foo" meet at one socket file.
  std::string path = conduix::PipePath(pipe.c_str());
  platform::UnixAddr addr(path);
  if (!addr.ok()) return -1;
  for (;;) {
    // Each attempt uses a new socket; the failed one is closed below.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, addr.addr(), addr.len()) == 0) return fd;
    int e = errno;
    // The result comes from SO_ERROR once the socket is writable. On failure or time-out e stays
    // EINPROGRESS, so there is no retry and busy stays false.
    if (e == EINPROGRESS) {
      int err = 0;
      socklen_t l = sizeof err;
      if (WaitFd(fd, POLLOUT, deadline) == Io::kOk && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) == 0 &&
          err == 0)
        return fd;
    }
    close(fd);
    // Only EAGAIN (full backlog) is retried, every 5 ms until the deadline, and busy then tells
    // the caller the pipe exists. A deadline of now, as in StartServer's probe, allows one try.
    if (e != EAGAIN || NowMs() >= deadline) {
      *busy = (e == EAGAIN);
      return -1;
    }
    usleep(5000);
  }
}

// Only ASCII A-Z are changed; a null name becomes empty.
std::string Lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return out;
}

// Gives OnReceive a valid pointer for a request of 0 bytes.
const unsigned char kEmpty[1] = {0};

// Connections that finished their exchange in step, kept for the next
// request to the same pipe (by its path) from any object of the program.
struct IdleConnections {
  std::mutex m;
  std::map<std::string, std::vector<int>> byPath;
};
IdleConnections& Idle() {
  static IdleConnections* idle = new IdleConnections;  // outlives the objects of static destruction
  return *idle;
}
// KeepIdle closes any connection beyond four kept per path.
constexpr size_t kIdlePerPipe = 4;

// A kept connection to the pipe that the server has not closed, or -1.
int TakeIdle(const std::string& path) {
  // Takes the most recently kept fd first. A closed or unusable one is dropped and the next is
  // tried, until one is good or none remain.
  for (;;) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> g(Idle().m);
      auto it = Idle().byPath.find(path);
      if (it == Idle().byPath.end() || it->second.empty()) return -1;
      fd = it->second.back();
      it->second.pop_back();
    }
    // Readable while idle: closed by the server (idle time-out, stopped), or out of step.
    pollfd p{fd, POLLIN, 0};
    // A zero-time poll with no event means nothing is waiting on the socket, so the connection
    // counts as usable.
    if (poll(&p, 1, 0) == 0) return fd;
    close(fd);
  }
}

void KeepIdle(const std::string& path, int fd) {
  {
    std::lock_guard<std::mutex> g(Idle().m);
    auto& kept = Idle().byPath[path];
    // The lock covers only the list; a connection beyond the limit is closed after it is released.
    if (kept.size() < kIdlePerPipe) {
      kept.push_back(fd);
      return;
    }
  }
  close(fd);
}

}  // namespace

namespace conduix {

// StartServer puts its lock file beside this path, with ".lock" added.
std::string PipePath(const char* pszPipeName) {
  return platform::RuntimeDir() + "/" + platform::ObjectFileName("pipe", Lower(pszPipeName));
}

void SetTerminalUidForTest(uid_t uid) { g_terminalUid.store(uid); }

}  // namespace conduix

// Lives on Serve's stack for one OnReceive call. answered stops a second answer and, for
// kSendRecv, the kNoAnswer that Serve would send afterwards.
struct CIConduix::Request {
  int fd;
  bool wantAnswer;
  bool answered;
};

// Owned by m_pServer: one accept thread plus one thread per connection. serial lets OnReceive run
// for one request at a time across all connections, and current names that request for
// SendDataByServer and GetRequesterProgram.
struct CIConduix::Server {
  struct Conn {
    int fd;
    std::thread thread;
    // Set last by Serve, under connMutex; Reap joins only threads marked done.
    std::atomic<bool> done{false};
  };

  CIConduix* owner = nullptr;
  std::string name;
  std::string path;
  // Taken at bind, so StopServer removes the socket file only if it is still this server's and not
  // one bound later under the same name.
  ino_t inode = 0;
  int bufferSize = 0;
  int timeOut = 0;
  int listenFd = -1;
  // An eventfd that StopServer writes to wake AcceptLoop's poll at once.
  int stopFd = -1;
  std::atomic<bool> stopping{false};
  std::thread acceptThread;
  std::mutex connMutex;  // conns and their fds
  std::list<std::shared_ptr<Conn>> conns;
  std::mutex serial;     // one request at a time
  std::mutex currentMutex;
  Request* current = nullptr;
  // The context passed to OnReceive: 1 for the first accepted connection, one more for each after
  // it, never reused while the server lives.
  uintptr_t nextId = 1;

  void AcceptLoop();
  void Serve(std::shared_ptr<Conn> conn, uintptr_t id);
  void Reap();
};

// Frees the slots of finished connections toward kMaxConnections. Threads are joined after
// connMutex is released, so the join does not hold up other users of the lock.
void CIConduix::Server::Reap() {
  std::list<std::shared_ptr<Conn>> ended;
  {
    std::lock_guard<std::mutex> g(connMutex);
    for (auto it = conns.begin(); it != conns.end();) {
      if ((*it)->done) {
        ended.push_back(*it);
        it = conns.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : ended) c->thread.join();
}

void CIConduix::Server::AcceptLoop() {
  while (!stopping) {
    pollfd p[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // The one-second time-out lets finished connections be reaped even when no client arrives.
    int r = poll(p, 2, 1000);
    Reap();
    // Checked after Reap, so a stop request admits no further client.
    if (stopping) break;
    if (r <= 0 || !(p[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    // A client of another account is refused before it is counted toward kMaxConnections.
    if (!PeerAllowed(fd, "CLIENT", name)) {
      owner->Log(1, "PIPE(%s) CLIENT OF ANOTHER ACCOUNT REFUSED", name.c_str());
      close(fd);
      continue;
    }
    std::lock_guard<std::mutex> g(connMutex);
    if (conns.size() >= kMaxConnections) {
      owner->Log(1, "PIPE(%s) TOO MANY CONNECTIONS, ONE REFUSED", name.c_str());
      close(fd);
      continue;
    }
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    uintptr_t id = nextId++;
    conns.push_back(conn);
    conn->thread = std::thread(&Server::Serve, this, conn, id);
  }
}

// Requests of one connection, until the peer leaves, idles past the time-out
// or sends something that is not a frame of ours.
void CIConduix::Server::Serve(std::shared_ptr<Conn> conn, uintptr_t id) {
  const int fd = conn->fd;
  std::vector<unsigned char> buf;
  for (;;) {
    WireHeader h{};
    // The same time-out bounds both idling between requests and reading a frame; a negative
    // timeOut waits without limit.
    if (ReadFull(fd, &h, sizeof h, Deadline(timeOut)) != Io::kOk) break;
    if (h.magic != kMagic || (h.code != kSend && h.code != kSendRecv)) {
      owner->Log(1, "PIPE(%s) NOT A FRAME, CONNECTION CLOSED", name.c_str());
      break;
    }
    if (!owner->m_iEnabled) {
      owner->Log(1, "PIPE(%s) SWITCHED OFF, REQUEST OF %u BYTES REFUSED", name.c_str(), h.length);
      SendHeader(fd, kDisabled, 0, nullptr, timeOut);
      break;
    }
    // Checked before any data is read or memory sized. A 2000-byte announcement against a buffer
    // of 1024 gets kTooLarge and the connection closes.
    if (h.length > static_cast<uint32_t>(bufferSize)) {
      platform::LayerLog("PIPE \"%s\": REQUEST OF %u BYTES REFUSED (BUFFER %d)", name.c_str(), h.length, bufferSize);
      owner->Log(1, "PIPE(%s) REQUEST OF %u BYTES REFUSED, BUFFER %d", name.c_str(), h.length, bufferSize);
      SendHeader(fd, kTooLarge, 0, nullptr, timeOut);
      break;
    }
    // One buffer is reused for all requests of the connection.
    buf.resize(h.length);
    if (h.length && ReadFull(fd, buf.data(), h.length, Deadline(timeOut)) != Io::kOk) {
      owner->Log(1, "PIPE(%s) SHORT REQUEST (%u BYTES ANNOUNCED) DROPPED", name.c_str(), h.length);
      break;
    }
    const bool wantAnswer = h.code == kSendRecv;
    // A one-way request is acknowledged before its handler runs, so SendData returns without
    // waiting for OnReceive. A failed acknowledgement is only logged, and the handler still runs.
    if (!wantAnswer && !SendHeader(fd, kAccepted, 0, nullptr, timeOut))
      owner->Log(1, "PIPE(%s) REQUESTER LEFT BEFORE THE ACKNOWLEDGEMENT", name.c_str());
    owner->Log(0, "PIPE(%s) RECEIVED %u BYTES", name.c_str(), h.length);
    Request rq{fd, wantAnswer, false};
    {
      // current is guarded by its own mutex and is not held during OnReceive. A SendDataByServer
      // call from the handler can then lock it, while serial keeps other connections' requests
      // waiting.
      std::lock_guard<std::mutex> one(serial);
      {
        std::lock_guard<std::mutex> g(currentMutex);
        current = &rq;
      }
      owner->OnReceive(h.length ? buf.data() : kEmpty, h.length, id);
      std::lock_guard<std::mutex> g(currentMutex);
      current = nullptr;
    }
    // An unanswered kSendRecv gets kNoAnswer, so the client returns 0; if that write fails, the
    // connection ends.
    if (wantAnswer && !rq.answered && !SendHeader(fd, kNoAnswer, 0, nullptr, timeOut)) break;
  }
  // The fd is closed and set to -1 under connMutex, so StopServer never shuts down a number
  // already closed here.
  std::lock_guard<std::mutex> g(connMutex);
  close(conn->fd);
  conn->fd = -1;
  conn->done = true;
}

CIConduix::CIConduix(int iMode) : m_iMode(iMode) {}

CIConduix::~CIConduix() { StopServer(); }

int CIConduix::StartServer(const char* pszPipeName, int iBufferSize, int iTimeOut) {
  if (m_pServer) {
    Log(1, "PIPE(%s) NOT STARTED: THIS OBJECT SERVES \"%s\"", pszPipeName ? pszPipeName : "", m_pServer->name.c_str());
    return -1;
  }
  // Checked after the served-already test, so a second start on this object logs that reason
  // first.
  if (!pszPipeName || !*pszPipeName || iBufferSize <= 0) return -1;
  auto s = std::make_unique<Server>();
  s->owner = this;
  s->name = pszPipeName;
  s->path = conduix::PipePath(pszPipeName);
  s->bufferSize = iBufferSize;
  s->timeOut = iTimeOut;
  platform::UnixAddr addr(s->path);
  if (!addr.ok()) return -1;

  // One program at a time decides who serves the name.
  int lockFd = open((s->path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return -1;
  // Holding the lock across the probe and the bind stops two programs from both finding the name
  // free and binding it. The lock is released before the threads start.
  flock(lockFd, LOCK_EX);
  int result = -1;
  bool busy = false;
  // The probe's deadline is now: a live server accepts, or a full backlog reports busy, and either
  // means the name is taken. Otherwise any old socket file is unlinked before binding.
  int probe = ConnectPipe(s->name, NowMs(), &busy);
  if (probe >= 0 || busy) {
    if (probe >= 0) close(probe);
    Log(1, "PIPE(%s) IS SERVED ALREADY", pszPipeName);
  } else {
    unlink(s->path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat st {};
    // chmod right after bind limits the socket to its owner; stat gives the inode that StopServer
    // compares.
    if (fd >= 0 && bind(fd, addr.addr(), addr.len()) == 0 && chmod(s->path.c_str(), 0600) == 0 &&
        listen(fd, 64) == 0 && stat(s->path.c_str(), &st) == 0) {
      s->listenFd = fd;
      s->inode = st.st_ino;
      result = 0;
    } else {
      Log(1, "PIPE(%s) CANNOT LISTEN (%s)", pszPipeName, strerror(errno));
      if (fd >= 0) close(fd);
    }
  }
  flock(lockFd, LOCK_UN);
  close(lockFd);
  if (result != 0) return result;

  s->stopFd = eventfd(0, EFD_CLOEXEC);
  Server* raw = s.get();
  // m_pServer is set before the accept thread starts.
  m_pServer = std::move(s);
  raw->acceptThread = std::thread(&Server::AcceptLoop, raw);
  Log(0, "PIPE(%s) SERVED, BUFFER %d, TIME-OUT %d", pszPipeName, iBufferSize, iTimeOut);
  return 0;
}

// The accept thread is joined first, so no connection is added afterwards. Then the socket file
// goes, and each open connection is shut down so its blocked read returns. Its thread is joined
// once any OnReceive in progress has returned.
void CIConduix::StopServer() {
  if (!m_pServer) return;
  Server* s = m_pServer.get();
  s->stopping = true;
  uint64_t one = 1;
  // If the eventfd write fails, shutting down the listening socket wakes the poll instead.
  if (write(s->stopFd, &one, sizeof one) < 0) shutdown(s->listenFd, SHUT_RDWR);
  s->acceptThread.join();
  struct stat st {};
  if (stat(s->path.c_str(), &st) == 0 && st.st_ino == s->inode) unlink(s->path.c_str());
  close(s->listenFd);
  std::list<std::shared_ptr<Server::Conn>> all;
  {
    std::lock_guard<std::mutex> g(s->connMutex);
    for (auto& c : s->conns)
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
    all.swap(s->conns);
  }
  for (auto& c : all) c->thread.join();
  close(s->stopFd);
  m_pServer.reset();
}

void CIConduix::SetLogFun(PIPE_LOG_FUN pfnLog) { m_pfnLog = pfnLog; }

// Takes the requester's pid from SO_PEERCRED on the current request's socket and its program path
// from /proc/<pid>/exe. It copies the part after the last slash, cut to iOutSize-1 characters.
// Outside OnReceive current is null, so 0 is returned with an empty string.
int CIConduix::GetRequesterProgram(char* pszOut, int iOutSize) {
  if (!pszOut || iOutSize <= 0) return 0;
  pszOut[0] = 0;
  Server* s = m_pServer.get();
  if (!s) return 0;
  int fd = -1;
  {
    std::lock_guard<std::mutex> g(s->currentMutex);
    if (s->current) fd = s->current->fd;
  }
  if (fd < 0) return 0;
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return 0;
  char link[64], target[4096];
  snprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(cred.pid));
  // readlink adds no terminating zero, so one byte is kept free for the zero set below.
  ssize_t n = readlink(link, target, sizeof(target) - 1);
  if (n <= 0) return 0;
  target[n] = 0;
  const char* base = strrchr(target, '/');
  base = base ? base + 1 : target;
  snprintf(pszOut, static_cast<size_t>(iOutSize), "%s", base);
  return 1;
}

int CIConduix::SendDataByServer(const void* pData, int iLength) {
  Server* s = m_pServer.get();
  if (!s) return CONDUIX_ERR_FAILED;
  // currentMutex is held for the whole send, so Serve cannot clear current while the answer is
  // written.
  std::lock_guard<std::mutex> g(s->currentMutex);
  Request* rq = s->current;
  // A refusal here leaves answered unchanged, so after a negative length a valid answer can still
  // follow.
  if (!rq || rq->answered || iLength < 0 || (iLength > 0 && !pData)) {
    Log(1, "PIPE(%s) ANSWER OUTSIDE A REQUEST OR TWICE, NOT SENT", s->name.c_str());
    return CONDUIX_ERR_FAILED;
  }
  // answered stays false, so unless a smaller answer follows, the requester gets kNoAnswer after
  // the handler returns.
  if (iLength > s->bufferSize) {
    Log(1, "PIPE(%s) ANSWER OF %d BYTES BEYOND THE BUFFER %d, NOT SENT", s->name.c_str(), iLength, s->bufferSize);
    return CONDUIX_ERR_TOO_LARGE;
  }
  rq->answered = true;
  // Marked answered and reported as sent, though nothing is written for a one-way request.
  if (!rq->wantAnswer) {
    Log(0, "PIPE(%s) ANSWER OF %d BYTES TO A ONE-WAY REQUEST DROPPED", s->name.c_str(), iLength);
    return iLength;
  }
  if (!SendHeader(rq->fd, kAnswer, static_cast<uint32_t>(iLength), iLength ? pData : nullptr, s->timeOut)) {
    Log(1, "PIPE(%s) REQUESTER GONE, ANSWER OF %d BYTES LOST", s->name.c_str(), iLength);
    return CONDUIX_ERR_FAILED;
  }
  Log(0, "PIPE(%s) ANSWERED %d BYTES", s->name.c_str(), iLength);
  return iLength;
}

int CIConduix::SendData(const char* pszPipeName, const void* pData, int iLength) {
  // The acknowledgement wait uses the send time-out (60000 ms unless changed by command 5).
  return Exchange(pszPipeName, pData, iLength, nullptr, 0, m_iSendTimeOut, false);
}

int CIConduix::SendAndRecv(const char* pszPipeName, const void* pSend, int iSendLength, void* pRecv, int iRecvSize,
                           int iTimeOut) {
  return Exchange(pszPipeName, pSend, iSendLength, pRecv, iRecvSize, iTimeOut, true);
}

int CIConduix::Exchange(const char* pszPipeName, const void* pSend, int iSendLength, void* pRecv, int iRecvSize,
                        int iTimeOut, bool bWantAnswer) {
  const char* pipe = pszPipeName ? pszPipeName : "";
  if (!m_iEnabled) {
    Log(1, "PIPE(%s) SWITCHED OFF, NOTHING SENT", pipe);
    return CONDUIX_ERR_DISABLED;
  }
  if (iSendLength < 0 || (iSendLength > 0 && !pSend) || (bWantAnswer && iRecvSize > 0 && !pRecv))
    return CONDUIX_ERR_FAILED;
  // Checked against this object's own limit before connecting; the server then applies its own.
  if (iSendLength > m_iBufferSize) {
    Log(1, "PIPE(%s) FRAME OF %d BYTES BEYOND THE BUFFER %d, NOT SENT", pipe, iSendLength, m_iBufferSize.load());
    return CONDUIX_ERR_TOO_LARGE;
  }
  // A null or empty name returns NO_PIPE without touching the socket folder.
  if (!*pipe) return CONDUIX_ERR_NO_PIPE;
  const std::string path = conduix::PipePath(pipe);
  // At most two passes. Only a kept connection found closed goes round again, and the second pass
  // always connects anew.
  for (int attempt = 0;; ++attempt) {
    // A kept connection first; one the server closed meanwhile is replaced
    // by a new one once, when nothing of an answer has come on it.
    int fd = attempt == 0 ? TakeIdle(path) : -1;
    const bool reused = fd >= 0;
    if (!reused) {
      bool busy = false;
      fd = ConnectPipe(pipe, Deadline(m_iConnectTimeOut), &busy);
      if (fd < 0) {
        Log(1, "PIPE(%s) CANNOT BE REACHED%s", pipe, busy ? " (BUSY)" : "");
        return CONDUIX_ERR_NO_PIPE;
      }
      // Only new connections are checked; a kept one was checked when it was made.
      if (!PeerAllowed(fd, "SERVER", pipe)) {
        close(fd);
        Log(1, "PIPE(%s) SERVED BY ANOTHER ACCOUNT, NOTHING SENT", pipe);
        return CONDUIX_ERR_NO_PIPE;
      }
    }

    int result = CONDUIX_ERR_FAILED;
    bool inStep = false;  // the whole response was read: the connection may serve the next request
    WireHeader h{kMagic, bWantAnswer ? kSendRecv : kSend, static_cast<uint32_t>(iSendLength), 0};
    Io sent = WriteAll(fd, &h, sizeof h, pSend, static_cast<size_t>(iSendLength), Deadline(m_iSendTimeOut));
    // A server that refuses the frame says why before it closes.
    WireHeader r{};
    // After a failed write the deadline is now, so only a status already waiting is read.
    // Otherwise the wait is iTimeOut for an answer, with no limit if negative, or the send
    // time-out for an acknowledgement.
    uint64_t until = sent == Io::kOk ? Deadline(bWantAnswer ? iTimeOut : m_iSendTimeOut.load()) : NowMs();
    Io got = ReadFull(fd, &r, sizeof r, until);
    // Only closed or error on a kept connection is retried; a time-out is reported as a failure.
    if (reused && (got == Io::kClosed || got == Io::kError)) {
      close(fd);
      continue;
    }
    if (got != Io::kOk || r.magic != kMagic) {
      if (sent != Io::kOk)
        Log(1, "PIPE(%s) SEND OF %d BYTES FAILED", pipe, iSendLength);
      else if (got == Io::kTimeOut)
        Log(1, "PIPE(%s) NO %s WITHIN %d MS", pipe, bWantAnswer ? "ANSWER" : "ACKNOWLEDGEMENT",
            bWantAnswer ? iTimeOut : m_iSendTimeOut.load());
      else
        Log(1, "PIPE(%s) CONNECTION LOST", pipe);
    } else if (r.code == kTooLarge) {
      Log(1, "PIPE(%s) REFUSED A FRAME OF %d BYTES", pipe, iSendLength);
      result = CONDUIX_ERR_TOO_LARGE;
    } else if (r.code == kDisabled) {
      result = CONDUIX_ERR_DISABLED;
    } else if (!bWantAnswer) {
      // Any status other than kAccepted on a one-way send fails, and the connection is closed.
      inStep = r.code == kAccepted;
      result = inStep ? iSendLength : CONDUIX_ERR_FAILED;
    } else if (r.code == kNoAnswer) {
      inStep = true;
      result = 0;
    } else if (r.code == kAnswer) {
      // The answer must fit both iRecvSize and the buffer parameter. 600 bytes against iRecvSize
      // 512 gives TOO_LARGE, and the body left unread means the connection is closed.
      if (r.length > static_cast<uint32_t>(std::max(iRecvSize, 0)) ||
          r.length > static_cast<uint32_t>(m_iBufferSize.load())) {
        Log(1, "PIPE(%s) ANSWER OF %u BYTES REFUSED, ROOM %d", pipe, r.length,
            std::min(iRecvSize, m_iBufferSize.load()));
        result = CONDUIX_ERR_TOO_LARGE;
      } else if (r.length && ReadFull(fd, pRecv, r.length, Deadline(m_iFrameTimeOut)) != Io::kOk) {
        Log(1, "PIPE(%s) SHORT ANSWER (%u BYTES ANNOUNCED) REFUSED", pipe, r.length);
      } else {
        inStep = true;
        result = static_cast<int>(r.length);
      }
    }
    // Only a connection whose response was read whole is kept, so a later request never reads
    // leftovers of this one.
    if (inStep)
      KeepIdle(path, fd);
    else
      close(fd);
    Log(0, "PIPE(%s) %s %d BYTES: %d", pipe, bWantAnswer ? "SENDANDRECV" : "SENDDATA", iSendLength, result);
    return result;
  }
}

// A size of 0 or less keeps the current limit. The time-out is stored as given, and a negative one
// means no limit on an answer body.
void CIConduix::SetBufferParameter(int iBufferSize, int iTimeOut) {
  if (iBufferSize > 0) m_iBufferSize = iBufferSize;
  m_iFrameTimeOut = iTimeOut;
}

void CIConduix::SetShortConnectFlag(int iFlag) { m_iShortConnect = iFlag ? 1 : 0; }

// Commands 2, 4 and 8 store any nonzero value as 1. Commands 3 and 5 take values of 0 or more; 0
// gives one connect try, or a deadline that has already passed.
int CIConduix::ExecuteCMD(int iCmd, const char*, int iValue, void*, void*, int) {
  switch (iCmd) {
    case CONDUIX_CMD_ENABLE:
      m_iEnabled = iValue ? 1 : 0;
      return 0;
    case CONDUIX_CMD_SHORT_CONNECT:
      SetShortConnectFlag(iValue);
      return 0;
    case CONDUIX_CMD_LOG_TRAFFIC:
      m_iLogTraffic = iValue ? 1 : 0;
      return 0;
    case CONDUIX_CMD_CONNECT_TIMEOUT:
    case CONDUIX_CMD_SEND_TIMEOUT:
      if (iValue < 0) return -1;
      (iCmd == CONDUIX_CMD_CONNECT_TIMEOUT ? m_iConnectTimeOut : m_iSendTimeOut) = iValue;
      return 0;
    default:
      return -1;
  }
}

// Used when no derived class overrides it: no answer is sent, so a kSendRecv caller receives 0.
void CIConduix::OnReceive(const unsigned char*, DWORD dwLength, ULONG_PTR) {
  Log(0, "PIPE REQUEST OF %u BYTES WITHOUT A HANDLER", static_cast<unsigned>(dwLength));
}

// Level 0 lines go out only while traffic logging is on. The text is cut to 511 characters,
// prefixed with local time and [CONDUIX], and ended with CRLF, and the object's mode is passed as
// the callback's third argument.
void CIConduix::Log(int iLevel, const char* fmt, ...) {
  // Loaded once, so the pointer checked is the one called even if SetLogFun runs meanwhile.
  PIPE_LOG_FUN fn = m_pfnLog;
  if (!fn || (iLevel == 0 && !m_iLogTraffic)) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char line[600];
  snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d [CONDUIX] %s\r\n", t.wYear, t.wMonth, t.wDay,
           t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, text);
  fn(iLevel, line, m_iMode);
}
