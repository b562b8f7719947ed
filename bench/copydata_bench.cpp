// Round trip of WM_COPYDATA between two programs: a 571,544-byte record (a
// transaction reply) and a 4-byte one, as time per message, beside two
// copies of the record and a raw Unix-socket round trip. The peer is this
// program started again with "--peer".
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr const char* kPeerTitle = "CopyData Bench Peer";
constexpr DWORD kReplySize = 571544;

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
    const unsigned char* p = static_cast<const unsigned char*>(cds->lpData);
    return static_cast<LRESULT>(cds->cbData) + (cds->cbData ? p[0] + p[cds->cbData - 1] : 0);
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

int RunPeer() {
  WNDCLASS wc{};
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = "BenchPeer";
  RegisterClass(&wc);
  if (!CreateWindowEx(0, "BenchPeer", kPeerTitle, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr)) return 2;
  printf("ready %d\n", static_cast<int>(getpid()));
  fflush(stdout);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
  return 0;
}

HWND g_peer = nullptr;
HWND g_self = nullptr;

void BM_CopyDataRoundTrip(benchmark::State& state) {
  std::vector<unsigned char> rec(static_cast<size_t>(state.range(0)), 0x5a);
  COPYDATASTRUCT cds{6, static_cast<DWORD>(rec.size()), rec.data()};
  const LRESULT expect = static_cast<LRESULT>(rec.size()) + 2 * 0x5a;
  for (auto _ : state) {
    LRESULT r = SendMessage(g_peer, WM_COPYDATA, reinterpret_cast<WPARAM>(g_self), reinterpret_cast<LPARAM>(&cds));
    if (r != expect) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CopyDataRoundTrip)->Arg(4)->Arg(kReplySize)->UseRealTime()->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Rounds);

// The floor of the small record: a 4-byte round trip over a raw Unix-domain
// socket to an echoing child process.
void BM_RawUnixSocketRoundTrip(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    char b[4];
    while (read(sv[1], b, sizeof b) == static_cast<ssize_t>(sizeof b) &&
           write(sv[1], b, sizeof b) == static_cast<ssize_t>(sizeof b)) {
    }
    _exit(0);
  }
  close(sv[1]);
  char b[4] = {1, 2, 3, 4};
  for (auto _ : state) {
    if (write(sv[0], b, sizeof b) != static_cast<ssize_t>(sizeof b) ||
        read(sv[0], b, sizeof b) != static_cast<ssize_t>(sizeof b)) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  close(sv[0]);
  if (child > 0) waitpid(child, nullptr, 0);
}
BENCHMARK(BM_RawUnixSocketRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Rounds);

// The floor to compare with: copying the record twice.
void BM_CopyRecordTwice(benchmark::State& state) {
  std::vector<unsigned char> a(kReplySize, 1), b(kReplySize), c(kReplySize);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), a.size());
    memcpy(c.data(), b.data(), b.size());
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyRecordTwice)->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Rounds);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--peer") == 0) return RunPeer();
  // Flags first: --help and a bad flag end the program before a peer or a
  // folder exists.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // A runtime folder of our own, shared with the peer.
  std::string dir = (std::filesystem::temp_directory_path() / "atm-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  setenv("ATM_RUNTIME_DIR", dir.c_str(), 1);
  int rc = 1;
  FILE* peer = nullptr;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    peer = popen((std::string("exec '") + self + "' --peer").c_str(), "r");
  }
  char line[64] = {0};
  if (!peer || !fgets(line, sizeof line, peer) || strncmp(line, "ready", 5) != 0) {
    fprintf(stderr, "peer did not start\n");
  } else {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "BenchSelf";
    RegisterClass(&wc);
    g_self = CreateWindowEx(0, "BenchSelf", "CopyData Bench", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    g_peer = FindWindow(nullptr, kPeerTitle);
    if (g_peer) {
      benchmark::RunSpecifiedBenchmarks();
      rc = 0;
    } else {
      fprintf(stderr, "peer window not found\n");
    }
  }
  benchmark::Shutdown();
  if (peer) {
    // The peer ends on WM_CLOSE; without its window, end it by its process id.
    if (g_peer) {
      PostMessage(g_peer, WM_CLOSE, 0, 0);
    } else if (line[0]) {
      pid_t pid = 0;
      if (sscanf(line, "ready %d", &pid) == 1 && pid > 0) kill(pid, SIGTERM);
    }
    pclose(peer);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
