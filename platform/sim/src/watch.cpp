/*
 * Broadcasts simulator events as text lines over a Unix socket. Start opens the listener, whose
 * Accept loop admits up to kMaxWatchers peers, and subscribes to card slot changes and pin pad
 * keys. Those callbacks turn each event into a line that Tell sends to every watcher. WatchClient
 * is the reading side: its thread connects, splits the stream into lines, marks itself connected
 * on the greeting, hands other lines to its callback and reconnects every 200 ms until its wake
 * pipe is written. g_watchers and the server state are shared under g_watch.
 */
#include "sim/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

#include "listener.h"
#include "platform/runtime.h"
#include "platform/unix_socket.h"
#include "sim/card_slot.h"
#include "sim/pin_pad.h"

namespace sim {

namespace {

constexpr size_t kMaxWatchers = 16;
// Longest partial line a client buffers while waiting for a newline before it drops the
// connection.
constexpr size_t kMaxLine = 256;

std::mutex g_watch;
SimListener g_server;
std::vector<int> g_watchers;
// Handles returned by Subscribe, kept so that Stop can unsubscribe the same observers.
int g_cardObserver = 0;
int g_keyObserver = 0;

// Runs on the listener's thread until the wake pipe becomes readable or poll fails for a reason
// other than EINTR.
void Accept() {
  for (;;) {
    pollfd fds[2] = {{g_server.listenFd, POLLIN, 0}, {g_server.wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    // Client sockets are non-blocking, so the sends in Tell never stall the event source.
    const int client = accept4(g_server.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    // A connection refused by the peer check is closed before any greeting is sent.
    if (!platform::PeerAllowed(client, static_cast<uid_t>(-1), "SIM WATCH", "CLIENT")) {
      close(client);
      continue;
    }
    std::lock_guard<std::mutex> lock(g_watch);
    // The greeting tells the watcher that it hears every line from now on.
    static const char kGreeting[] = "watching\n";
    // Once 16 watchers are connected, or if the whole greeting cannot be sent at once, the new
    // client is closed.
    if (g_watchers.size() >= kMaxWatchers ||
        send(client, kGreeting, sizeof kGreeting - 1, MSG_DONTWAIT | MSG_NOSIGNAL) != sizeof kGreeting - 1) {
      close(client);
      continue;
    }
    g_watchers.push_back(client);
  }
}

const char* ChangeLine(SlotChange change) {
  switch (change) {
    case SlotChange::Inserted: return "card inserted";
    case SlotChange::Removed: return "card removed";
    case SlotChange::Captured: return "card captured";
    // Other slot changes, such as Jammed, return null, and the card observer sends no line for
    // them.
    default: return nullptr;  // the device's own states are not watched
  }
}

}  // namespace

std::string WatchEndpoint::Path() { return platform::RuntimeDir() + "/sim/watch"; }

void WatchEndpoint::Tell(const std::string& line) {
  const std::string text = line + "\n";
  std::lock_guard<std::mutex> lock(g_watch);
  // i advances only when the watcher is kept, because erase shifts the next watcher into position
  // i.
  for (size_t i = 0; i < g_watchers.size();) {
    // A watcher that does not read is dropped, never waited for.
    if (send(g_watchers[i], text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
      close(g_watchers[i]);
      g_watchers.erase(g_watchers.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

bool WatchEndpoint::Start() {
  std::lock_guard<std::mutex> lock(g_watch);
  if (g_server.thread) return true;
  if (!g_server.Open(Path(), Accept)) return false;
  g_cardObserver = Terminal::Instance().Card().Subscribe([](SlotChange change) {
    if (const char* line = ChangeLine(change)) Tell(line);
  });
  g_keyObserver = PinPadKeys::Instance().Subscribe([](char key) {
    // Digits are masked during secure entry: '5' becomes "key *", while a non-digit key is sent as
    // it is.
    const bool secret = key >= '0' && key <= '9' && PinPadKeys::Instance().IsSecureEntry();
    Tell(std::string("key ") + (secret ? '*' : key));
  });
  return true;
}

void WatchEndpoint::Stop() {
  {
    std::lock_guard<std::mutex> lock(g_watch);
    if (!g_server.thread) return;
  }
  Terminal::Instance().Card().Unsubscribe(g_cardObserver);
  PinPadKeys::Instance().Unsubscribe(g_keyObserver);
  g_server.Close(Path());
  std::lock_guard<std::mutex> lock(g_watch);
  for (int w : g_watchers) close(w);
  g_watchers.clear();
}

WatchClient::WatchClient(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {
  // If the pipe cannot be made, both ends are set to -1 and Run returns at once, so the destructor
  // only joins the thread.
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

WatchClient::~WatchClient() {
  // One byte on the wake pipe wakes whichever poll in Run is waiting, so the join below returns.
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  thread_.join();
  if (wake_[0] >= 0) close(wake_[0]);
  if (wake_[1] >= 0) close(wake_[1]);
}

void WatchClient::Run() {
  if (wake_[0] < 0) return;
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    platform::UnixAddr addr(WatchEndpoint::Path());
    if (fd >= 0 && addr.ok() && connect(fd, addr.addr(), addr.len()) == 0 &&
        platform::PeerAllowed(fd, static_cast<uid_t>(-1), "SIM WATCH", "SERVER")) {
      std::string pending;
      char buf[512];
      for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (fds[1].revents & POLLIN) {
          connected_ = false;
          close(fd);
          return;
        }
        // A read of zero or less, meaning the peer closed or an error occurred, leaves the inner
        // loop and leads to a reconnect.
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
          const std::string line = pending.substr(0, eol);
          pending.erase(0, eol + 1);
          // The greeting marks the client connected and is not passed to onLine_.
          if (line == "watching") connected_ = true;
          else onLine_(line);
        }
        // A partial line over kMaxLine bytes with no newline ends this connection.
        if (pending.size() > kMaxLine) break;
      }
      connected_ = false;
    }
    if (fd >= 0) close(fd);
    // Not served (yet or any more): look again shortly.
    pollfd wake{wake_[0], POLLIN, 0};
    // This waits up to 200 ms before the next connect attempt, but returns at once if the
    // destructor wrote to the wake pipe.
    if (poll(&wake, 1, 200) > 0) return;
  }
}

}  // namespace sim
