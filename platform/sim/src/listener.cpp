/*
 * Creates the terminal's listening socket and a wake pipe and runs serve on a new thread. Close
 * writes to the pipe, joins that thread, then releases the descriptors and the socket path.
 */
#include "listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/unix_socket.h"

namespace sim {

bool SimListener::Open(const std::string& path, std::function<void()> serve) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Removes any leftover socket file, because bind fails on a path that already exists.
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  platform::UnixAddr addr(path);
  if (!addr.ok() || bind(fd, addr.addr(), addr.len()) != 0 || listen(fd, 4) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
    close(fd);
    return false;
  }
  listenFd = fd;
  thread = new std::thread(std::move(serve));
  return true;
}

void SimListener::Close(const std::string& path) {
  if (!thread) return;
  (void)!write(wake[1], "x", 1);
  thread->join();
  delete thread;
  thread = nullptr;
  close(listenFd);
  close(wake[0]);
  close(wake[1]);
  listenFd = wake[0] = wake[1] = -1;
  unlink(path.c_str());
}

}  // namespace sim
