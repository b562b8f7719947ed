/*
 * Runs the simulator's control socket, a Unix stream endpoint. Its listener thread serves one
 * client at a time and reads newline-terminated lines, dispatching each by its first word to a
 * handler added with Register. The built-in card and key handlers are registered once, on the
 * first Execute or Start. Start refuses when something already answers on the socket path, and
 * Stop signals the wake pipe that both the accept loop and the client loop poll. Send is the
 * client side: it writes one line and returns the first answer line.
 */
#include "sim/control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/runtime.h"
#include "listener.h"
#include "platform/unix_socket.h"
#include "sim/watch.h"

namespace sim {

void RegisterCardAndKeyCommands();

namespace {

std::mutex g_lock;
// Heap-allocated and never freed, so handlers stay reachable during static destruction; every
// access holds g_lock.
std::map<std::string, ControlEndpoint::Handler>& Handlers() {
  static auto* handlers = new std::map<std::string, ControlEndpoint::Handler>();
  return *handlers;
}
SimListener g_server;
std::once_flag g_builtins;

constexpr size_t kMaxLine = 8192;

void Serve(int client) {
  // A client that fails the platform peer check is closed without an answer.
  if (!platform::PeerAllowed(client, static_cast<uid_t>(-1), "SIM CONTROL", "CLIENT")) {
    close(client);
    return;
  }
  std::string pending;
  char buf[1024];
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {g_server.wake[0], POLLIN, 0}};
    // Ends the session after two seconds without input, on a poll error, or as soon as the wake
    // pipe signals shutdown.
    if (poll(fds, 2, 2000) <= 0 || (fds[1].revents & POLLIN)) break;
    const ssize_t n = read(client, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    // Only an unterminated buffer over 8192 bytes is refused; a long buffer that contains complete
    // lines is processed below.
    if (pending.size() > kMaxLine && pending.find('\n') == std::string::npos) {
      const char* err = "ERR LINE TOO LONG\n";
      (void)!write(client, err, strlen(err));
      break;
    }
    size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      // Accepts CRLF line endings as well as LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string answer = ControlEndpoint::Execute(line) + "\n";
      if (write(client, answer.data(), answer.size()) < 0) break;
    }
  }
  close(client);
}

void Loop() {
  for (;;) {
    pollfd fds[2] = {{g_server.listenFd, POLLIN, 0}, {g_server.wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) break;
    if (fds[0].revents & POLLIN) {
      const int client = accept4(g_server.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      // Clients are served inline on this thread, so a second client waits in the backlog until
      // the first disconnects or times out.
      if (client >= 0) Serve(client);
    }
  }
}

// Tells whether something already accepts connections on path, so Start does not take over a live
// endpoint.
bool Answers(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  platform::UnixAddr addr(path);
  const bool ok = addr.ok() && connect(fd, addr.addr(), addr.len()) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::string ControlEndpoint::Path() { return platform::RuntimeDir() + "/sim/control"; }

void ControlEndpoint::Register(const std::string& verb, Handler handler) {
  std::lock_guard<std::mutex> lock(g_lock);
  Handlers()[verb] = std::move(handler);
}

std::string ControlEndpoint::Execute(const std::string& line) {
  // Registering lazily lets Execute work even when Start was never called.
  std::call_once(g_builtins, RegisterCardAndKeyCommands);
  // The verb is everything before the first space: "card insert 2=123" gives verb "card" and args
  // "insert 2=123", and a line with no space has empty args.
  const size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string args = space == std::string::npos ? std::string() : line.substr(space + 1);
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = Handlers().find(verb);
    if (it == Handlers().end()) return "ERR UNKNOWN COMMAND";
    // The handler is copied so it runs without g_lock held, which lets handlers call Register or
    // take their own locks.
    handler = it->second;
  }
  return handler(args);
}

bool ControlEndpoint::Start() {
  std::call_once(g_builtins, RegisterCardAndKeyCommands);
  std::lock_guard<std::mutex> lock(g_lock);
  // An already running thread makes a repeated Start succeed without doing anything.
  if (g_server.thread) return true;
  const std::string path = Path();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (Answers(path) || !g_server.Open(path, Loop)) return false;
  WatchEndpoint::Start();
  return true;
}

void ControlEndpoint::Stop() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_server.thread) return;
  }
  WatchEndpoint::Stop();
  g_server.Close(Path());
}

std::string ControlEndpoint::Send(const std::string& line, int timeoutMs) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "ERR NO ENDPOINT";
  platform::UnixAddr addr(Path());
  if (!addr.ok() || connect(fd, addr.addr(), addr.len()) != 0) {
    close(fd);
    return "ERR NO ENDPOINT";
  }
  const std::string out = line + "\n";
  std::string answer;
  if (write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
    char buf[512];
    // Reads until a newline arrives or until a poll waits timeoutMs without data; anything after
    // the first line is dropped.
    while (answer.find('\n') == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) break;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (answer.empty()) return "ERR NO ANSWER";
  return answer.substr(0, answer.find('\n'));
}

}  // namespace sim
