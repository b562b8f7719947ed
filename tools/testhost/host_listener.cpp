/*
 * Opens a loopback TCP listener on a port the kernel picks and publishes that port in a file, then
 * runs a polling accept loop. AcceptLoop serves one connection at a time on the calling thread.
 * While a connection is served, its descriptor is exposed through *conn under the lock so other
 * threads can reach it.
 */
#include "host_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace hostline {

int ListenOnLoopback(const std::string& portFile) {
  const int ls = socket(AF_INET, SOCK_STREAM, 0);
  if (ls < 0) return -1;
  const int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 4) != 0) {
    close(ls);
    return -1;
  }
  socklen_t len = sizeof addr;
  // addr still holds port 0 from bind, so getsockname is what reveals the chosen port.
  getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string tmp = portFile + ".tmp";
  std::ofstream(tmp) << ntohs(addr.sin_port) << "\n";
  // The rename means a reader of portFile sees either no file or a complete port line, never a
  // partial one.
  rename(tmp.c_str(), portFile.c_str());
  return ls;
}

void AcceptLoop(int ls, const std::atomic<bool>& quit, std::mutex& lock, int* conn, bool (*refuse)(),
                void (*serve)(int)) {
  const int one = 1;
  while (!quit) {
    pollfd p{ls, POLLIN, 0};
    // The 200 ms timeout bounds how long a set quit flag goes unnoticed while no peer connects.
    if (poll(&p, 1, 200) <= 0) continue;
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    const int fd = accept(ls, reinterpret_cast<sockaddr*>(&peer), &plen);
    if (fd < 0) continue;
    // Loopback peers only.
    if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127 || (refuse && refuse())) {
      close(fd);
      continue;
    }
    // Answers go out at once, as a bank host's do.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard<std::mutex> g(lock);
      *conn = fd;
    }
    serve(fd);
    std::lock_guard<std::mutex> g(lock);
    // Another thread may have replaced or cleared *conn while serve ran, so only this connection's
    // own value is reset.
    if (*conn == fd) *conn = -1;
    close(fd);
  }
}

}  // namespace hostline
