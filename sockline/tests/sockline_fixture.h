// Test fixtures of the network library: a loopback peer on plain POSIX
// sockets, a window that records the connection notifications, and helpers
// for the configuration file and the session logs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Network.h"
#include "test_support.h"

namespace sockline_test {

inline bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every log file of a folder, concatenated.
inline std::string ReadLogs(const std::string& folder) {
  std::string all;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) all += ReadFile(e.path().string());
  return all;
}

// Waits until the socket's received bytes have all been read by its owner,
// so that the next bytes sent to it make a read of their own.
inline bool Drained(SOCKET s, int ms = 5000) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return WaitFor(
      [s] {
        u_long pending = 0;
        return ioctlsocket(s, FIONREAD, &pending) == 0 && pending == 0;
      },
      ms);
}

inline size_t CountOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// A TCP peer on 127.0.0.1: listens, accepts one connection at a time, sends
// and receives raw bytes.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(int backlog = 8) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, static_cast<const void*>(&on), sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(listen_, backlog);
    socklen_t len = sizeof(a);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackPeer() {
    Drop();
    ::close(listen_);
  }
  int Port() const { return port_; }

  // Waits for the next connection; false on time-out.
  bool Accept(int ms = 5000) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    Drop();
    conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_ >= 0) ++accepted_;
    return conn_ >= 0;
  }
  int Accepted() const { return accepted_; }
  bool Connected() const { return conn_ >= 0; }

  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(conn_, static_cast<const void*>(bytes.data() + done), bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Sends the bytes in pieces, each read by the reader's socket before the next goes.
  void SendInPieces(const std::string& bytes, const std::vector<size_t>& cuts, SOCKET reader) {
    size_t from = 0;
    for (size_t cut : cuts) {
      Send(bytes.substr(from, cut - from));
      from = cut;
      Drained(reader);
    }
    Send(bytes.substr(from));
  }
  // Reads until count bytes arrived or ms passed.
  std::string Receive(size_t count, int ms = 5000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{conn_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      char buf[65536];
      ssize_t n = ::recv(conn_, static_cast<void*>(buf), std::min(sizeof(buf), count - got.size()), 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // True when the connection was closed by the other side within ms.
  bool PeerClosed(int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{conn_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      char c;
      ssize_t n = ::recv(conn_, static_cast<void*>(&c), 1, MSG_PEEK);
      if (n <= 0) return true;
    }
    return false;
  }
  void Drop() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
  }
  // Stops listening for good (the port refuses connections afterwards).
  void StopListening() {
    ::close(listen_);
    listen_ = -1;
  }

 private:
  int listen_ = -1;
  int conn_ = -1;
  int port_ = 0;
  int accepted_ = 0;
};

// A plain TCP client on 127.0.0.1 (for the server side), optionally bound to a local address.
class LoopbackClient {
 public:
  explicit LoopbackClient(int port, const char* local = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (local) {
      sockaddr_in l{};
      l.sin_family = AF_INET;
      inet_pton(AF_INET, local, &l.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&l), sizeof(l));
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  ~LoopbackClient() { ::close(fd_); }
  bool Ok() const { return ok_; }
  int Fd() const { return fd_; }
  void Send(const std::string& bytes) {
    ::send(fd_, static_cast<const void*>(bytes.data()), bytes.size(), MSG_NOSIGNAL);
  }
  std::string Receive(size_t count, int ms = 5000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      char buf[65536];
      ssize_t n = ::recv(fd_, static_cast<void*>(buf), std::min(sizeof(buf), count - got.size()), 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  bool Closed(int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      char c;
      if (::recv(fd_, static_cast<void*>(&c), 1, MSG_PEEK) <= 0) return true;
      return false;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// A hidden window on its own thread that records the lParam of every
// connection notification (message 9913) it is sent.
class StatusWindow {
 public:
  StatusWindow() {
    thread_ = std::thread([this] { Run(); });
    WaitFor([this] { return hwnd_.load() != nullptr; });
  }
  ~StatusWindow() {
    PostMessageA(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND Handle() const { return hwnd_; }
  std::string Command() const {
    return "HLXWND=" + std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(hwnd_.load())));
  }
  std::vector<LPARAM> Seen() {
    std::lock_guard<std::mutex> g(mu_);
    return seen_;
  }

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<StatusWindow*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    if (m == 9913 && self) {
      std::lock_guard<std::mutex> g(self->mu_);
      self->seen_.push_back(l);
      return 0;
    }
    if (m == WM_CLOSE) {
      DestroyWindow(h);
      return 0;
    }
    if (m == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcA(h, m, w, l);
  }
  void Run() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "SocklineTestStatus";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "SocklineTestStatus", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    hwnd_ = h;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  }

  std::thread thread_;
  std::atomic<HWND> hwnd_{nullptr};
  std::mutex mu_;
  std::vector<LPARAM> seen_;
};

// WinSock is started once per test program, as the host program does.
struct WinsockStarted {
  WinsockStarted() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
inline WinsockStarted g_winsock;

// Text made of the given byte values.
inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// The next received message of session 0, or "<none>" after the time-out.
inline std::string NextMessage(ONetwork& net, int timeoutMs) {
  std::vector<char> buf(MAX_DATA_LEN);
  int32_t len = -1;
  if (net.RecvData(0, 0, 0, buf.data(), &len, timeoutMs) != 0) return "<none>";
  return std::string(buf.data(), static_cast<size_t>(len));
}

// The messages "1000", "1001", ... as sent in one go: each is taken only
// once its RECEIVE line is in the log, and the lines are in order.
inline void ExpectEachLoggedBeforeTaken(ONetwork& net, const std::string& logs, int count) {
  for (int i = 0; i < count; ++i) {
    std::string got = NextMessage(net, 3000);
    ASSERT_EQ(std::to_string(1000 + i), got);
    ASSERT_NE(std::string::npos, ReadLogs(logs).find("RECEIVE:" + got + "\r\n")) << got;
  }
  std::string log = ReadLogs(logs);
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    size_t next = log.find("RECEIVE:" + std::to_string(1000 + i) + "\r\n\r\n", at);
    ASSERT_NE(std::string::npos, next) << i;
    at = next;
  }
}

}  // namespace sockline_test
