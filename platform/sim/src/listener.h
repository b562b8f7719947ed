// A listening Unix-domain socket of the simulated terminal, with the thread
// that serves it and a pipe that tells that thread to end.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace sim {

struct SimListener {
  int listenFd = -1;
  int wake[2] = {-1, -1};  // wake[0] becomes readable when the thread is to end
  std::thread* thread = nullptr;

  // Binds path (its folder made first) and runs serve on a thread of its own;
  // false when the socket cannot be made.
  bool Open(const std::string& path, std::function<void()> serve);
  // Wakes and joins the thread, closes the sockets and removes path.
  void Close(const std::string& path);
};

}  // namespace sim
