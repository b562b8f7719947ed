// Varnel started from an install tree laid out in the test's runtime folder.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
// A test program without the simulated devices holds no control endpoint.
#if __has_include("sim/control.h")
#include "sim/control.h"
#define INSTALL_TREE_HAS_SIM 1
#endif

namespace install_tree {

namespace fs = std::filesystem;

inline fs::path SourceRoot() { return atm_test::SourceRoot(); }

// The sample tree (VARNEL, HLX, Vistel) with the built Varnel in VARNEL.
inline fs::path LayOut(const std::string& name) {
  fs::path root = atm_test::MakeScratchDir(name);
  for (const char* part : {"VARNEL", "HLX", "Vistel"})
    fs::copy(SourceRoot() / "samples" / part, root / part, fs::copy_options::recursive);
  fs::copy_file(atm_test::BinPath("Varnel"), root / "VARNEL" / "Varnel");
  fs::permissions(root / "VARNEL" / "Varnel", fs::perms::owner_all);
  return root;
}

// The programs Start began: those still running when the test program ends
// are stopped, so a failed test leaves none behind holding its output open.
struct StartedPrograms {
  std::mutex m;
  std::vector<pid_t> pids;
  static StartedPrograms& Instance() {
    static StartedPrograms started;
    return started;
  }
  ~StartedPrograms() {
    for (pid_t pid : pids) {
      // Only a child not yet waited for: its pid cannot be another's.
      if (waitpid(pid, nullptr, WNOHANG) != 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Starts Varnel in its run folder. Varnel serves the simulated devices'
// control endpoint: a PIN pad object made in this process took it, and the
// test's commands would reach this process's devices instead.
inline pid_t Start(const fs::path& root) {
#ifdef INSTALL_TREE_HAS_SIM
  sim::ControlEndpoint::Stop();
#endif
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir((root / "VARNEL").c_str()) != 0) _exit(100);
    execl("./Varnel", "Varnel", static_cast<char*>(nullptr));
    _exit(101);
  }
  if (pid > 0) {
    StartedPrograms& started = StartedPrograms::Instance();
    std::lock_guard<std::mutex> lock(started.m);
    started.pids.push_back(pid);
  }
  return pid;
}

// Exit status, or -1000 when the program is still running after ms.
inline int WaitExit(pid_t pid, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= end) return -1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline HWND WaitWindow(const char* title, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (HWND h = FindWindowA(nullptr, title)) return h;
    if (std::chrono::steady_clock::now() >= end) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files of folder whose names begin with prefix, joined.
inline std::string ReadLogs(const fs::path& folder, const std::string& prefix) {
  std::string all;
  if (!fs::exists(folder)) return all;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) all += ReadAll(entry.path());
  return all;
}

}  // namespace install_tree
