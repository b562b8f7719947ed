// Second program of the data store tests:
//   holdwell_peer <store> get <name>          prints the content (text)
//   holdwell_peer <store> set <name> <text>   writes a text
//   holdwell_peer <store> exists <name>       exit code 0 when it exists
//   holdwell_peer <store> size <name>         prints the capacity
//   holdwell_peer <store> count <name> <n>    adds 1 to the decimal text n times
// Exit code 0 on success, 1 on a failed call, 2 on bad usage, 3 when the
// store cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CIHoldwell.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  CIHoldwell store;
  if (store.ConnectServer(argv[1]) != 0) return 3;
  std::string cmd = argv[2];
  const char* name = argv[3];
  if (cmd == "get") {
    char area[10240] = {};
    int len = sizeof area - 1;
    if (!store.GetBufferValue(name, area, &len)) return 1;
    std::fwrite(area, 1, static_cast<size_t>(len), stdout);
    return 0;
  }
  if (cmd == "set" && argc >= 5) return store.SetBufferString(name, argv[4]) ? 0 : 1;
  if (cmd == "exists") return store.ExecuteCMD(1, name, 0, nullptr, nullptr, 0) == 0 ? 0 : 1;
  if (cmd == "size") {
    std::printf("%d", store.GetBufferSize(name));
    return 0;
  }
  if (cmd == "count" && argc >= 5) {
    // Read-modify-write through the store's own calls; the test checks that
    // concurrent writers never tear a value (not that increments are atomic).
    int n = std::atoi(argv[4]);
    for (int i = 0; i < n; ++i) {
      char area[64] = {};
      int len = sizeof area - 1;
      if (!store.GetBufferValue(name, area, &len)) return 1;
      for (int k = 0; k < len; ++k) {
        if (area[k] < '0' || area[k] > '9') return 1;
      }
      char text[64];
      std::snprintf(text, sizeof text, "%032d", std::atoi(area) + 1);
      if (!store.SetBufferString(name, text)) return 1;
    }
    return 0;
  }
  return 2;
}
