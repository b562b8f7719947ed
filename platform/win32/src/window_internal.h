// Shared between the window, message-queue and endpoint parts of the layer.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/types.h"
#include "win32/window.h"

namespace platform::win {

// A window handle names the window across programs: the owning process id
// in the high 32 bits, a per-process index (from 1) in the low 32 bits.
pid_t SelfPid();
inline HWND MakeHwnd(pid_t pid, uint32_t index) {
  return reinterpret_cast<HWND>((static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 32) | index);
}
inline uint64_t HwndValue(HWND h) { return reinterpret_cast<uint64_t>(h); }
inline pid_t HwndPid(HWND h) { return static_cast<pid_t>(HwndValue(h) >> 32); }
inline uint32_t HwndIndex(HWND h) { return static_cast<uint32_t>(HwndValue(h) & 0xffffffffu); }
inline bool IsLocalHwnd(HWND h) { return HwndPid(h) == SelfPid() && HwndIndex(h) != 0; }
inline bool LooksLikeHwnd(HWND h) { return HwndPid(h) > 0 && HwndIndex(h) != 0; }

struct Endpoint;

struct Window {
  HWND hwnd = nullptr;
  std::string cls;
  std::string title;  // guarded by the window table lock
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  LONG_PTR userData = 0;
  bool topLevel = false;  // no parent, not message-only: may be an endpoint
  std::shared_ptr<Endpoint> endpoint;
};

// The window of a local handle, or null.
std::shared_ptr<Window> FindLocal(HWND hwnd);
// Snapshot of the local windows (for FindWindow).
std::vector<std::shared_ptr<Window>> LocalWindows();
std::string WindowTitle(const Window& w);
WNDPROC WindowProc(const Window& w);

// A message sent to a window of another thread (or from another program):
// the owner thread runs it and completes it; the sender waits for that.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool copyData = false;
  COPYDATASTRUCT cds{};
  std::shared_ptr<const void> bytes;  // holds the receiver's copy of a WM_COPYDATA record
  std::function<void()> onDone;              // wakes the sender
  // A remote sender's connection: its reply is written on the thread that
  // completes the message (-1: a sender of this process, woken by onDone).
  int replyFd = -1;
  bool replyWithArea = false;  // the record lies in the connection's shared area
  bool replied = true;         // false: the reply could not be written

  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool delivered = false;  // false: the window was gone
  bool recordHeld = false;  // completed while the handler held the record
  LRESULT result = 0;

  void Complete(LRESULT r, bool ok);
  bool IsDone();
};

class ThreadQueue;
struct EndpointConn;
// The connections to a window thread's endpoints: the thread reads the
// sends on them itself while it is in a wait that serves sent messages
// (OwnerServing), and their I/O threads read them otherwise.
void AddOwnerConn(ThreadQueue& q, const std::shared_ptr<EndpointConn>& c);
void RemoveOwnerConn(ThreadQueue& q, const EndpointConn* c);
bool OwnerServing(ThreadQueue& q);
void WakeQueue(ThreadQueue& q);
// The descriptor the window's thread watches, or -1 (not a connection of sends).
int OwnerFd(const EndpointConn& c);
// Claims a connection for the calling window thread; false when another
// thread serves it or it is done.
bool ClaimForOwner(EndpointConn& c);
// Serves the request of a claimed connection on the calling thread and gives it up.
void ServeForOwner(EndpointConn& c);
// Wakes a connection's I/O thread that leaves it to the window's thread.
void WakeDeferred(EndpointConn& c);
// The calling thread's queue (made on first use).
std::shared_ptr<ThreadQueue> CurrentQueue();
// The queue of a layer thread id, or null when that thread has none.
std::shared_ptr<ThreadQueue> QueueOf(DWORD tid);
// Wakes the calling thread's waits (for SentMessage::onDone).
std::function<void()> CurrentWaker();
// Hands a sent message to the owner thread's queue; false when it has none.
bool QueueSent(DWORD tid, const std::shared_ptr<SentMessage>& sent);
// Writes a remote sender's reply on its connection (areaHeld: the handler
// still holds the record in the connection's shared area).
bool ReplyToRemoteSender(int fd, bool delivered, LRESULT result, bool areaHeld);
// Queues a posted message; false when the thread has no queue.
bool QueuePosted(DWORD tid, const MSG& msg);

enum class WaitEnd { kDone, kFdReady, kTimeout };
// Waits until done() is true, fd (when >= 0) is readable, or the layer clock
// reaches deadlineMs, running messages sent to the calling thread meanwhile.
WaitEnd ServeWhileWaiting(const std::function<bool()>& done, int fd, uint64_t deadlineMs);
constexpr uint64_t kNoDeadline = UINT64_MAX;

// Runs a sent message on the calling (owner) thread and completes it.
void DeliverSent(const std::shared_ptr<SentMessage>& sent);

// Removes every timer of a window.
void KillWindowTimers(const Window& w);
// Destroys the calling thread's windows' endpoints (thread exit).
void ForgetThreadWindows(DWORD tid);

// Endpoints of titled top-level windows.
void EndpointOpen(Window& w);
void EndpointRetitle(Window& w, const std::string& oldTitle);
void EndpointClose(Window& w);

struct RemoteInfo {
  DWORD pid = 0;
  DWORD tid = 0;
  std::string cls;
  std::string title;
};
bool RemoteQuery(HWND hwnd, RemoteInfo* info);
// A window of another program by title (and class when given), or null.
HWND RemoteFind(const char* cls, const char* title);
enum class SendStatus { kOk, kTimeout, kNoWindow };
SendStatus RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t deadlineMs, LRESULT* result);
bool RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Case-insensitive ASCII comparison.
bool SameNoCase(const std::string& a, const std::string& b);

}  // namespace platform::win
