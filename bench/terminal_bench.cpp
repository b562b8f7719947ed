// The whole simulated terminal, as the program tests run it (real Varnel,
// HLX, the test host and the stand-ins from a laid-out install tree):
//  - power-up to in service: Varnel started with its peers up, to the trace
//    line of the zero state in service; beside a trivial program of the tree
//    started and ended in the same run;
//  - one fast cash withdrawal, card in to idle again, with the host answering
//    at once and the simulated devices without delays; beside a raw loopback
//    round trip of a request and a reply of a host message's size;
//    "request_to_reply_ms" is the median of Varnel's request to the reply in
//    Varnel (trace times, 1 ms steps), "request_to_reply_max_ms" the longest of
//    the round, "hlx_cpu_ms" HLX's CPU per withdrawal.
// Figures are wall times in milliseconds (manual time), min and median of the rounds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <memory>

#include "bench_support.h"
#include "terminal.h"

namespace {

using terminal::Terminal;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// Waits (polling every millisecond) until done, at most ms.
template <class Done>
bool BenchWait(Done done, int ms = 30000) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The position of text in Varnel's trace after from, npos when it did not come.
size_t BenchTrace(const Terminal& t, const std::string& text, size_t from) {
  size_t at = std::string::npos;
  BenchWait([&] { return (at = t.Trace().find(text, from)) != std::string::npos; });
  return at;
}

bool Failed() { return ::testing::Test::HasFatalFailure(); }

// The time of day (ms) of the trace line holding at ("YYYY-MM-DD HH:MM:SS.mmm text"); -1 if unreadable.
double TraceLineMs(const std::string& trace, size_t at) {
  const size_t begin = trace.rfind('\n', at);
  const size_t line = begin == std::string::npos ? 0 : begin + 1;
  int h = 0, m = 0, sec = 0, ms = 0;
  if (line + 23 > trace.size() || sscanf(trace.c_str() + line + 11, "%2d:%2d:%2d.%3d", &h, &m, &sec, &ms) != 4) return -1;
  return ((h * 60.0 + m) * 60.0 + sec) * 1000.0 + ms;
}

// Varnel's request to the reply in Varnel: from the trace line of the request
// sent to the next line, which Varnel writes once the reply is in; -1 if not found.
double RequestToReplyMs(const std::string& trace, size_t from) {
  const size_t sent = trace.find("TRANSACTION REQUEST SENT", from);
  if (sent == std::string::npos) return -1;
  size_t next = trace.find('\n', sent);
  while (next != std::string::npos && next + 1 < trace.size() && !std::isdigit(static_cast<unsigned char>(trace[next + 1])))
    next = trace.find('\n', next + 1);  // the text of a line continued on the next
  if (next == std::string::npos || next + 1 >= trace.size()) return -1;
  const double a = TraceLineMs(trace, sent), b = TraceLineMs(trace, next + 1);
  return a < 0 || b < a ? -1 : b - a;
}

// CPU time (ms) the program at exe has used so far, its ended threads
// included (the process's CPU clock); -1 when the program is not running.
double ProgramCpuMs(const fs::path& exe) {
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(proc.path() / "exe", ec) != exe) continue;
    clockid_t clock;
    struct timespec used {};
    if (clock_getcpuclockid(static_cast<pid_t>(std::stol(pid)), &clock) != 0 || clock_gettime(clock, &used) != 0)
      return -1;
    return used.tv_sec * 1e3 + used.tv_nsec / 1e6;
  }
  return -1;
}

int g_round = 0;
// The trees kept between rounds, ended before the runtime folder goes.
std::unique_ptr<Terminal> g_tree, g_inService;

// A fresh install tree each round; the clock runs from Varnel's start to in
// service. "with_peers_ms" adds the start of the host, HLX and the stand-ins.
void BM_PowerUpToInService(benchmark::State& state) {
  double peers = 0;
  for (auto _ : state) {
    auto t = std::make_unique<Terminal>("powerup" + std::to_string(++g_round));
    // Line up at the first poll that finds the connection.
    t->Zep("ReconnectInterval", "time=0");
    const fs::path hlx = t->root() / "VARNEL" / "HLXConfig";
    fs::copy(terminal::Bank() / "state", hlx / "state", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(terminal::Bank() / "fit", hlx / "fit", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const auto begin = Clock::now();
    t->StartPeers();
    if (Failed()) return state.SkipWithError("the peers did not start");
    const auto varnel = Clock::now();
    t->StartVarnel();
    if (Failed()) return state.SkipWithError("Varnel did not start");
    if (!BenchWait([&] { return t->Journal().find("ENTER OUTOFSERVICE MODE") != std::string::npos; }))
      return state.SkipWithError("no out of service");
    t->Host("send 1<FS>000<FS><FS>1");
    if (BenchTrace(*t, "INSERVICE: ZERO STATE 000.", 0) == std::string::npos)
      return state.SkipWithError("not in service");
    state.SetIterationTime(Ms(varnel) / 1000);
    peers += Ms(begin);
    t.reset();
  }
  state.counters["with_peers_ms"] = benchmark::Counter(peers / static_cast<double>(state.iterations()));
}

// Baseline: a program of the tree (linked to the same libraries) started and ended.
void BM_TrivialProgramOfTheTree(benchmark::State& state) {
  if (!g_tree) g_tree = std::make_unique<Terminal>("trivial");
  const std::string program = (g_tree->root() / "outside" / "rasdial").string();
  for (auto _ : state) {
    const auto begin = Clock::now();
    pid_t pid = atm_test::Spawn({program}, "");
    if (pid <= 0 || install_tree::WaitExit(pid, 10000) == -1000) return state.SkipWithError("no trivial program");
    state.SetIterationTime(Ms(begin) / 1000);
  }
}

// One terminal in service for every round of the withdrawal.
Terminal* InService() {
  if (!g_inService) {
    g_inService = std::make_unique<Terminal>("transaction");
    // No close state delay: the card taken, straight back to idle.
    g_inService->Zep("HLXENPARAM", "t02=0");
    g_inService->PowerUpConfigured();
  }
  return Failed() ? nullptr : g_inService.get();
}

void BM_FastCashCardToIdle(benchmark::State& state) {
  Terminal* t = InService();
  if (!t) return state.SkipWithError("no terminal in service");
  const terminal::Card card = terminal::TestCard("magnetic");
  const auto ok = [](const std::string& line) { return BenchWait([&] { return Terminal::Sim(line) == "OK"; }); };
  const fs::path hlx = fs::canonical(t->root() / "HLX" / "HLX");
  const double hlxCpuBefore = ProgramCpuMs(hlx);
  std::vector<double> requestToReply;
  for (auto _ : state) {
    size_t at = t->Trace().size();
    const size_t start = at;
    const auto begin = Clock::now();
    if (!ok(card.InsertLine()) || (at = BenchTrace(*t, "STATE 001 TYPE B", at)) == std::string::npos ||
        !ok("keys " + card.pin) || (at = BenchTrace(*t, "STATE 004 TYPE E", at)) == std::string::npos ||
        !ok("keys A") || (at = BenchTrace(*t, "STATE 010 TYPE E", at)) == std::string::npos || !ok("keys A") ||
        !ok("cash take") || !ok("card take") ||
        (at = BenchTrace(*t, "----> TRANSACTION END", at)) == std::string::npos ||
        BenchTrace(*t, "SHOW SCREEN 010", at) == std::string::npos)
      return state.SkipWithError("the withdrawal did not come back to idle");
    state.SetIterationTime(Ms(begin) / 1000);
    const double r = RequestToReplyMs(t->Trace(), start);
    if (r >= 0) requestToReply.push_back(r);
  }
  if (!requestToReply.empty()) {
    std::sort(requestToReply.begin(), requestToReply.end());
    state.counters["request_to_reply_ms"] = requestToReply[requestToReply.size() / 2];
    state.counters["request_to_reply_max_ms"] = requestToReply.back();
  }
  const double hlxCpu = ProgramCpuMs(hlx);
  if (hlxCpuBefore >= 0 && hlxCpu >= 0)
    state.counters["hlx_cpu_ms"] = benchmark::Counter((hlxCpu - hlxCpuBefore) / static_cast<double>(state.iterations()));
}

// Baseline: a request and a reply of a host message's size over a loopback
// TCP connection, with the same two-byte length header.
void BM_RawHostRoundTrip(benchmark::State& state) {
  constexpr size_t kRequest = 160, kReply = 120;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return state.SkipWithError("no loopback listener");
  const auto full = [](int fd, char* p, size_t n, bool out) {
    while (n) {
      const ssize_t r = out ? write(fd, p, n) : read(fd, p, n);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  };
  std::thread host([&] {
    const int c = accept(listener, nullptr, nullptr);
    std::vector<char> in(2 + kRequest), out(2 + kReply, 'R');
    out[0] = 0;
    out[1] = static_cast<char>(kReply);
    while (c >= 0 && full(c, in.data(), in.size(), false) && full(c, out.data(), out.size(), true)) {
    }
    if (c >= 0) close(c);
  });
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::vector<char> out(2 + kRequest, 'Q'), in(2 + kReply);
    out[0] = 0;
    out[1] = static_cast<char>(kRequest);
    for (auto _ : state) {
      const auto begin = Clock::now();
      if (!full(fd, out.data(), out.size(), true) || !full(fd, in.data(), in.size(), false))
        return state.SkipWithError("loopback failed");
      state.SetIterationTime(Ms(begin) / 1000);
    }
  } else {
    state.SkipWithError("no loopback connection");
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
  host.join();
  close(listener);
}

void Ms3(benchmark::internal::Benchmark* b) {
  benchsupport::Rounds(b);
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_TrivialProgramOfTheTree)->Apply(Ms3)->Iterations(10);
BENCHMARK(BM_PowerUpToInService)->Apply(Ms3)->Iterations(1);
BENCHMARK(BM_RawHostRoundTrip)->Apply(Ms3)->Iterations(1000);
BENCHMARK(BM_FastCashCardToIdle)->Apply(Ms3)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  atm_test::UseFreshRuntimeDir();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_inService.reset();
  g_tree.reset();
  atm_test::RemoveRuntimeDir();
  return 0;
}
