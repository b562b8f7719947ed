#include "platform/runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Function-local so the folder can be asked for from static constructors.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::string& Dir() {
  static auto* d = new std::string;  // never destroyed: asked for from static destructors too
  return *d;
}

std::string DefaultDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return (fs::current_path() / "run").string();
  // The program sits in its run folder; the install root is above it.
  return (self.parent_path().parent_path() / "run").string();
}

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

const std::string& RuntimeDir() {
  std::lock_guard<std::mutex> guard(Lock());
  std::string& g_dir = Dir();
  if (g_dir.empty()) {
    const char* env = std::getenv("ATM_RUNTIME_DIR");
    std::string dir = (env && *env) ? env : DefaultDir();
    std::error_code ec;
    fs::path p = fs::absolute(dir, ec);
    if (!ec) dir = p.lexically_normal().string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Made with mode 0700 from the start; an existing folder is narrowed to it.
    fs::create_directories(fs::path(dir).parent_path(), ec);
    ::mkdir(dir.c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    g_dir = dir;
  }
  return g_dir;
}

void ResetRuntimeDir() {
  std::lock_guard<std::mutex> guard(Lock());
  Dir().clear();
}

std::string ObjectFileName(const std::string& kind, const std::string& name) {
  std::string safe;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    safe += (std::isalnum(u) || c == '-' || c == '_' || c == '.') ? c : '_';
    if (safe.size() >= 60) break;
  }
  char hash[17];
  snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(kind + '\n' + name)));
  return kind + "-" + safe + "-" + hash;
}

}  // namespace platform
