// Test helpers for tests that run the terminal's programs as child processes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace atm_test {

// Copies a program file and makes it executable for the owner.
inline void CopyProgram(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  chmod(to.c_str(), 0700);
}

// Starts argv[0] in cwd; with stdinFd, its standard input is a pipe whose
// writing end is returned there.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, int* stdinFd = nullptr) {
  int fds[2] = {-1, -1};
  if (stdinFd && pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (stdinFd) {
      dup2(fds[0], 0);
      close(fds[1]);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (stdinFd) {
    close(fds[0]);
    *stdinFd = fds[1];
  }
  return pid;
}

// Polls done every 20 ms for at most ms milliseconds.
inline bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace atm_test
