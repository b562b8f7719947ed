// Install trees for the configuration and shared-buffer tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/ConfigTrace.h"
#include "base/OBufferMgr.h"
#include "test_support.h"

namespace cfgtest {

namespace fs = std::filesystem;

inline fs::path SamplesDir() { return fs::path(atm_test::SourceRoot()) / "samples"; }

inline void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty install tree (root/VARNEL is the run folder), or a copy of the
// sample tree with the DDC overlay when asked.
inline fs::path MakeTree(const std::string& name, bool samples = false, bool ddc = false) {
  fs::path root = atm_test::MakeScratchDir(name);
  fs::create_directories(root / "VARNEL" / "HLXConfig");
  fs::create_directories(root / "VARNEL" / "DDCConfig");
  if (samples) {
    fs::copy(SamplesDir(), root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (ddc) {
      fs::copy(SamplesDir() / "dialects" / "DDC", root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
  }
  return root;
}

// Collects the trace lines.
struct TraceCapture {
  std::vector<std::string> lines;
  TraceCapture() {
    cfgtrace::SetSink([this](const std::string& l) { lines.push_back(l); });
  }
  ~TraceCapture() { cfgtrace::SetSink(nullptr); }
  bool Has(const std::string& text) const {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The data store of the test process, with the 86 buffers.
inline void EnsureStore() {
  static bool done = false;
  if (done) return;
  g_oHoldwell.CreateServer(16 * 1024 * 1024, "ZEP_WOSA_SHARE_MEMORY_NAME");
  OBufferMgr::GetInstance().vInitBuffers();
  done = true;
}

}  // namespace cfgtest
