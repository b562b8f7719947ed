// simctl: sends each argument as one line to the simulated terminal's
// control endpoint (<runtime>/sim/control) and prints each answer.
//
//   simctl [--until-ok <ms>] <line>...
//
// With --until-ok a line is repeated (every 100 ms, at most ms) until it is
// answered "OK ...". The exit code is 0 when every answer began with "OK".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sim/control.h"

int main(int argc, char** argv) {
  int untilOk = 0;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--until-ok") {
    untilOk = atoi(argv[2]);
    first = 3;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: simctl [--until-ok <ms>] <line>...\n");
    return 2;
  }
  int rc = 0;
  for (int i = first; i < argc; ++i) {
    std::string answer;
    for (int waited = 0;; waited += 100) {
      answer = sim::ControlEndpoint::Send(argv[i], 10000);
      if (answer.rfind("OK", 0) == 0 || waited >= untilOk) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    printf("%s\n", answer.c_str());
    if (answer.rfind("OK", 0) != 0) rc = 1;
  }
  return rc;
}
