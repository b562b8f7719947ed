// The note mix: allotments per second for 4 and 8 cassettes of one note type,
// both methods, through OCashBox::iAllotDispenseNotes (the candidate map, the
// hopper checks, the request table and the amount check, with the settings
// read at each mix as in the terminal). Baseline in the same run: a plain
// fill of the same request over an array of counts.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/AppGlobals.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"

namespace {

void SetUpTerminal(int cassettes, int method) {
  static bool once = false;
  if (!once) {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/note_mix_bench";
    std::filesystem::create_directories(dir + "/VARNEL/HLXConfig");
    setenv("ATM_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    g_oConfiguration.vSetRunFolder((dir + "/VARNEL").c_str());
    g_oConfiguration.vSetConfigPaths();
    once = true;
  }
  WritePrivateProfileStringA("CDM", "notesAllotMethod", method ? "1" : "0", g_oConfiguration.m_szCommonConfigPath);
  tCashBoxInfo boxes[32];
  OCashBox::vClearCashBoxInfo(boxes, 32);
  for (int i = 0; i < cassettes; ++i) {
    tCashBoxInfo& b = boxes[i];
    b = {};
    std::snprintf(b.szId, sizeof b.szId, "CAS%d", (i + 1) % 100);  // at most 32 boxes
    std::snprintf(b.szCurrency, sizeof b.szCurrency, "CNY");
    b.cHopper = static_cast<char>('1' + i);
    b.iNoteType = 1;
    b.iValue = 100;
    b.iRemaining = b.iLoaded = 40 + 7 * i;
    b.cStatus = '0';
  }
  OCashBox::GetInstance().vSetAllCashBox(boxes);
}

void BM_NoteMix(benchmark::State& state) {
  const int cassettes = static_cast<int>(state.range(0));
  SetUpTerminal(cassettes, static_cast<int>(state.range(1)));
  int32_t requested[8] = {cassettes * 30};
  for (auto _ : state) {
    const int rc = OCashBox::GetInstance().iAllotDispenseNotes(requested);
    if (rc != 0) state.SkipWithError("mix failed");
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(1) ? "proportional" : "fill");
}
BENCHMARK(BM_NoteMix)->Args({4, 0})->Args({4, 1})->Args({8, 0})->Args({8, 1});

void BM_BaselinePlainFill(benchmark::State& state) {
  const int cassettes = static_cast<int>(state.range(0));
  int counts[8];
  int allotted[8];
  for (auto _ : state) {
    for (int i = 0; i < cassettes; ++i) counts[i] = 40 + 7 * i;
    int want = cassettes * 30;
    for (int i = 0; i < cassettes; ++i) {
      allotted[i] = want < counts[i] ? want : counts[i];
      want -= allotted[i];
    }
    benchmark::DoNotOptimize(allotted);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselinePlainFill)->Arg(4)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
