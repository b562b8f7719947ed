// The control endpoint of the simulated terminal: a Unix-domain socket
// "<runtime>/sim/control" that takes one command per line and answers one
// line ("OK ..." or "ERR ..."). Tests and scripts drive the customer's side
// through it (insert a card, press keys ...). The program that holds the
// simulated devices serves it, and with it the watch endpoint (sim/watch.h);
// only the terminal's own account may connect.
#pragma once

#include <functional>
#include <string>

namespace sim {

class ControlEndpoint {
 public:
  using Handler = std::function<std::string(const std::string& args)>;
  // Starts serving (once per process); false when another program of the
  // runtime folder serves it already or the socket cannot be made.
  static bool Start();
  static void Stop();
  // Adds the handler of a command word (the first word of a line).
  static void Register(const std::string& verb, Handler handler);
  // Runs one command line here, as a connected client would.
  static std::string Execute(const std::string& line);
  // Client side: sends one line to the serving program and returns its
  // answer ("ERR NO ENDPOINT" when nobody serves).
  static std::string Send(const std::string& line, int timeoutMs = 5000);
  static std::string Path();
};

}  // namespace sim
