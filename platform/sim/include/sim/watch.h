// The watch endpoint of the simulated terminal: a Unix-domain socket
// "<runtime>/sim/watch" on which the program that holds the simulated devices
// tells every connected watcher, one line each, what happens at the card slot
// and on the PIN pad:
//   card inserted | card removed | card captured
//   key <c>        a key pressed ('0'-'9', '!', '%', '@', 'A'-'I'); a digit
//                  of a PIN entry is told as "key *"
// A watcher's first line is "watching": every event after it reaches the
// watcher. It is served with the control endpoint (sim/control.h); only the
// terminal's own account may connect, and a watcher takes only an endpoint
// of it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace sim {

class WatchEndpoint {
 public:
  // Starts serving (once per process); false when the socket cannot be made.
  static bool Start();
  static void Stop();
  static std::string Path();
  // Tells the watchers one line (without its line end).
  static void Tell(const std::string& line);
};

// A watcher: its own thread connects to the watch endpoint, again whenever
// the serving program is not there (yet or any more), and hands each line to
// onLine on that thread until the watcher is destroyed.
class WatchClient {
 public:
  explicit WatchClient(std::function<void(const std::string&)> onLine);
  ~WatchClient();
  WatchClient(const WatchClient&) = delete;
  WatchClient& operator=(const WatchClient&) = delete;
  // Whether the watcher hears the endpoint's events now.
  bool Connected() const { return connected_; }

 private:
  void Run();
  std::function<void(const std::string&)> onLine_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> connected_{false};
  std::thread thread_;
};

}  // namespace sim
