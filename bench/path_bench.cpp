// Case-blind path look-ups as the display program and HLX make them: names
// missing from a folder of 1000 files and from one of 8 (a new name each
// time, as a screen search tries them), the same missing name again, and a
// name spelt in another case than its file. Baselines in the same run: one stat of a missing name (the
// floor of any look-up) and one read of the large folder (what a look-up
// costs that reads it).
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <platform/path.h>

#include "bench_support.h"

namespace {

std::string g_large;  // native folder of 1000 files
std::string g_largeWindows;
std::string g_smallWindows;  // Windows name of a folder of 8 files
std::string g_otherCase;     // Windows name of one of the large folder's files, in another case

std::vector<std::string> Names(const std::string& folder, const char* stem) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back(folder + "\\" + stem + std::to_string(i) + ".HTM");
  return names;
}

void MissingNames(benchmark::State& state, const std::string& folder) {
  const std::vector<std::string> names = Names(folder, "missing");
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::MapPath(names[i]));
    i = (i + 1) % names.size();
  }
}

void BM_MissingNameLargeFolder(benchmark::State& state) { MissingNames(state, g_largeWindows); }
BENCHMARK(BM_MissingNameLargeFolder)->Apply(benchsupport::Rounds);

void BM_MissingNameSmallFolder(benchmark::State& state) { MissingNames(state, g_smallWindows); }
BENCHMARK(BM_MissingNameSmallFolder)->Apply(benchsupport::Rounds);

// One missing name asked again and again, its folder spelt in another case.
void BM_SameMissingNameAgain(benchmark::State& state) {
  const std::string name = g_smallWindows + "\\missing.htm";
  for (auto _ : state) benchmark::DoNotOptimize(platform::MapPath(name));
}
BENCHMARK(BM_SameMissingNameAgain)->Apply(benchsupport::Rounds);

void BM_NameInOtherCase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::MapPath(g_otherCase));
}
BENCHMARK(BM_NameInOtherCase)->Apply(benchsupport::Rounds);

void BM_BaselineStatMissing(benchmark::State& state) {
  const std::string missing = g_large + "/missing.htm";
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(::lstat(missing.c_str(), &st));
}
BENCHMARK(BM_BaselineStatMissing)->Apply(benchsupport::Rounds);

void BM_BaselineReadLargeFolder(benchmark::State& state) {
  for (auto _ : state) {
    DIR* d = ::opendir(g_large.c_str());
    size_t n = 0;
    while (d && ::readdir(d)) ++n;
    if (d) ::closedir(d);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_BaselineReadLargeFolder)->Apply(benchsupport::Rounds);

bool MakeFolder(const std::string& path, int files) {
  if (::mkdir(path.c_str(), 0755) != 0) return false;
  for (int i = 0; i < files; ++i) std::ofstream(path + "/Page" + std::to_string(i) + ".htm") << "x";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string dir = benchsupport::MakeRuntime("path");
  if (dir.empty()) return 1;
  g_large = dir + "/Screens";
  const bool ready = MakeFolder(g_large, 1000) && MakeFolder(dir + "/Small", 8);
  g_largeWindows = platform::ToWindowsPath(dir) + "\\SCREENS";
  g_smallWindows = platform::ToWindowsPath(dir) + "\\small";
  g_otherCase = g_largeWindows + "\\page500.HTM";
  // The folders are changed a while before the look-ups, as installed ones are.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return benchsupport::RunAndRemove(dir, ready, "cannot make the folders");
}
