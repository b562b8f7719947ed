// Unix-domain socket helpers of the layer's endpoints (windows, pipes).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string>

namespace platform {

// A socket address for a path of any length (through /proc/self/fd when the
// path does not fit an address).
class UnixAddr {
 public:
  explicit UnixAddr(const std::string& path);
  ~UnixAddr();
  UnixAddr(const UnixAddr&) = delete;
  UnixAddr& operator=(const UnixAddr&) = delete;
  bool ok() const { return ok_; }
  const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&sa_); }
  socklen_t len() const { return sizeof sa_; }

 private:
  sockaddr_un sa_;
  int dirFd_ = -1;
  bool ok_ = false;
};

// True when the peer of a connected socket runs under `allowed` (the value
// -1: the program's own effective uid). A refusal is written to the layer log
// as "<what>: REFUSED <side> PID ... UID ...".
bool PeerAllowed(int fd, uid_t allowed, const char* what, const char* side);

}  // namespace platform
