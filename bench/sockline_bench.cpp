// Framed messages per second over loopback: the network library's client
// session (framing, receive assembly, queue, session log) against a plain
// socket that carries the same bytes, and against raw framing with a receive
// thread and a queue. The ratio is the library's overhead.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Network.h"
#include "bench_support.h"

namespace {

// Messages per iteration; items processed are iterations times kBurst, so rates read as messages
// per second.
constexpr int kBurst = 200;
constexpr int kSize = 200;

std::string g_dir;

// Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads back
// into *port.
int ListenLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::listen(fd, 4);
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A loopback connection: the accepted end, the listener and the client end.
int ConnectedPair(int* listener, int* client) {
  int port = 0;
  *listener = ListenLoopback(&port);
  *client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(*client, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  return ::accept(*listener, nullptr, nullptr);
}

// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE; on any error the
// rest of the bytes are dropped without a report.
void SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, static_cast<const void*>(bytes.data() + done), bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// kBurst messages of kSize bytes, each with a two-byte header, high byte first.
std::string Burst() {
  std::string one(2 + kSize, 'm');
  one[0] = static_cast<char>(kSize >> 8);
  one[1] = static_cast<char>(kSize & 0xFF);
  std::string all;
  for (int i = 0; i < kBurst; ++i) all += one;
  return all;
}

void BM_SocklineReceive(benchmark::State& state) {
  int port = 0;
  int listener = ListenLoopback(&port);
  // The session's settings file names the listener's port chosen just above, so the library's
  // client connects to this benchmark's listener.
  std::string ini = g_dir + "/NetWork.ini";
  std::ofstream(ini) << "[TcpClientSession-0]\nip=127.0.0.1\nport=" << port
                     << "\nnetheader=4\n[NetworkPara_client_0]\nConnectContinues=1\nReconnInterval=50\n";
  // The custom deleter releases the object through Release instead of delete; reset below does so
  // before the sockets close.
  std::unique_ptr<ONetwork, void (*)(ONetwork*)> net(new ONetwork(ini.c_str()), [](ONetwork* n) { n->Release(); });
  net->ExecuteCMD(nullptr, (g_dir + "/Log/").c_str(), nullptr, 0);
  net->StartService(0, 0);
  // Accepted only after StartService, since the library's session is the side that connects.
  int peer = ::accept(listener, nullptr, nullptr);
  while (net->GetNetworkStatus(0, 0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string burst = Burst();
  std::vector<char> buf(MAX_DATA_LEN);
  for (auto _ : state) {
    SendAll(peer, burst);
    for (int i = 0; i < kBurst; ++i) {
      int32_t len = 0;
      // Each message is retried until RecvData returns 0, so one iteration takes exactly kBurst
      // messages.
      while (net->RecvData(0, 0, 0, buf.data(), &len, 1000) != 0) {
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  net.reset();
  ::close(peer);
  ::close(listener);
}

void BM_PlainSocketReceive(benchmark::State& state) {
  int listener = -1, client = -1;
  int peer = ConnectedPair(&listener, &client);
  std::string burst = Burst();
  std::vector<char> buf(MAX_DATA_LEN);
  for (auto _ : state) {
    SendAll(peer, burst);
    size_t got = 0;
    // No framing: bytes are counted until the whole burst has arrived, whatever the recv
    // boundaries.
    while (got < burst.size()) {
      ssize_t n = ::recv(client, static_cast<void*>(buf.data()), buf.size(), 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  ::close(peer);
  ::close(client);
  ::close(listener);
}

// The floor with the library's shape: a receive thread that frames the bytes
// by their headers into a queue, and the caller taking them one by one.
void BM_RawFramingThreadAndQueue(benchmark::State& state) {
  int listener = -1, client = -1;
  int peer = ConnectedPair(&listener, &client);
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;
  std::thread reader([&] {
    std::vector<char> buf(MAX_DATA_LEN);
    std::string pending;
    for (;;) {
      ssize_t n = ::recv(client, static_cast<void*>(buf.data()), buf.size(), 0);
      if (n <= 0) return;
      // Bytes gather in pending because recv boundaries need not match message boundaries.
      pending.append(buf.data(), static_cast<size_t>(n));
      size_t at = 0;
      while (pending.size() - at >= 2) {
        // Length from the two header bytes, high first: 0x00, 0xC8 gives 200.
        size_t len = (static_cast<unsigned char>(pending[at]) << 8) | static_cast<unsigned char>(pending[at + 1]);
        // An incomplete message stays in pending until a later recv brings the rest.
        if (pending.size() - at - 2 < len) break;
        {
          std::lock_guard<std::mutex> g(m);
          queue.emplace_back(pending, at + 2, len);
        }
        cv.notify_one();
        at += 2 + len;
      }
      // Consumed messages are erased once per recv, not once per message, keeping any partial
      // tail.
      pending.erase(0, at);
    }
  });
  std::string burst = Burst();
  std::vector<char> out(MAX_DATA_LEN);
  for (auto _ : state) {
    SendAll(peer, burst);
    for (int i = 0; i < kBurst; ++i) {
      std::unique_lock<std::mutex> g(m);
      // The predicate covers a notify that came before the wait and spurious wakeups.
      cv.wait(g, [&] { return !queue.empty(); });
      memcpy(out.data(), queue.front().data(), queue.front().size());
      queue.pop_front();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  ::shutdown(client, SHUT_RDWR);
  reader.join();
  ::close(peer);
  ::close(client);
  ::close(listener);
}

// Registration order sets the run order: library, framed floor, then plain floor.
BENCHMARK(BM_SocklineReceive)->UseRealTime()->Apply(benchsupport::Rounds);
BENCHMARK(BM_RawFramingThreadAndQueue)->UseRealTime()->Apply(benchsupport::Rounds);
BENCHMARK(BM_PlainSocketReceive)->UseRealTime()->Apply(benchsupport::Rounds);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/sockline-bench-XXXXXX";
  g_dir = mkdtemp(tmpl);
  // The library's runtime folder lies inside the temporary folder, so the final remove_all clears
  // it too.
  setenv("ATM_RUNTIME_DIR", (g_dir + "/run").c_str(), 1);
  WSADATA data;
  // Winsock start-up, called before any library session is made.
  WSAStartup(MAKEWORD(2, 2), &data);
  benchmark::Initialize(&argc, argv);
  // Flags are not checked for unknown ones here, and the exit code is 0 whatever the benchmarks
  // report.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_dir);
  return 0;
}
