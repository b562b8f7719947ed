// Window endpoints: a titled top-level window listens on a Unix-domain
// socket "hwnd-<handle>" in the runtime folder, and the link
// ObjectFileName("window", <title in lower case>) points at it, so other
// programs of the same runtime folder find it by title. Every connection is
// checked for the peer's user id before anything is read from it.
// A WM_COPYDATA record of 64 KB or more goes through a shared-memory area
// of the connection (a sealed memfd passed once over the checked socket)
// instead of through the socket. The sends that come on a connection are
// read by the window's own thread while it waits for messages, so that they
// need no hand-over between threads; each connection's I/O thread reads them
// otherwise, and always answers posts and queries at once.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/unix_socket.h"
#include "platform/window.h"
#include "window_internal.h"
#include "win32/clock.h"

namespace platform::win {

struct Endpoint {
  HWND hwnd = nullptr;
  std::string sockPath;
  std::string linkPath;  // guarded by m
  int listenFd = -1;
  int stopFd = -1;
  std::mutex m;
  std::vector<int> conns;
  bool closed = false;
};

namespace {

constexpr uint32_t kMagic = 0x574d5441;  // "ATMW"
constexpr uint32_t kMaxRecord = 64u << 20;
constexpr int kQueryWaitMs = 5000;  // posts and queries are answered by the I/O thread at once

enum Kind : uint32_t { kSend = 1, kPost = 2, kInfo = 3 };
// kOkAreaHeld: handled, but the handler still holds the record (it replied
// early): the sender gives the connection's area up.
enum Status : uint32_t { kOk = 0, kNoWindow = 1, kOkAreaHeld = 2 };
// Where a WM_COPYDATA record travels (WireRequest::reserved).
enum Carrier : uint32_t { kInline = 0, kArea = 1, kNewArea = 2 };
constexpr uint32_t kAreaThreshold = 64u << 10;

struct WireRequest {
  uint32_t magic;
  uint32_t kind;
  uint64_t hwnd;
  uint32_t msg;
  uint32_t copyData;
  uint64_t wParam;
  int64_t lParam;
  uint64_t dwData;
  uint32_t cbData;
  uint32_t reserved;
};
static_assert(sizeof(WireRequest) == 56);

struct WireReply {
  uint32_t magic;
  uint32_t status;
  int64_t result;
  uint32_t pid;
  uint32_t tid;
  uint32_t clsLen;
  uint32_t titleLen;
};
static_assert(sizeof(WireReply) == 32);

std::atomic<uid_t> g_terminalUid{static_cast<uid_t>(-1)};

// A shared-memory area of a connection, mapped for reading and writing.
struct Area {
  int fd = -1;
  char* map = nullptr;
  size_t size = 0;
  Area() = default;
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  ~Area() {
    if (map) munmap(map, size);
    if (fd >= 0) close(fd);
  }
  bool Map(int from, size_t bytes) {
    fd = from;
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) return false;
    map = static_cast<char*>(m);
    size = bytes;
    return true;
  }
};

// The sender's new area for at least bytes: its size fixed by seals, so that
// the receiver's mapping can never lose pages under it.
std::unique_ptr<Area> NewArea(size_t bytes) {
  size_t size = (bytes + (1u << 20) - 1) & ~static_cast<size_t>((1u << 20) - 1);
  int fd = memfd_create("atm-copydata", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  auto area = std::make_unique<Area>();
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 || !area->Map(fd, size)) {
    if (area->fd < 0) close(fd);
    return nullptr;
  }
  return area;
}

// The receiver's mapping of an area a sender passed: only a sealed memfd.
std::shared_ptr<Area> TakeArea(int fd) {
  struct stat st {};
  int seals = fcntl(fd, F_GET_SEALS);
  const int needed = F_SEAL_SHRINK | F_SEAL_SEAL;
  auto area = std::make_shared<Area>();
  if (seals < 0 || (seals & needed) != needed || fstat(fd, &st) != 0 || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxRecord || !area->Map(fd, static_cast<size_t>(st.st_size))) {
    if (area->fd < 0) close(fd);
    return nullptr;
  }
  return area;
}

}  // namespace

// A connection to an endpoint. Its requests are read by whichever thread
// claims it: the window's own thread while it waits for messages, else the
// connection's I/O thread, which alone closes it.
struct EndpointConn {
  std::shared_ptr<Endpoint> ep;
  int fd = -1;
  std::weak_ptr<ThreadQueue> owner;  // the window thread's queue
  std::mutex m;
  std::condition_variable cv;
  bool claimed = false;   // a thread is serving a request of it
  bool dead = false;      // no more requests; the I/O thread closes it
  bool deferred = false;  // the I/O thread leaves it to the window's thread
  // It carries sends: the window's thread reads it while in a wait that
  // serves sent messages (posts and queries are answered by the I/O thread
  // at once, however busy the window's thread is).
  std::atomic<bool> forSends{false};
  // The record buffer and the shared area: used by the claiming thread only.
  std::shared_ptr<std::vector<char>> buf;
  std::shared_ptr<Area> area;
};

namespace {

// The window's thread reads the sends of the connection itself.
bool LeftToOwner(const EndpointConn& c) {
  if (!c.forSends.load()) return false;
  auto owner = c.owner.lock();
  return owner && OwnerServing(*owner);
}

std::string Hex(HWND h) {
  char buf[32];
  snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(HwndValue(h)));
  return buf;
}

std::string SockPath(HWND h) { return RuntimeDir() + "/hwnd-" + Hex(h); }

std::string LinkPath(const std::string& title) {
  std::string lower = title;
  for (char& c : lower) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return RuntimeDir() + "/" + ObjectFileName("window", lower);
}

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

bool ReadFull(int fd, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  while (n) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Writes the pieces in order without copying them together; passFd (when
// >= 0) goes with the first bytes.
bool WriteAll(int fd, iovec* iov, int count, int passFd = -1) {
  while (count > 0) {
    msghdr mh{};
    mh.msg_iov = iov;
    mh.msg_iovlen = static_cast<size_t>(count);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (passFd >= 0) {
      mh.msg_control = control;
      mh.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&mh);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      memcpy(CMSG_DATA(c), &passFd, sizeof passFd);
    }
    ssize_t w = sendmsg(fd, &mh, MSG_NOSIGNAL);
    if (w > 0) passFd = -1;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    size_t left = static_cast<size_t>(w);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

bool PeerAllowed(int fd, const char* side) {
  return platform::PeerAllowed(fd, g_terminalUid.load(), "WINDOW ENDPOINT", side);
}

bool Reply(int fd, Status status, int64_t result, const Window* info = nullptr) {
  WireReply r{kMagic, status, result, 0, 0, 0, 0};
  std::string cls, title;
  if (info) {
    cls = info->cls;
    title = WindowTitle(*info);
    r.pid = static_cast<uint32_t>(SelfPid());
    r.tid = info->tid;
    r.clsLen = static_cast<uint32_t>(cls.size());
    r.titleLen = static_cast<uint32_t>(title.size());
  }
  iovec iov[3] = {{&r, sizeof r}, {cls.data(), cls.size()}, {title.data(), title.size()}};
  return WriteAll(fd, iov, 3);
}

// The endpoint's own window, while it lives; requests name it.
std::shared_ptr<Window> Reachable(const Endpoint& ep, uint64_t hwnd) {
  return hwnd == HwndValue(ep.hwnd) ? FindLocal(ep.hwnd) : nullptr;
}

// Keeps a descriptor passed with a read in *passed (one at most, others are closed).
void TakePassedFds(msghdr& mh, int* passed) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int got;
      memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
      if (*passed < 0)
        *passed = got;
      else
        close(got);
    }
  }
}

// Reads a request and the inline record behind it, most often with one
// read. The record goes into a buffer that the handler sees directly (reused
// while no handler holds it). A sender waits for each reply, so bytes beyond
// the request are out of step.
bool ReadRequest(EndpointConn& c, WireRequest* req, int* passed) {
  if (!c.buf || c.buf.use_count() > 1) c.buf = std::make_shared<std::vector<char>>();
  std::vector<char>& buf = *c.buf;
  if (buf.size() < 4096) buf.resize(4096);
  char* head = reinterpret_cast<char*>(req);
  size_t got = 0;
  while (got < sizeof *req) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec iov[2] = {{head + got, sizeof *req - got}, {buf.data(), buf.size()}};
    msghdr mh{};
    mh.msg_iov = iov;
    mh.msg_iovlen = 2;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t r = recvmsg(c.fd, &mh, MSG_CMSG_CLOEXEC);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    TakePassedFds(mh, passed);
    got += static_cast<size_t>(r);
  }
  size_t extra = got - sizeof *req;
  if (req->magic != kMagic || req->cbData > kMaxRecord) return false;
  size_t inlineBytes = req->copyData && req->reserved == kInline ? req->cbData : 0;
  if (extra > inlineBytes) return false;
  if (buf.size() < inlineBytes) buf.resize(inlineBytes);
  return ReadFull(c.fd, buf.data() + extra, inlineBytes - extra);
}

// Serves one request of a connection on the calling thread, which has
// claimed the connection: the window's own thread runs a sent message at
// once, the I/O thread hands it to the window's thread and waits for it.
// False when the connection is done with.
bool ServeRequest(EndpointConn& c, bool onOwner) {
  WireRequest req;
  int passed = -1;
  bool read = ReadRequest(c, &req, &passed);
  if (passed >= 0 && (!read || req.reserved != kNewArea)) {
    close(passed);  // never asked for
    passed = -1;
  }
  if (!read) return false;
  // A connection that turns to sends is watched by the window's thread from
  // its next poll on: a wait going on takes it in.
  if (!c.forSends.exchange(req.kind == kSend) && req.kind == kSend) {
    if (auto owner = c.owner.lock()) WakeQueue(*owner);
  }
  const char* record = nullptr;
  std::shared_ptr<const void> holder;
  if (req.copyData && req.reserved == kInline) {
    record = c.buf->data();
    holder = c.buf;
  } else if (req.copyData) {
    if (req.reserved == kNewArea) {
      c.area = passed >= 0 ? TakeArea(passed) : nullptr;
      if (!c.area) LayerLog("WINDOW ENDPOINT: SHARED AREA REFUSED");
    }
    if (!c.area || req.reserved > kNewArea || req.cbData > c.area->size) return false;
    record = c.area->map;
    holder = c.area;
  }
  auto w = Reachable(*c.ep, req.hwnd);
  if (!w) return Reply(c.fd, kNoWindow, 0);
  if (req.kind == kInfo) return Reply(c.fd, kOk, 0, w.get());
  if (req.kind == kPost) {
    MSG m{w->hwnd, req.msg, static_cast<WPARAM>(req.wParam), static_cast<LPARAM>(req.lParam), GetTickCount(), {0, 0}};
    return Reply(c.fd, QueuePosted(w->tid, m) ? kOk : kNoWindow, 0);
  }
  if (req.kind != kSend) return false;
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = w->hwnd;
  sent->msg = req.msg;
  sent->wParam = static_cast<WPARAM>(req.wParam);
  sent->lParam = static_cast<LPARAM>(req.lParam);
  if (req.copyData) {
    sent->copyData = true;
    sent->bytes = holder;
    sent->cds = {static_cast<ULONG_PTR>(req.dwData), req.cbData, req.cbData ? const_cast<char*>(record) : nullptr};
  }
  holder.reset();
  // The reply goes out from the thread that completes the message.
  const bool withArea = c.area != nullptr && sent->bytes == c.area;
  sent->replyFd = c.fd;
  sent->replyWithArea = withArea;
  if (onOwner) {
    DeliverSent(sent);
  } else if (!QueueSent(w->tid, sent)) {
    sent->replyFd = -1;
    return Reply(c.fd, kNoWindow, 0);
  }
  std::unique_lock<std::mutex> g(sent->m);
  sent->cv.wait(g, [&] { return sent->done; });
  // Replied before the handler returned: the area stays the handler's.
  if (withArea && sent->recordHeld) c.area.reset();
  return sent->replied;
}

// Gives a connection up after a request (done: it ended or went out of
// step, and its I/O thread closes it).
// Its I/O thread is woken only when it has something to do: while the
// window's thread reads the connection it sleeps on (the end of that wait
// wakes it).
void GiveUp(EndpointConn& c, bool done) {
  std::lock_guard<std::mutex> g(c.m);
  c.claimed = false;
  if (done && !c.dead) {
    c.dead = true;
    shutdown(c.fd, SHUT_RDWR);  // wakes the I/O thread's wait
  }
  if (c.dead || !LeftToOwner(c)) c.cv.notify_all();
}

// The I/O thread of one connection, until the peer leaves or the endpoint
// closes. It serves the requests itself unless the connection carries sends
// and the window's thread is in a wait that serves them: that thread then
// reads them itself, and this one sleeps until the wait is over.
void ServeConnection(std::shared_ptr<EndpointConn> c) {
  auto leftToOwner = [&] { return LeftToOwner(*c); };
  for (;;) {
    {
      std::unique_lock<std::mutex> g(c->m);
      if (c->dead) break;
      if (c->claimed || leftToOwner()) {
        c->deferred = true;
        // Bounded: a wake that went astray costs a second at most.
        c->cv.wait_for(g, std::chrono::seconds(1), [&] { return c->dead || (!c->claimed && !leftToOwner()); });
        c->deferred = false;
        continue;
      }
    }
    pollfd p{c->fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::unique_lock<std::mutex> g(c->m);
    if (c->dead) break;
    if (c->claimed || leftToOwner()) continue;  // the window's thread has it
    c->claimed = true;
    g.unlock();
    // The window's thread may have read what woke the poll meanwhile: a read
    // now would wait for a request that is not there.
    if (!WaitReadable(c->fd, 0)) {
      GiveUp(*c, false);
      continue;
    }
    bool ok = ServeRequest(*c, false);
    GiveUp(*c, !ok);
    if (!ok) break;
  }
  {
    std::unique_lock<std::mutex> g(c->m);
    c->dead = true;
    c->cv.wait(g, [&] { return !c->claimed; });
  }
  if (auto owner = c->owner.lock()) RemoveOwnerConn(*owner, c.get());
  std::lock_guard<std::mutex> g(c->ep->m);
  std::erase(c->ep->conns, c->fd);
  close(c->fd);
}

void AcceptLoop(std::shared_ptr<Endpoint> ep) {
  for (;;) {
    pollfd p[2] = {{ep->listenFd, POLLIN, 0}, {ep->stopFd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (p[1].revents) break;
    if (!p[0].revents) continue;
    int fd = accept4(ep->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!PeerAllowed(fd, "SENDER")) {
      close(fd);
      continue;
    }
    std::lock_guard<std::mutex> g(ep->m);
    if (ep->closed) {
      close(fd);
      break;
    }
    ep->conns.push_back(fd);
    // A request that stalls half-way gives its reader up.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    auto c = std::make_shared<EndpointConn>();
    c->ep = ep;
    c->fd = fd;
    if (auto w = FindLocal(ep->hwnd)) {
      if (auto owner = QueueOf(w->tid)) {
        c->owner = owner;
        AddOwnerConn(*owner, c);
      }
    }
    std::thread(ServeConnection, c).detach();
  }
  close(ep->listenFd);
  close(ep->stopFd);
}

// Points the title's link at the endpoint (a newer window of the same title
// takes the link over, as it would be found first on Windows).
std::string Link(const Endpoint& ep, const std::string& title) {
  if (title.empty()) return "";
  std::string link = LinkPath(title);
  std::string tmp = link + ".new-" + Hex(ep.hwnd);
  unlink(tmp.c_str());
  if (symlink(("hwnd-" + Hex(ep.hwnd)).c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
    LayerLog("WINDOW ENDPOINT: CANNOT REGISTER \"%s\" (%s)", title.c_str(), strerror(errno));
    unlink(tmp.c_str());
    return "";
  }
  return link;
}

// The handle a link names ("hwnd-<hex>"), or null.
HWND ReadLink(const std::string& link) {
  char target[64];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return nullptr;
  target[n] = 0;
  unsigned long long v = 0;
  if (sscanf(target, "hwnd-%16llx", &v) != 1) return nullptr;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

void Unlink(const Endpoint& ep, const std::string& link) {
  if (!link.empty() && ReadLink(link) == ep.hwnd) unlink(link.c_str());
}

// ---- the sending side -------------------------------------------------

// A connection to a window and the shared area that goes with it.
struct Conn {
  int fd = -1;
  std::unique_ptr<Area> area;
};

struct Pool {
  std::mutex lock;
  // Sends and the posts and queries keep to connections of their own, so
  // that a receiver can leave the sends' connections to the window's thread.
  std::map<std::pair<uint64_t, bool>, std::vector<Conn>> idle;
};
Pool& P() {
  static Pool* p = new Pool;
  return *p;
}
constexpr size_t kIdlePerWindow = 4;

int Connect(HWND hwnd) {
  UnixAddr addr(SockPath(hwnd));
  if (!addr.ok()) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, addr.addr(), addr.len()) != 0 || !PeerAllowed(fd, "RECEIVER")) {
    close(fd);
    return -1;
  }
  return fd;
}

void Drop(Conn& c) {
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  c.area.reset();
}

// An idle connection to the window, or a new one. One the peer has closed
// fails the request's write (a closed or shut reading end refuses it), so
// it needs no look before.
Conn Acquire(HWND hwnd, bool forSend, bool* fresh) {
  Conn c;
  {
    std::lock_guard<std::mutex> g(P().lock);
    auto& v = P().idle[{HwndValue(hwnd), forSend}];
    if (!v.empty()) {
      c = std::move(v.back());
      v.pop_back();
    }
  }
  *fresh = c.fd < 0;
  if (*fresh) c.fd = Connect(hwnd);
  return c;
}

void Release(HWND hwnd, bool forSend, Conn&& c) {
  {
    std::lock_guard<std::mutex> g(P().lock);
    auto& v = P().idle[{HwndValue(hwnd), forSend}];
    if (v.size() < kIdlePerWindow) {
      v.push_back(std::move(c));
      return;
    }
  }
  Drop(c);
}

// One request and its reply. serve: while waiting, run messages sent to the
// calling thread (a send); otherwise the reply comes from the peer's I/O
// thread at once (a post or a query). A large record is put in the
// connection's shared area (made, and passed along, when there is none big
// enough); others follow the request on the socket.
SendStatus Exchange(HWND hwnd, WireRequest& req, const void* data, bool serve, uint64_t deadlineMs,
                    WireReply* rep, RemoteInfo* info) {
  // A pooled connection that the peer closed is dropped for the next one.
  for (size_t attempt = 0; attempt <= kIdlePerWindow; ++attempt) {
    bool fresh = true;
    Conn c = Acquire(hwnd, req.kind == kSend, &fresh);
    if (c.fd < 0) return SendStatus::kNoWindow;
    int passFd = -1;
    req.reserved = kInline;
    size_t inlineBytes = req.copyData ? req.cbData : 0;
    if (req.copyData && req.cbData >= kAreaThreshold) {
      if (!c.area || c.area->size < req.cbData) {
        c.area = NewArea(req.cbData);
        if (c.area) passFd = c.area->fd;
      }
      if (c.area) {
        memcpy(c.area->map, data, req.cbData);
        req.reserved = passFd >= 0 ? kNewArea : kArea;
        inlineBytes = 0;
      }
    }
    iovec iov[2] = {{&req, sizeof req}, {const_cast<void*>(data), inlineBytes}};
    const bool written = WriteAll(c.fd, iov, 2, passFd);
    bool ok = written;
    if (ok) {
      if (serve) {
        if (ServeWhileWaiting(nullptr, c.fd, deadlineMs) == WaitEnd::kTimeout) {
          Drop(c);  // its late reply must not meet the next request
          return SendStatus::kTimeout;
        }
      } else if (!WaitReadable(c.fd, kQueryWaitMs)) {
        Drop(c);
        return SendStatus::kTimeout;
      }
      ok = ReadFull(c.fd, rep, sizeof *rep) && rep->magic == kMagic && rep->clsLen < 4096 && rep->titleLen < 4096;
    }
    if (ok && info) {
      info->cls.resize(rep->clsLen);
      info->title.resize(rep->titleLen);
      ok = ReadFull(c.fd, info->cls.data(), rep->clsLen) && ReadFull(c.fd, info->title.data(), rep->titleLen);
      info->pid = rep->pid;
      info->tid = rep->tid;
    }
    if (ok) {
      const bool delivered = rep->status == kOk || rep->status == kOkAreaHeld;
      // The receiver keeps the area of a record still being handled.
      if (rep->status != kOk) c.area.reset();
      Release(hwnd, req.kind == kSend, std::move(c));
      return delivered ? SendStatus::kOk : SendStatus::kNoWindow;
    }
    Drop(c);
    // Once the request went out, its window has it: it is never sent twice.
    if (fresh || written) break;
  }
  return SendStatus::kNoWindow;
}

WireRequest Request(Kind kind, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WireRequest r{};
  r.magic = kMagic;
  r.kind = kind;
  r.hwnd = HwndValue(hwnd);
  r.msg = msg;
  r.wParam = wParam;
  r.lParam = lParam;
  return r;
}

bool ProcessAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int OwnerFd(const EndpointConn& c) { return c.forSends.load() ? c.fd : -1; }

bool ClaimForOwner(EndpointConn& c) {
  std::lock_guard<std::mutex> g(c.m);
  if (c.claimed || c.dead || !c.forSends.load()) return false;
  c.claimed = true;
  return true;
}

void ServeForOwner(EndpointConn& c) {
  // Its I/O thread may have served what the window's thread saw come.
  if (!WaitReadable(c.fd, 0)) {
    GiveUp(c, false);
    return;
  }
  bool ok = ServeRequest(c, true);
  GiveUp(c, !ok);
}

void WakeDeferred(EndpointConn& c) {
  std::lock_guard<std::mutex> g(c.m);
  if (c.deferred) c.cv.notify_all();
}

bool ReplyToRemoteSender(int fd, bool delivered, LRESULT result, bool areaHeld) {
  return Reply(fd, !delivered ? kNoWindow : areaHeld ? kOkAreaHeld : kOk, result);
}

void EndpointOpen(Window& w) {
  auto ep = std::make_shared<Endpoint>();
  ep->hwnd = w.hwnd;
  ep->sockPath = SockPath(w.hwnd);
  UnixAddr addr(ep->sockPath);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(ep->sockPath.c_str());
  if (fd < 0 || !addr.ok() || bind(fd, addr.addr(), addr.len()) != 0 || listen(fd, 64) != 0) {
    LayerLog("WINDOW ENDPOINT: CANNOT LISTEN FOR \"%s\" (%s)", WindowTitle(w).c_str(), strerror(errno));
    if (fd >= 0) close(fd);
    return;
  }
  chmod(ep->sockPath.c_str(), 0600);
  ep->listenFd = fd;
  ep->stopFd = eventfd(0, EFD_CLOEXEC);
  ep->linkPath = Link(*ep, WindowTitle(w));
  w.endpoint = ep;
  std::thread(AcceptLoop, ep).detach();
}

void EndpointRetitle(Window& w, const std::string& oldTitle) {
  auto ep = w.endpoint;
  if (!ep) return;
  std::string title = WindowTitle(w);
  if (title == oldTitle) return;
  std::lock_guard<std::mutex> g(ep->m);
  Unlink(*ep, ep->linkPath);
  ep->linkPath = Link(*ep, title);
}

void EndpointClose(Window& w) {
  auto ep = w.endpoint;
  if (!ep) return;
  std::lock_guard<std::mutex> g(ep->m);
  if (ep->closed) return;
  ep->closed = true;
  Unlink(*ep, ep->linkPath);
  unlink(ep->sockPath.c_str());
  uint64_t one = 1;
  ssize_t n = write(ep->stopFd, &one, sizeof one);
  (void)n;
  // No further requests; a reply still owed (the window closed while handling
  // a sent message) goes out, as on Windows.
  for (int fd : ep->conns) shutdown(fd, SHUT_RD);
}

bool RemoteQuery(HWND hwnd, RemoteInfo* info) {
  WireRequest req = Request(kInfo, hwnd, 0, 0, 0);
  WireReply rep;
  return Exchange(hwnd, req, nullptr, false, kNoDeadline, &rep, info) == SendStatus::kOk;
}

HWND RemoteFind(const char* cls, const char* title) {
  auto matches = [&](HWND h) {
    RemoteInfo info;
    if (IsLocalHwnd(h) || !RemoteQuery(h, &info)) return false;
    return (!cls || SameNoCase(info.cls, cls)) && (!title || SameNoCase(info.title, title));
  };
  if (title) {
    std::string link = LinkPath(title);
    HWND h = ReadLink(link);
    if (!h) return nullptr;
    if (matches(h)) return h;
    if (!IsLocalHwnd(h) && !ProcessAlive(HwndPid(h))) {
      // Left behind by a program that ended without closing its window.
      unlink(link.c_str());
      unlink(SockPath(h).c_str());
    }
    return nullptr;
  }
  DIR* d = opendir(RuntimeDir().c_str());
  if (!d) return nullptr;
  HWND found = nullptr;
  while (dirent* e = readdir(d)) {
    unsigned long long v = 0;
    if (sscanf(e->d_name, "hwnd-%16llx", &v) != 1) continue;
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
    if (matches(h)) {
      found = h;
      break;
    }
  }
  closedir(d);
  return found;
}

SendStatus RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t deadlineMs, LRESULT* result) {
  WireRequest req = Request(kSend, hwnd, msg, wParam, lParam);
  const void* data = nullptr;
  if (msg == WM_COPYDATA && lParam) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    req.copyData = 1;
    req.dwData = cds->dwData;
    req.cbData = cds->lpData ? cds->cbData : 0;
    data = cds->lpData;
    req.lParam = 0;
  }
  WireReply rep{};
  SendStatus s = Exchange(hwnd, req, data, true, deadlineMs, &rep, nullptr);
  *result = s == SendStatus::kOk ? static_cast<LRESULT>(rep.result) : 0;
  return s;
}

bool RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WireRequest req = Request(kPost, hwnd, msg, wParam, lParam);
  WireReply rep;
  return Exchange(hwnd, req, nullptr, false, kNoDeadline, &rep, nullptr) == SendStatus::kOk;
}

}  // namespace platform::win

namespace platform {
void SetTerminalUidForTest(uid_t uid) { win::g_terminalUid.store(uid); }
}  // namespace platform
