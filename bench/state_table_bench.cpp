// Varnel's state table: a reload of 300 states from their files and a
// lookup of one state, as the state loop does at each step. Baselines in the
// same run: reading the same files' bytes (the floor of a load) and copying
// a record out of an array (the floor of a lookup).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <platform/path.h>

#include "base/OConfiguration.h"
#include "bench_support.h"
#include "states/CStateManager.h"

namespace {

constexpr int kStates = 300;
std::vector<std::string> g_files;

void BM_StateTableReload(benchmark::State& state) {
  for (auto _ : state) CStateManager::GetInstance().iReloadStateTables(0);
  if (CStateManager::GetInstance().iStateCount() < kStates) state.SkipWithError("states missing");
}
BENCHMARK(BM_StateTableReload)->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Rounds);

void BM_StateLookup(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    tStateRecord r = CStateManager::GetInstance().GetStateNoLog(n);
    benchmark::DoNotOptimize(r);
    n = (n + 7) % kStates;
  }
}
BENCHMARK(BM_StateLookup)->Apply(benchsupport::Rounds);

// Baseline: the bytes of every state file, read.
void BM_BaselineReadStateFiles(benchmark::State& state) {
  char buffer[CStateManager::kFileBuffer];
  for (auto _ : state) {
    for (const std::string& f : g_files) {
      FILE* in = fopen(f.c_str(), "rb");
      if (!in) continue;
      benchmark::DoNotOptimize(fread(buffer, 1, sizeof buffer - 1, in));
      fclose(in);
    }
  }
}
BENCHMARK(BM_BaselineReadStateFiles)->Unit(benchmark::kMicrosecond)->Apply(benchsupport::Rounds);

// Baseline: a record copied out of an array.
void BM_BaselineRecordCopy(benchmark::State& state) {
  std::vector<tStateRecord> table(kStates);
  int n = 0;
  for (auto _ : state) {
    tStateRecord r = table[static_cast<size_t>(n)];
    benchmark::DoNotOptimize(r);
    n = (n + 7) % kStates;
  }
}
BENCHMARK(BM_BaselineRecordCopy)->Apply(benchsupport::Rounds);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string dir = benchsupport::MakeRuntime("states");
  if (dir.empty()) return 1;
  // The sample bank's states, repeated under new numbers up to 300.
  std::vector<std::string> texts;
  for (const auto& e : std::filesystem::directory_iterator(ATM_SAMPLES_DIR "/bank/state")) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!t.empty()) texts.push_back(t);
  }
  const std::string run = dir + "/VARNEL";
  std::filesystem::create_directories(run + "/hlxconfig/state");
  std::filesystem::create_directories(run + "/hlxconfig/Localstate");
  std::filesystem::create_directories(run + "/hlxconfig/OS_Reserved_Named_State");
  for (int i = 0; i < kStates && !texts.empty(); ++i) {
    char name[16];
    snprintf(name, sizeof name, "%03d.txt", i);
    g_files.push_back(run + "/hlxconfig/state/" + name);
    std::ofstream(g_files.back(), std::ios::binary) << texts[static_cast<size_t>(i) % texts.size()];
  }
  g_oConfiguration.vSetRunFolder(platform::ToWindowsPath(run).c_str());
  g_oConfiguration.vSetConfigPaths();
  return benchsupport::RunAndRemove(dir, !g_files.empty(), "no sample states");
}
