// Second program of the pipe tests.
//   serve <pipe> <buffer> echo|silent|hang <ready file>
//       serves the pipe until ended: echo answers "ECHO:" and the request,
//       silent answers nothing, hang never returns from the handler; the
//       ready file is written once the pipe is served.
//   send <pipe> <text> [time-out]   prints "<result>:<answer>"
//   post <pipe> <text>              one-way send, prints the result
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CIConduix.h"

namespace {

class Peer : public CIConduix {
 public:
  explicit Peer(std::string mode) : mode_(std::move(mode)) {}
  void OnReceive(const unsigned char* data, DWORD length, ULONG_PTR) override {
    if (mode_ == "hang") {
      for (;;) pause();
    }
    if (mode_ != "echo") return;
    std::string answer = "ECHO:" + std::string(reinterpret_cast<const char*>(data), length);
    SendDataByServer(answer.data(), static_cast<int>(answer.size()));
  }

 private:
  std::string mode_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "serve" && argc == 6) {
    Peer peer(argv[4]);
    if (peer.StartServer(argv[2], atoi(argv[3]), 60000) != 0) return 2;
    FILE* f = fopen(argv[5], "w");
    if (!f) return 3;
    fclose(f);
    for (;;) pause();
  }
  if ((cmd == "send" && (argc == 4 || argc == 5)) || (cmd == "post" && argc == 4)) {
    CIConduix client(1);
    std::string text = argv[3];
    if (cmd == "post") {
      printf("%d", client.SendData(argv[2], text.data(), static_cast<int>(text.size())));
      return 0;
    }
    char answer[4096] = {};
    int n = client.SendAndRecv(argv[2], text.data(), static_cast<int>(text.size()), answer, sizeof answer,
                               argc == 5 ? atoi(argv[4]) : 5000);
    printf("%d:%s", n, n > 0 ? std::string(answer, static_cast<size_t>(n)).c_str() : "");
    return 0;
  }
  fprintf(stderr, "usage: conduix_peer serve|send|post ...\n");
  return 1;
}
