/*
 * Gives each test process a private runtime folder made by mkdtemp and published through
 * ATM_RUNTIME_DIR, which RuntimeDir and MakeScratchDir read back. It also finds built programs,
 * from ATM_BIN_DIR or next to the running executable, and finds the source tree from there.
 * UseFreshRuntimeDir must run first for the folder to exist.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace atm_test {
namespace {
// Empty until UseFreshRuntimeDir runs, so RemoveRuntimeDir never deletes a folder set from
// outside.
std::string g_made;
}

void UseFreshRuntimeDir() {
  std::string tmpl = (fs::temp_directory_path() / "atm-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  g_made = tmpl;
  setenv("ATM_RUNTIME_DIR", tmpl.c_str(), 1);
}

void RemoveRuntimeDir() {
  if (g_made.empty() || std::getenv("ATM_KEEP_RUNTIME")) return;
  std::error_code ec;
  fs::remove_all(g_made, ec);
}

std::string RuntimeDir() {
  const char* d = std::getenv("ATM_RUNTIME_DIR");
  return d ? d : "";
}

std::string MakeScratchDir(const std::string& name) {
  fs::path p = fs::path(RuntimeDir()) / "scratch" / name;
  std::error_code ec;
  // Any earlier content is removed first, so the folder is always returned empty.
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return p.string();
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string BinPath(const std::string& program) {
  const char* d = std::getenv("ATM_BIN_DIR");
  if (d) return (fs::path(d) / program).string();
  char self[4096];
  // readlink writes no terminating NUL, so at most size-1 bytes are read and the NUL is added by
  // hand.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return program;
  self[n] = 0;
  return (fs::path(self).parent_path() / program).string();
}

// __FILE__ is platform/win32/testing/test_support.cpp; a compiler launcher may
// have made it relative to the build folder, which is the one above bin/.
std::string SourceRoot() {
  fs::path file(__FILE__);
  if (file.is_relative()) file = fs::path(BinPath("x")).parent_path().parent_path() / file;
  // Four parent steps lead from the file through testing, win32 and platform to the root.
  return fs::weakly_canonical(file).parent_path().parent_path().parent_path().parent_path().string();
}

}  // namespace atm_test
