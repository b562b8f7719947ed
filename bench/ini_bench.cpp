// INI access as HLX and Varnel do it: reads of string and number keys and a
// write that changes nothing, through the platform layer's profile calls,
// over a copy of the sample ZEPConfig.ini. Baselines in the same run: reading
// the whole file and finding the key (the floor without a cache) and a
// lookup in a map in memory (the floor with one), and one stat of the file
// (what a cache costs that stats it per read).
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <platform/path.h>

#include "bench_support.h"

namespace {

std::string g_native;   // the copy of the file
std::string g_windows;  // its name for the profile calls
std::string g_recent;   // another copy, its time ahead: changed "just now" for the whole run
std::string g_otherCase;  // a copy in a folder of its own, named in another case than its folder and file
std::vector<std::pair<std::string, std::string>> g_keys;  // section, key
std::map<std::string, std::string> g_values;              // "section\nkey" -> value

void ReadKeys(const std::string& text) {
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
    } else if (!section.empty() && line[0] != ';') {
      const size_t eq = line.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      g_keys.emplace_back(section, line.substr(0, eq));
      g_values.emplace(section + "\n" + line.substr(0, eq), line.substr(eq + 1));
    }
  }
}

// String reads of every key in turn through this name.
void ReadStrings(benchmark::State& state, const std::string& name) {
  char value[512];
  size_t i = 0;
  for (auto _ : state) {
    const auto& k = g_keys[i++ % g_keys.size()];
    GetPrivateProfileStringA(k.first.c_str(), k.second.c_str(), "", value, sizeof value, name.c_str());
    benchmark::DoNotOptimize(value);
  }
}

void BM_ProfileReadString(benchmark::State& state) { ReadStrings(state, g_windows); }
BENCHMARK(BM_ProfileReadString)->Apply(benchsupport::Rounds);

void BM_ProfileReadInt(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    const auto& k = g_keys[i++ % g_keys.size()];
    benchmark::DoNotOptimize(GetPrivateProfileIntA(k.first.c_str(), k.second.c_str(), 0, g_windows.c_str()));
  }
}
BENCHMARK(BM_ProfileReadInt)->Apply(benchsupport::Rounds);

// Reads of a file changed within the last seconds: read again each time, not parsed.
void BM_ProfileReadRecentlyChanged(benchmark::State& state) { ReadStrings(state, g_recent); }
BENCHMARK(BM_ProfileReadRecentlyChanged)->Apply(benchsupport::Rounds);

// Reads through a name of another case than the file's and its folder's, as
// HLX names "hlxconfig\\zepconfig.ini".
void BM_ProfileReadOtherCase(benchmark::State& state) { ReadStrings(state, g_otherCase); }
BENCHMARK(BM_ProfileReadOtherCase)->Apply(benchsupport::Rounds);

// Baseline: one stat of the file.
void BM_BaselineStat(benchmark::State& state) {
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(stat(g_native.c_str(), &st));
}
BENCHMARK(BM_BaselineStat)->Apply(benchsupport::Rounds);

// A write of the value the key holds already.
void BM_ProfileWriteUnchanged(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    const auto& k = g_keys[i++ % g_keys.size()];
    const std::string& v = g_values[k.first + "\n" + k.second];
    WritePrivateProfileStringA(k.first.c_str(), k.second.c_str(), v.c_str(), g_windows.c_str());
  }
}
BENCHMARK(BM_ProfileWriteUnchanged)->Apply(benchsupport::Rounds);

// Baseline: the whole file read and the key found in it.
void BM_BaselineReadFileAndFind(benchmark::State& state) {
  std::vector<char> bytes(1 << 20);
  size_t i = 0;
  for (auto _ : state) {
    const auto& k = g_keys[i++ % g_keys.size()];
    FILE* f = fopen(g_native.c_str(), "rb");
    if (!f) {
      state.SkipWithError("file gone");
      break;
    }
    const size_t n = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::string_view text(bytes.data(), n);
    const size_t s = text.find("[" + k.first + "]");
    benchmark::DoNotOptimize(text.find(k.second + "=", s == std::string_view::npos ? 0 : s));
  }
}
BENCHMARK(BM_BaselineReadFileAndFind)->Apply(benchsupport::Rounds);

// Baseline: the value from a map in memory.
void BM_BaselineMapLookup(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    const auto& k = g_keys[i++ % g_keys.size()];
    benchmark::DoNotOptimize(g_values.find(k.first + "\n" + k.second));
  }
}
BENCHMARK(BM_BaselineMapLookup)->Apply(benchsupport::Rounds);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string dir = benchsupport::MakeRuntime("ini");
  if (dir.empty()) return 1;
  std::ifstream in(ATM_SAMPLES_DIR "/VARNEL/HLXConfig/ZEPConfig.ini", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  g_native = dir + "/ZEPConfig.ini";
  std::ofstream(g_native, std::ios::binary) << text.str();
  g_windows = platform::ToWindowsPath(g_native);
  // The copy keeps the sample's time, as an installed file does.
  struct stat st {};
  if (stat(ATM_SAMPLES_DIR "/VARNEL/HLXConfig/ZEPConfig.ini", &st) == 0) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, g_native.c_str(), times, 0);
  }
  const std::string recent = dir + "/Recent.ini";
  std::ofstream(recent, std::ios::binary) << text.str();
  struct timespec ahead[2] = {};
  clock_gettime(CLOCK_REALTIME, &ahead[1]);
  ahead[1].tv_sec += 3600;
  ahead[0] = ahead[1];
  utimensat(AT_FDCWD, recent.c_str(), ahead, 0);
  g_recent = platform::ToWindowsPath(recent);
  mkdir((dir + "/HLXConfig").c_str(), 0755);
  std::ofstream(dir + "/HLXConfig/ZEPConfig.ini", std::ios::binary) << text.str();
  g_otherCase = platform::ToWindowsPath(dir) + "\\hlxconfig\\zepconfig.ini";
  // Copying set the file's change time to now; the profile calls trust their
  // cache of a file only once its times are 2 s old.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ReadKeys(text.str());
  if (!g_keys.empty()) printf("%zu keys of %zu bytes\n", g_keys.size(), text.str().size());
  return benchsupport::RunAndRemove(dir, !g_keys.empty(), "no keys in the sample file");
}
