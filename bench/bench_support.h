// Shared set-up of the benchmarks: a private runtime folder, removed at the
// end, and the min statistic beside the default mean and median.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace benchsupport {

// Several rounds of a benchmark, reported as mean, median, min and spread.
inline void Rounds(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Makes the folder and points the platform layer at it; empty on failure.
inline std::string MakeRuntime(const char* name) {
  std::string dir = (std::filesystem::temp_directory_path() / (std::string("atm-bench-") + name + "-XXXXXX")).string();
  if (!mkdtemp(dir.data())) return "";
  setenv("ATM_RUNTIME_DIR", dir.c_str(), 1);
  return dir;
}

inline void RemoveRuntime(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

// Runs the benchmarks when the set-up is ready (else says why), then removes
// the folder; the program's exit code.
inline int RunAndRemove(const std::string& dir, bool ready, const char* why) {
  if (ready) benchmark::RunSpecifiedBenchmarks();
  else fprintf(stderr, "%s\n", why);
  benchmark::Shutdown();
  RemoveRuntime(dir);
  return ready ? 0 : 1;
}

}  // namespace benchsupport
