// Requests over the named-pipe library, as the control-application reviews
// make them (the library keeps the connection between requests), against a
// raw Unix-domain socket in the same run: the same bytes over one kept
// connection (the floor with reuse) and over a new connection per request.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <CIConduix.h>

#include "bench_support.h"

namespace {

// Bytes in each request, answer and raw echo message; the raw echo reads exactly this many before
// writing back, so every baseline must send whole kSize blocks.
constexpr int kSize = 200;
// The one pipe name that StartServer serves and that both pipe benchmarks' clients address.
const char kPipe[] = "BENCH_ECHO";
std::string g_socketPath;

// Serves the pipe benchmarks by sending each received message straight back, so a request of kSize
// bytes gets an answer of kSize bytes; the destructor stops the server when main's scope ends.
class EchoServer : public CIConduix {
 public:
  ~EchoServer() override { StopServer(); }
  void OnReceive(const unsigned char* data, DWORD length, ULONG_PTR) override {
    SendDataByServer(data, static_cast<int>(length));
  }
};

// Loops because one read may return fewer bytes than asked; a return of 0 (peer closed) or an
// error gives false, which ends an echo loop or fails a baseline.
bool ReadAll(int fd, char* p, size_t n) {
  while (n) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Same loop for writes: partial writes are resumed from where the last one stopped.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n) {
    const ssize_t r = write(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A raw echo of kSize-byte messages on every connection, one thread each.
class RawEcho {
 public:
  // On a failed bind or listen no accept thread starts, so the baselines fail to connect and end
  // with "echo failed".
  explicit RawEcho(const std::string& path) {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 64) != 0) return;
    m_thread = std::thread([this] {
      for (;;) {
        const int c = accept(m_fd, nullptr, nullptr);
        // The destructor sets m_stop and then shuts the listener down; the blocked accept then
        // fails, or a connection accepted at that moment is closed unserved, and the thread
        // returns.
        if (c < 0 || m_stop) {
          if (c >= 0) close(c);
          return;
        }
        // Each connection gets its own detached thread, so the per-request baseline can open a new
        // one while the last is still closing; the thread ends once its client closes.
        std::thread([c] {
          char buf[kSize];
          while (ReadAll(c, buf, sizeof buf) && WriteAll(c, buf, sizeof buf)) {
          }
          close(c);
        }).detach();
      }
    });
  }
  // m_stop must be set before the shutdown wakes accept, and the join must come before close so
  // the accept thread never uses a closed descriptor.
  ~RawEcho() {
    m_stop = true;
    shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    close(m_fd);
  }

 private:
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Returns -1 when the connection fails, closing the new socket first.
int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void BM_PipeRequestAndAnswer(benchmark::State& state) {
  CIConduix client(1);
  std::vector<char> request(kSize, 'r'), answer(kSize);
  for (auto _ : state) {
    // A round trip counts only when the full kSize-byte echo comes back within the 5000 timeout.
    if (client.SendAndRecv(kPipe, request.data(), kSize, answer.data(), kSize, 5000) != kSize) {
      state.SkipWithError("no answer");
      break;
    }
  }
}
BENCHMARK(BM_PipeRequestAndAnswer)->UseRealTime()->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Rounds);

void BM_PipeOneWay(benchmark::State& state) {
  CIConduix client(1);
  std::vector<char> request(kSize, 'r');
  for (auto _ : state) {
    // Only the send is timed; the server's echo is never read here.
    if (client.SendData(kPipe, request.data(), kSize) != kSize) {
      state.SkipWithError("not taken");
      break;
    }
  }
}
BENCHMARK(BM_PipeOneWay)->UseRealTime()->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Rounds);

// Baseline: the same round trip on one kept connection.
void BM_BaselineKeptConnection(benchmark::State& state) {
  // Connected once, outside the timed loop; if that fails the first iteration skips with an error.
  const int fd = Connect(g_socketPath);
  char buf[kSize] = {};
  for (auto _ : state) {
    if (fd < 0 || !WriteAll(fd, buf, sizeof buf) || !ReadAll(fd, buf, sizeof buf)) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  if (fd >= 0) close(fd);
}
BENCHMARK(BM_BaselineKeptConnection)->UseRealTime()->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Rounds);

// Baseline: a raw connection for each round trip.
void BM_BaselineConnectionPerRequest(benchmark::State& state) {
  char buf[kSize] = {};
  for (auto _ : state) {
    // Connect and close sit inside the timed loop, so their cost is part of each round trip.
    const int fd = Connect(g_socketPath);
    const bool ok = fd >= 0 && WriteAll(fd, buf, sizeof buf) && ReadAll(fd, buf, sizeof buf);
    if (fd >= 0) close(fd);
    if (!ok) {
      state.SkipWithError("echo failed");
      break;
    }
  }
}
BENCHMARK(BM_BaselineConnectionPerRequest)->UseRealTime()->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Rounds);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string dir = benchsupport::MakeRuntime("pipe");
  if (dir.empty()) return 1;
  EchoServer server;
  g_socketPath = dir + "/raw-echo";
  RawEcho raw(g_socketPath);
  // Benchmarks run only if StartServer returns 0; otherwise the message is printed and the exit
  // code is 1.
  return benchsupport::RunAndRemove(dir, server.StartServer(kPipe, 1048576, 5000) == 0, "pipe not served");
}
