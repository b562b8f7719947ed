/*
 * Builds a Unix-domain address for a socket path, reaching a path too long for sun_path through an
 * opened descriptor of its folder under /proc/self/fd, and checks that a connected peer runs under
 * the allowed user id.
 */
#include "platform/unix_socket.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/log.h"

namespace platform {

UnixAddr::UnixAddr(const std::string& path) {
  memset(&sa_, 0, sizeof sa_);
  sa_.sun_family = AF_UNIX;
  std::string use = path;
  if (path.size() >= sizeof sa_.sun_path) {
    size_t slash = path.rfind('/');
    dirFd_ = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    use = "/proc/self/fd/" + std::to_string(dirFd_) + path.substr(slash);
  }
  // Example: a long "<dir>/x" becomes "/proc/self/fd/7/x". ok is false when even that name does
  // not fit or the folder did not open.
  ok_ = use.size() < sizeof sa_.sun_path && (path.size() < sizeof sa_.sun_path || dirFd_ >= 0);
  if (ok_) memcpy(sa_.sun_path, use.c_str(), use.size() + 1);
}

UnixAddr::~UnixAddr() {
  if (dirFd_ >= 0) close(dirFd_);
}

bool PeerAllowed(int fd, uid_t allowed, const char* what, const char* side) {
  // -1 stands for this process's effective user id.
  if (allowed == static_cast<uid_t>(-1)) allowed = geteuid();
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    LayerLog("%s: NO PEER CREDENTIALS (%s), CONNECTION REFUSED", what, side);
    return false;
  }
  if (cred.uid != allowed) {
    LayerLog("%s: REFUSED %s PID %d UID %u (NOT THE TERMINAL'S ACCOUNT %u)", what, side, static_cast<int>(cred.pid),
             static_cast<unsigned>(cred.uid), static_cast<unsigned>(allowed));
    return false;
  }
  return true;
}

}  // namespace platform
