// Replays fuzz inputs through a target's entry point: every file of the
// folders (or the files) named on the command line, in name order. A folder
// that does not exist is skipped; a crash or sanitizer report fails the run.
// The target's runtime folder is a new one, removed when the replay ends.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv) {
  std::string runtime;
  if (!getenv("ATM_FUZZ_RUN_DIR")) {
    char tmpl[] = "/tmp/atm-fuzz-XXXXXX";
    if (mkdtemp(tmpl)) {
      runtime = tmpl;
      setenv("ATM_FUZZ_RUN_DIR", tmpl, 1);
    }
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (std::filesystem::is_regular_file(p, ec)) {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so reading past it is caught.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
  }
  printf("replayed %zu inputs\n", files.size());
  std::error_code ec;
  if (!runtime.empty()) std::filesystem::remove_all(runtime, ec);
  return 0;
}
