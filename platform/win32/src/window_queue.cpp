// Per-thread message queues: posted and sent messages, timers, the message
// loop calls and the waits that keep serving sent messages.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>

#include "platform/clock.h"
#include "platform/handle.h"
#include "window_internal.h"
#include "win32/clock.h"
#include "win32/thread.h"

namespace platform::win {

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  uint64_t periodMs;
  uint64_t dueMs;
  TIMERPROC proc;
};

// A queue is also the waitable "input in the queue" of
// MsgWaitForMultipleObjects.
class ThreadQueue : public KernelObject {
 public:
  explicit ThreadQueue(DWORD id) : tid(id), wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ThreadQueue() override {
    if (wakeFd >= 0) close(wakeFd);
  }
  void Wake() {
    uint64_t one = 1;
    ssize_t n = write(wakeFd, &one, sizeof one);
    (void)n;
    WakeWaiters();
  }
  DWORD TryAcquire() override;
  bool IsSignaled() override;
  // Timers fall due without a wake.
  bool NeedsPolling() const override {
    std::lock_guard<std::mutex> g(m);
    return !timers.empty();
  }
  void Drain() {
    uint64_t v;
    ssize_t n = read(wakeFd, &v, sizeof v);
    (void)n;
  }

  const DWORD tid;
  const int wakeFd;
  mutable std::mutex m;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  std::vector<std::shared_ptr<EndpointConn>> conns;  // of the thread's endpoints
  std::atomic<bool> serving{false};  // in a wait that reads the connections
  bool quit = false;
  int quitCode = 0;
  bool gone = false;  // the thread ended
};

namespace {

struct Registry {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};
Registry& R() {
  static Registry* r = new Registry;
  return *r;
}

// Ends the queue with its thread: windows closed, waiting senders released.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (!q) return;
    ForgetThreadWindows(q->tid);
    std::deque<std::shared_ptr<SentMessage>> pending;
    std::vector<std::shared_ptr<EndpointConn>> conns;
    q->serving.store(false);  // also when the thread ended inside a wait
    {
      std::lock_guard<std::mutex> g(q->m);
      q->gone = true;
      pending.swap(q->sent);
      conns.swap(q->conns);
    }
    for (auto& c : conns) WakeDeferred(*c);
    for (auto& s : pending) s->Complete(0, false);
    std::lock_guard<std::mutex> g(R().lock);
    R().queues.erase(q->tid);
  }
};
thread_local QueueHolder t_queue;

// Messages being handled on this thread that another thread sent (innermost last).
thread_local std::vector<std::shared_ptr<SentMessage>> t_handling;
std::atomic<UINT_PTR> g_nextTimerId{0x7F00};

uint64_t Now() { return platform::CurrentClock().MonotonicMs(); }

bool Matches(HWND msgHwnd, UINT msg, HWND filter, UINT min, UINT max) {
  if (filter && msgHwnd != filter) return false;
  return (min == 0 && max == 0) || (msg >= min && msg <= max);
}

// Takes (or looks at) the next message for the filter. Caller holds q.m.
bool Retrieve(ThreadQueue& q, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(it->hwnd, it->message, filter, min, max)) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  if (q.quit) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {0, 0}};
    if (remove) q.quit = false;
    return true;
  }
  uint64_t now = Now();
  for (auto& t : q.timers) {
    if (t.dueMs > now || !Matches(t.hwnd, WM_TIMER, filter, min, max)) continue;
    *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), {0, 0}};
    if (remove) t.dueMs = now + t.periodMs;
    return true;
  }
  return false;
}

bool HasInput(ThreadQueue& q) {
  std::lock_guard<std::mutex> g(q.m);
  MSG m;
  return !q.sent.empty() || Retrieve(q, &m, nullptr, 0, 0, false);
}

void RunSent(ThreadQueue& q) {
  for (;;) {
    std::shared_ptr<SentMessage> s;
    {
      std::lock_guard<std::mutex> g(q.m);
      if (q.sent.empty()) return;
      s = std::move(q.sent.front());
      q.sent.pop_front();
    }
    DeliverSent(s);
  }
}

// Wakes the I/O threads that leave the thread's connections to it.
void WakeLeftConnections(ThreadQueue& q) {
  std::vector<std::shared_ptr<EndpointConn>> conns;
  {
    std::lock_guard<std::mutex> g(q.m);
    if (!q.conns.empty()) conns = q.conns;
  }
  for (auto& c : conns) WakeDeferred(*c);
}

// Marks the calling thread, for a scope, as in a wait that reads its
// connections of sends itself (or, with false, as in one that does not: its
// I/O threads read them meanwhile); the mark before comes back at the end.
class ServingMark {
 public:
  ServingMark(ThreadQueue& q, bool serving) : q_(q), before_(q.serving.exchange(serving)) {
    if (before_ && !serving) WakeLeftConnections(q_);
  }
  ~ServingMark() {
    if (q_.serving.exchange(before_) && !before_) WakeLeftConnections(q_);
  }
  ServingMark(const ServingMark&) = delete;
  ServingMark& operator=(const ServingMark&) = delete;

 private:
  ThreadQueue& q_;
  const bool before_;
};

// Polls the wake fd and fd (when >= 0) with the thread's connections of
// sends, and serves the requests that came on these. Returns the events of
// the wake fd and of fd.
std::pair<short, short> PollServing(ThreadQueue& q, int fd, int timeoutMs) {
  std::vector<std::shared_ptr<EndpointConn>> conns;
  {
    std::lock_guard<std::mutex> g(q.m);
    if (!q.conns.empty()) conns = q.conns;
  }
  constexpr size_t kLocal = 10;
  pollfd local[kLocal];
  std::vector<pollfd> more;
  const size_t n = 2 + conns.size();
  pollfd* p = local;
  if (n > kLocal) {
    more.resize(n);
    p = more.data();
  }
  // A negative descriptor is left out by poll.
  p[0] = {q.wakeFd, POLLIN, 0};
  p[1] = {fd, POLLIN, 0};
  for (size_t i = 0; i < conns.size(); ++i) p[2 + i] = {OwnerFd(*conns[i]), POLLIN, 0};
  if (poll(p, n, timeoutMs) < 0) {
    for (size_t i = 0; i < n; ++i) p[i].revents = 0;
  }
  const std::pair<short, short> events{p[0].revents, p[1].revents};
  for (size_t i = 0; i < conns.size(); ++i)
    if (p[2 + i].revents && ClaimForOwner(*conns[i])) ServeForOwner(*conns[i]);
  return events;
}

// Poll time-out in ms until deadline (or the next timer), sliced when the
// clock is a fake one that other threads move.
int PollTimeout(uint64_t deadlineMs) {
  int to = -1;
  if (deadlineMs != kNoDeadline) {
    uint64_t now = Now();
    to = deadlineMs <= now ? 0 : static_cast<int>(std::min<uint64_t>(deadlineMs - now, INT_MAX));
  }
  if (!platform::ClockIsReal() && (to < 0 || to > 2)) to = 2;
  return to;
}

uint64_t NextTimerDue(ThreadQueue& q) {
  std::lock_guard<std::mutex> g(q.m);
  uint64_t due = kNoDeadline;
  for (auto& t : q.timers) due = std::min(due, t.dueMs);
  return due;
}

// Queue of the thread that owns the timers of hwnd (the caller's for null).
std::shared_ptr<ThreadQueue> TimerQueue(HWND hwnd) {
  if (!hwnd) return CurrentQueue();
  auto w = FindLocal(hwnd);
  return w ? QueueOf(w->tid) : nullptr;
}

}  // namespace

void AddOwnerConn(ThreadQueue& q, const std::shared_ptr<EndpointConn>& c) {
  {
    std::lock_guard<std::mutex> g(q.m);
    if (q.gone) return;
    q.conns.push_back(c);
  }
  q.Wake();  // a wait going on takes the connection in
}

void RemoveOwnerConn(ThreadQueue& q, const EndpointConn* c) {
  std::lock_guard<std::mutex> g(q.m);
  std::erase_if(q.conns, [&](const std::shared_ptr<EndpointConn>& e) { return e.get() == c; });
}

bool OwnerServing(ThreadQueue& q) { return q.serving.load(); }

void WakeQueue(ThreadQueue& q) { q.Wake(); }

DWORD ThreadQueue::TryAcquire() { return HasInput(*this) ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }
bool ThreadQueue::IsSignaled() { return HasInput(*this); }

void SentMessage::Complete(LRESULT r, bool ok) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> g(m);
    if (done) return;
    delivered = ok;
    result = r;
    recordHeld = bytes != nullptr;
    wake = std::move(onDone);
    // Before done: the waiting I/O thread must not touch the connection yet.
    if (replyFd >= 0) replied = ReplyToRemoteSender(replyFd, ok, r, replyWithArea && recordHeld);
    replyFd = -1;
    done = true;
  }
  cv.notify_all();
  if (wake) wake();
}

bool SentMessage::IsDone() {
  std::lock_guard<std::mutex> g(m);
  return done;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.q) {
    auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    std::lock_guard<std::mutex> g(R().lock);
    R().queues[q->tid] = q;
    t_queue.q = q;
  }
  return t_queue.q;
}

std::shared_ptr<ThreadQueue> QueueOf(DWORD tid) {
  std::lock_guard<std::mutex> g(R().lock);
  auto it = R().queues.find(tid);
  return it == R().queues.end() ? nullptr : it->second;
}

std::function<void()> CurrentWaker() {
  std::weak_ptr<ThreadQueue> me = CurrentQueue();
  return [me] {
    if (auto q = me.lock()) q->Wake();
  };
}

namespace {
// Adds to a thread's queue and wakes it; false when the thread has none.
template <class Add>
bool AddToQueue(DWORD tid, Add add) {
  auto q = QueueOf(tid);
  if (!q) return false;
  {
    std::lock_guard<std::mutex> g(q->m);
    if (q->gone) return false;
    add(*q);
  }
  q->Wake();
  return true;
}
}  // namespace

bool QueueSent(DWORD tid, const std::shared_ptr<SentMessage>& sent) {
  return AddToQueue(tid, [&](ThreadQueue& q) { q.sent.push_back(sent); });
}

bool QueuePosted(DWORD tid, const MSG& msg) {
  return AddToQueue(tid, [&](ThreadQueue& q) { q.posted.push_back(msg); });
}

void DeliverSent(const std::shared_ptr<SentMessage>& sent) {
  auto w = FindLocal(sent->hwnd);
  if (!w) {
    sent->Complete(0, false);
    return;
  }
  LPARAM l = sent->copyData ? reinterpret_cast<LPARAM>(&sent->cds) : sent->lParam;
  t_handling.push_back(sent);
  LRESULT r = WindowProc(*w)(sent->hwnd, sent->msg, sent->wParam, l);
  t_handling.pop_back();
  {
    std::lock_guard<std::mutex> g(sent->m);
    sent->bytes.reset();  // the record lives only while handled
    sent->cds.lpData = nullptr;
  }
  sent->Complete(r, true);
}

WaitEnd ServeWhileWaiting(const std::function<bool()>& done, int fd, uint64_t deadlineMs) {
  auto q = CurrentQueue();
  ServingMark serving(*q, true);
  for (;;) {
    RunSent(*q);
    if (done && done()) return WaitEnd::kDone;
    if (deadlineMs != kNoDeadline && Now() >= deadlineMs) return WaitEnd::kTimeout;
    auto [woke, ready] = PollServing(*q, fd, PollTimeout(deadlineMs));
    // Cleared only when set, and before the queue is looked at again.
    if (woke) q->Drain();
    if (fd >= 0 && ready) return WaitEnd::kFdReady;
  }
}

void KillWindowTimers(const Window& w) {
  if (auto q = QueueOf(w.tid)) {
    std::lock_guard<std::mutex> g(q->m);
    std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == w.hwnd; });
  }
}

}  // namespace platform::win

using namespace platform::win;

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (QueuePosted(threadId, MSG{nullptr, msg, wParam, lParam, GetTickCount(), {0, 0}})) return TRUE;
  SetLastError(ERROR_INVALID_THREAD_ID);
  return FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  auto q = CurrentQueue();
  ServingMark serving(*q, true);
  for (;;) {
    RunSent(*q);
    {
      std::lock_guard<std::mutex> g(q->m);
      if (Retrieve(*q, msg, hwnd, filterMin, filterMax, true)) return msg->message != WM_QUIT;
    }
    if (PollServing(*q, -1, PollTimeout(NextTimerDue(*q))).first) q->Drain();
  }
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  auto q = CurrentQueue();
  q->Drain();
  // Within a wait that reads the connections (a handler pumping messages),
  // the sends that came on them are this thread's to read.
  if (OwnerServing(*q)) PollServing(*q, -1, 0);
  RunSent(*q);
  std::lock_guard<std::mutex> g(q->m);
  return Retrieve(*q, msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  auto w = FindLocal(msg->hwnd);
  return w ? WindowProc(*w)(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

void PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  {
    std::lock_guard<std::mutex> g(q->m);
    q->quit = true;
    q->quitCode = exitCode;
  }
  q->Wake();
}

BOOL ReplyMessage(LRESULT result) {
  if (t_handling.empty() || t_handling.back()->IsDone()) return FALSE;
  t_handling.back()->Complete(result, true);
  return TRUE;
}

BOOL InSendMessage() { return !t_handling.empty(); }

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD) {
  std::vector<std::shared_ptr<platform::KernelObject>> objects;
  if (!platform::LookupHandles(count, handles, &objects)) return WAIT_FAILED;
  auto q = CurrentQueue();
  objects.push_back(q);
  // Sends are queued meanwhile, and they end the wait as input.
  ServingMark notServing(*q, false);
  return platform::WaitObjects(objects, waitAll != FALSE, timeoutMs);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  auto q = TimerQueue(hwnd);
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  uint64_t period = std::max<UINT>(elapseMs, 10);  // USER_TIMER_MINIMUM
  {
    std::lock_guard<std::mutex> g(q->m);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && (hwnd || id); });
    if (it != q->timers.end()) {
      it->periodMs = period;
      it->dueMs = Now() + period;
      it->proc = proc;
    } else {
      if (!hwnd) id = g_nextTimerId++;
      q->timers.push_back(Timer{hwnd, id, period, Now() + period, proc});
    }
  }
  q->Wake();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto q = TimerQueue(hwnd);
  if (!q) return FALSE;
  std::lock_guard<std::mutex> g(q->m);
  size_t n = std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  return n ? TRUE : FALSE;
}
