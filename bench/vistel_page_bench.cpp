// A presenter command to its page loaded in the engine, against the engine's
// own load of the same page file, in one run: the ratio is the display
// program's share. Run from any folder; the program folder is made in the
// runtime folder with the sample main frame page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "platform/path.h"
#include "platform/runtime.h"
#include "player/CScreenCoordinator.h"
#include "player/PlayerText.h"
#include "view/CVistelEdgeView.h"

namespace {

// The view made in main; WaitLoaded and the engine load benchmark both use it, so main must set it
// before the benchmarks run.
CVistelEdgeView* g_view = nullptr;

// Polls the event without blocking and drives the view with PumpPage(20) between polls; after 500
// rounds the page counts as not loaded.
bool WaitLoaded(HANDLE loaded) {
  for (int i = 0; i < 500; ++i) {
    if (WaitForSingleObject(loaded, 0) == WAIT_OBJECT_0) return true;
    g_view->PumpPage(20);
  }
  return false;
}

void BM_PresenterCommandToPageLoaded(benchmark::State& state) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  tScreenCommand c;
  c.vFromBytes(nullptr, 0);
  // Built once outside the loop, so each round times only queueing the command and loading its
  // page.
  c.iCommand = SCREENCMD_SHOWSCRIPT;
  bPutCommandText(c, 0, 4097, u"\f\x0F" u"BCWELCOME\x0F" u"DCPLEASE INSERT YOUR CARD");
  for (auto _ : state) {
    // Resetting first keeps a signal left from the previous round from ending this wait at once.
    ResetEvent(conf->m_hHtmlLoadlCompleted);
    conf->m_bSignalOnScreenEnd = 1;
    CScreenCoordinator::oGetInstance()->vAddCommand(&c);
    // The loop breaks after SkipWithError, as the benchmark library expects no further iterations.
    if (!WaitLoaded(conf->m_hHtmlLoadlCompleted)) {
      state.SkipWithError("the page did not load");
      break;
    }
  }
}
BENCHMARK(BM_PresenterCommandToPageLoaded)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_EngineLoadOfTheSamePageFile(benchmark::State& state) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  // Read and widened once; each round reloads this file straight into the engine and waits on the
  // same event.
  const std::u16string page = sWide(CExtendEdgeView::sPageFilePath(1));
  for (auto _ : state) {
    ResetEvent(conf->m_hHtmlLoadlCompleted);
    g_view->m_bSignalOnLoad = 1;
    g_view->LoadChildFrameSrc(page);
    if (!WaitLoaded(conf->m_hHtmlLoadlCompleted)) {
      state.SkipWithError("the page did not load");
      break;
    }
  }
}
BENCHMARK(BM_EngineLoadOfTheSamePageFile)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

// Exit code 2 means the copied folder could not be entered, and 3 that the devices did not come up
// within 300 rounds of PumpPage(100).
int main(int argc, char** argv) {
  const std::string folder = platform::RuntimeDir() + "/vistel_page_bench/Vistel";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/debuglog");
  std::filesystem::copy(std::filesystem::path(VISTEL_SAMPLES_DIR), folder, std::filesystem::copy_options::recursive);
  if (chdir(folder.c_str()) != 0) return 2;
  CConfiguration::oResetInstance(platform::ToWindowsPath(folder) + "\\Vistel.exe");
  auto view = std::make_unique<CVistelEdgeView>();
  g_view = view.get();
  view->OnInitialUpdate();
  for (int i = 0; i < 300 && !view->m_bDevicesInitialised; ++i) view->PumpPage(100);
  if (!view->m_bDevicesInitialised) return 3;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
