// Stand-in of the DDC host link program: owns the window "Protocol Window",
// carries every record Varnel sends it to a TCP host on loopback and every
// record the host sends back to Varnel's window "ovarnel" (see README.md).
//
//   DDCLink --port <port> [--end-with-parent]
//       connects to 127.0.0.1:<port> (again whenever the connection ends) until
//       SIGTERM or SIGINT. Writes <runtime>/DDCLink/ready once its window is up
//       and records every record it got in <runtime>/DDCLink/records.log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime.h"

namespace {

// A frame's payload (code and record) is at most this long.
constexpr uint32_t kMaxPayload = 1u << 20;

// Holds <runtime>/DDCLink. main sets it before either thread starts.
std::string g_folder;
// Guards g_socket, g_seq and the appends to records.log. The window thread, the link thread and
// main all take it.
std::mutex g_lock;
// The current host connection, or -1 between connections. vForward writes to it only while it
// holds g_lock.
int g_socket = -1;
int g_seq = 0;
// Set by main after a signal. vLink checks it only between connections.
std::atomic<bool> g_stop{false};
// The window is created on the window thread. Its handle is sent as the sender in each WM_COPYDATA
// to ovarnel.
HWND g_hwnd = nullptr;

// Appends one line such as "3 from-host 17 120": sequence number, direction, code and record
// length.
void vRecord(const char* direction, uint32_t code, size_t length) {
  std::lock_guard<std::mutex> g(g_lock);
  const std::string log = g_folder + "/records.log";
  if (FILE* f = fopen(log.c_str(), "a")) {
    fprintf(f, "%d %s %u %zu\n", ++g_seq, direction, code, length);
    fclose(f);
  }
}

bool bWriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    // send may write only part of the buffer, so the loop continues. MSG_NOSIGNAL makes a closed
    // peer return an error instead of raising SIGPIPE.
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool bReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size) {
    const ssize_t n = recv(fd, p, size, 0);
    // A return of 0 means the peer closed the connection. The read then fails and vServe ends the
    // connection.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One frame: 4-byte big-endian payload length, then the little-endian int32
// code and the record.
void vForward(uint32_t code, const void* data, uint32_t length) {
  // A 10-byte record gives an 18-byte frame whose length field says 14.
  std::vector<unsigned char> frame(8 + length);
  const uint32_t payload = htonl(4 + length);
  memcpy(frame.data(), &payload, 4);
  // Copied in this machine's byte order, not converted like the length.
  const uint32_t le = code;  // the host is little-endian, as Varnel's records are
  memcpy(frame.data() + 4, &le, 4);
  if (length) memcpy(frame.data() + 8, data, length);
  // The write happens under the lock, so vLink cannot clear and close the socket in the middle. A
  // failed write shuts the socket down, which ends vServe's read and makes vLink reconnect.
  std::lock_guard<std::mutex> g(g_lock);
  if (g_socket >= 0 && !bWriteAll(g_socket, frame.data(), frame.size())) {
    shutdown(g_socket, SHUT_RDWR);
  }
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COPYDATA) {
    const COPYDATASTRUCT* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!cds) return FALSE;
    // A null lpData is treated as an empty record.
    const uint32_t length = cds->lpData ? static_cast<uint32_t>(cds->cbData) : 0;
    vRecord("from-varnel", static_cast<uint32_t>(cds->dwData), length);
    // Every message is recorded and answered TRUE. Only records that fit within kMaxPayload
    // together with the 4-byte code are forwarded.
    if (length <= kMaxPayload - 4) vForward(static_cast<uint32_t>(cds->dwData), cds->lpData, length);
    return TRUE;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

int iConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Host records to Varnel, until the connection ends.
void vServe(int fd) {
  for (;;) {
    uint32_t payload = 0;
    if (!bReadAll(fd, &payload, 4)) return;
    payload = ntohl(payload);
    // A payload below 4 cannot hold the code. A payload above kMaxPayload is refused before
    // anything is allocated. Either case ends the connection.
    if (payload < 4 || payload > kMaxPayload) {
      fprintf(stderr, "DDCLink: frame of %u bytes refused\n", payload);
      return;
    }
    std::vector<unsigned char> data(payload);
    if (!bReadAll(fd, data.data(), payload)) return;
    uint32_t code = 0;
    memcpy(&code, data.data(), 4);
    vRecord("from-host", code, payload - 4);
    // The window is looked up for each record, so Varnel may start or restart after DDCLink.
    HWND varnel = FindWindowA(nullptr, "ovarnel");
    if (!varnel) {
      fprintf(stderr, "DDCLink: no window ovarnel for code %u\n", code);
      continue;
    }
    // A payload of exactly 4 bytes is a code with no record, so lpData is null.
    COPYDATASTRUCT cds{code, payload - 4, payload > 4 ? data.data() + 4 : nullptr};
    DWORD_PTR result = 0;
    // Blocks for up to 30 seconds while Varnel handles the copy. data stays alive for the whole
    // call, and the result is ignored.
    SendMessageTimeoutA(varnel, WM_COPYDATA, reinterpret_cast<WPARAM>(g_hwnd), reinterpret_cast<LPARAM>(&cds),
                        SMTO_NORMAL, 30000, &result);
  }
}

void vLink(int port) {
  while (!g_stop) {
    const int fd = iConnect(port);
    if (fd < 0) {
      // Retries every 200 ms while no host is listening.
      usleep(200000);
      continue;
    }
    {
      // Publishes the socket under the lock, so vForward starts writing to it.
      std::lock_guard<std::mutex> g(g_lock);
      g_socket = fd;
    }
    vServe(fd);
    {
      std::lock_guard<std::mutex> g(g_lock);
      // Cleared before close, so vForward never writes to a closed descriptor or to a reused
      // descriptor number.
      g_socket = -1;
    }
    close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Blocked before any thread starts, so the threads inherit the mask and only main's sigwait
  // takes these signals.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = atoi(argv[++i]);
    } else if (a == "--end-with-parent") {
      // The kernel sends SIGTERM when the parent exits, and sigwait handles it like any other
      // stop.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
    } else {
      // Any unknown argument resets the port, so the usage message follows.
      port = 0;
      break;
    }
  }
  if (port <= 0 || port > 65535) {
    fprintf(stderr, "usage: DDCLink --port <port> [--end-with-parent]\n");
    return 2;
  }
  g_folder = platform::RuntimeDir() + "/DDCLink";
  mkdir(g_folder.c_str(), 0700);

  std::atomic<bool> ready{false};
  DWORD tid = 0;
  // The window is created on the thread that runs its message loop, because messages to a window
  // are dispatched on the thread that created it. tid is kept for the WM_QUIT posted at the end.
  std::thread window([&ready, &tid] {
    WNDCLASSA wc{};
    wc.lpszClassName = "DDCLinkWindow";
    wc.lpfnWndProc = WndProc;
    RegisterClassA(&wc);
    g_hwnd = CreateWindowExA(0, "DDCLinkWindow", "Protocol Window", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    tid = GetCurrentThreadId();
    ready = true;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
    DestroyWindow(g_hwnd);
  });
  while (!ready) usleep(5000);
  if (!g_hwnd) {
    fprintf(stderr, "DDCLink: cannot create the window Protocol Window\n");
    return 1;
  }
  // The link starts only once the window exists, so every forwarded message has a valid sender.
  std::thread link(vLink, port);
  const std::string readyFile = g_folder + "/ready";
  if (FILE* f = fopen(readyFile.c_str(), "w")) fclose(f);
  int sig = 0;
  sigwait(&stop, &sig);
  unlink(readyFile.c_str());
  // g_stop is set before the shutdown, so vLink leaves its loop after vServe returns instead of
  // reconnecting.
  g_stop = true;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_socket >= 0) shutdown(g_socket, SHUT_RDWR);
  }
  // WM_QUIT makes GetMessageA return 0, which ends the window thread's loop.
  PostThreadMessageA(tid, WM_QUIT, 0, 0);
  window.join();
  link.join();
  return 0;
}
