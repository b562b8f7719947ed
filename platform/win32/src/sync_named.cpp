// Named events, mutexes and semaphores shared by the programs of one runtime
// folder. Each object is a small file "<runtime>/objects/<kind>-<name>-<hash>"
// mapped MAP_SHARED, holding process-shared robust pthread mutexes and a
// CLOCK_MONOTONIC condition variable. Every open handle holds a shared flock
// on the file; an object whose file nobody holds (all handles closed, or their
// programs ended) no longer exists and is made afresh by the next create, as a
// Windows object goes with its last handle. Creates and opens are serialised
// by an exclusive flock on "<runtime>/objects/.lock".
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "sync_internal.h"
#include "win32/sync.h"

namespace platform::sync {
namespace {

constexpr uint32_t kMagic = 0x4e4f424a;  // "NOBJ", layout version 1
constexpr size_t kBlockSize = 4096;
// Slices of a blocking wait: short under a fake clock (its time is polled),
// bounded under the real one so a wake-up lost to a killed waiter costs little.
constexpr uint64_t kFakeSliceMs = 2;
constexpr uint64_t kRealSliceMs = 100;

struct SharedBlock {
  uint32_t magic;
  uint32_t kind;
  pthread_mutex_t lock;     // guards the states below
  pthread_cond_t changed;   // broadcast on every change
  EventState event;
  SemaphoreState semaphore;
  pthread_mutex_t owner;    // held by the thread that owns a named mutex
  uint32_t recursion;       // owner's count; touched only by the owner
  int32_t probedAbandoned;  // an IsSignaled probe took over a dead owner's mutex
};
static_assert(sizeof(SharedBlock) <= kBlockSize);

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Event: return "event";
    case Kind::Mutex: return "mutex";
    case Kind::Semaphore: return "semaphore";
  }
  return "object";
}

void LockBlock(pthread_mutex_t* m) {
  if (pthread_mutex_lock(m) == EOWNERDEAD) pthread_mutex_consistent(m);
}

class BlockGuard {
 public:
  explicit BlockGuard(SharedBlock* b) : b_(b) { LockBlock(&b_->lock); }
  ~BlockGuard() { pthread_mutex_unlock(&b_->lock); }
  BlockGuard(const BlockGuard&) = delete;
  BlockGuard& operator=(const BlockGuard&) = delete;

 private:
  SharedBlock* b_;
};

timespec MonotonicAfter(uint64_t ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

uint64_t NowMs() { return CurrentClock().MonotonicMs(); }

// Time left of a wait begun at start, and the real time to block next.
struct Deadline {
  uint64_t start = NowMs();
  DWORD timeoutMs;
  bool Expired() const { return timeoutMs != INFINITE && NowMs() - start >= timeoutMs; }
  uint64_t NextSliceMs(uint64_t realSlice) const {
    if (!ClockIsReal()) return kFakeSliceMs;
    if (timeoutMs == INFINITE) return realSlice;
    uint64_t elapsed = NowMs() - start;
    return std::max<uint64_t>(1, std::min<uint64_t>(realSlice, timeoutMs > elapsed ? timeoutMs - elapsed : 0));
  }
};

void InitBlock(SharedBlock* b, Kind kind, const NamedInit& init) {
  memset(b, 0, sizeof *b);
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&b->lock, &ma);
  pthread_mutex_init(&b->owner, &ma);
  pthread_mutexattr_destroy(&ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&b->changed, &ca);
  pthread_condattr_destroy(&ca);
  EventInit(b->event, init.manualReset, init.initialState);
  b->semaphore = SemaphoreState{init.initialCount, init.maximumCount};
  b->kind = static_cast<uint32_t>(kind);
  __atomic_store_n(&b->magic, kMagic, __ATOMIC_RELEASE);
}

// One mapping per object file and process, kept for the process's life:
// a thread may own a mapped mutex after its handles are closed, and the
// kernel's robust-futex list points into the mapping.
std::mutex g_mapsLock;
// The mapped blocks by file (made on first use, never destroyed).
std::map<std::pair<dev_t, ino_t>, SharedBlock*>& Maps() {
  static auto* maps = new std::map<std::pair<dev_t, ino_t>, SharedBlock*>;
  return *maps;
}

// Maps through a descriptor of its own: a mapping keeps its open file (and
// any flock on it) alive, and the handles' locks must go with the handles.
SharedBlock* MapBlock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  SharedBlock* b = nullptr;
  if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(kBlockSize)) {
    std::lock_guard<std::mutex> g(g_mapsLock);
    auto key = std::make_pair(st.st_dev, st.st_ino);
    auto it = Maps().find(key);
    if (it != Maps().end()) {
      b = it->second;
    } else {
      void* p = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) b = static_cast<SharedBlock*>(p);
      if (b) Maps().emplace(key, b);
    }
  }
  ::close(fd);
  return b;
}

int Flock(int fd, int op) {
  int r;
  do r = flock(fd, op);
  while (r != 0 && errno == EINTR);
  return r;
}

// A handle's hold on a named object: its file with a shared lock.
class NamedBase {
 public:
  NamedBase(int fd, SharedBlock* block) : fd_(fd), b_(block) {}
  ~NamedBase() { ::close(fd_); }
  NamedBase(const NamedBase&) = delete;
  NamedBase& operator=(const NamedBase&) = delete;

 protected:
  // Blocks on the shared condition until tryLocked (called under the block
  // lock) succeeds or the wait's time passes.
  template <class Try>
  DWORD WaitChanged(DWORD timeoutMs, Try&& tryLocked) {
    Deadline d{NowMs(), timeoutMs};
    BlockGuard g(b_);
    for (;;) {
      DWORD r = tryLocked();
      if (r != WAIT_TIMEOUT || d.Expired()) return r;
      timespec until = MonotonicAfter(d.NextSliceMs(kRealSliceMs));
      if (pthread_cond_timedwait(&b_->changed, &b_->lock, &until) == EOWNERDEAD)
        pthread_mutex_consistent(&b_->lock);
    }
  }
  template <class F>
  auto Locked(F&& f) {
    BlockGuard g(b_);
    return f();
  }
  template <class F>
  auto Changed(F&& f) {
    BlockGuard g(b_);
    pthread_cond_broadcast(&b_->changed);
    return f();
  }

  int fd_;
  SharedBlock* b_;
};

class NamedEvent : public EventObject, private NamedBase {
 public:
  using NamedBase::NamedBase;
  DWORD TryAcquire() override { return Locked([&] { return EventTryAcquire(b_->event); }); }
  bool IsSignaled() override { return Locked([&] { return EventIsSignaled(b_->event); }); }
  bool NeedsPolling() const override { return true; }
  void BeginWait() override { Locked([&] { EventBeginWait(b_->event); }); }
  void EndWait() override { Locked([&] { EventEndWait(b_->event); }); }
  DWORD Wait(DWORD timeoutMs) override {
    BeginWait();
    DWORD r = WaitChanged(timeoutMs, [&] { return EventTryAcquire(b_->event); });
    EndWait();
    return r;
  }
  void Set() override { Changed([&] { EventSet(b_->event); }); }
  void Reset() override { Locked([&] { EventReset(b_->event); }); }
  void Pulse() override { Changed([&] { EventPulse(b_->event); }); }
};

class NamedSemaphore : public SemaphoreObject, private NamedBase {
 public:
  using NamedBase::NamedBase;
  DWORD TryAcquire() override { return Locked([&] { return SemaphoreTryAcquire(b_->semaphore); }); }
  bool IsSignaled() override { return Locked([&] { return b_->semaphore.count > 0; }); }
  bool NeedsPolling() const override { return true; }
  DWORD Wait(DWORD timeoutMs) override {
    return WaitChanged(timeoutMs, [&] { return SemaphoreTryAcquire(b_->semaphore); });
  }
  bool Release(LONG count, LONG* previous) override {
    return Changed([&] { return SemaphoreRelease(b_->semaphore, count, previous); });
  }
};

// A named mutex is its robust pthread mutex, held by the owning thread for
// the length of the ownership; an owner that dies (thread or program) leaves
// it EOWNERDEAD, which the next owner sees as WAIT_ABANDONED.
class NamedMutex : public MutexObject, private NamedBase {
 public:
  using NamedBase::NamedBase;
  bool NeedsPolling() const override { return true; }

  DWORD TryAcquire() override {
    if (OwnedByMe()) return Again();
    return Taken(pthread_mutex_trylock(&b_->owner));
  }

  bool IsSignaled() override {
    if (OwnedByMe()) return true;
    int r = pthread_mutex_trylock(&b_->owner);
    if (r == EOWNERDEAD) {
      // Keep the news for whoever takes it next.
      pthread_mutex_consistent(&b_->owner);
      b_->probedAbandoned = 1;
      r = 0;
    }
    if (r != 0) return false;
    pthread_mutex_unlock(&b_->owner);
    return true;
  }

  DWORD Wait(DWORD timeoutMs) override {
    if (OwnedByMe()) return Again();
    if (ClockIsReal()) {
      if (timeoutMs == INFINITE) return Taken(pthread_mutex_lock(&b_->owner));
      timespec until = MonotonicAfter(timeoutMs);
      return Taken(pthread_mutex_clocklock(&b_->owner, CLOCK_MONOTONIC, &until));
    }
    Deadline d{NowMs(), timeoutMs};
    for (;;) {
      DWORD r = Taken(pthread_mutex_trylock(&b_->owner));
      if (r != WAIT_TIMEOUT || d.Expired()) return r;
      timespec pause{0, static_cast<long>(kFakeSliceMs) * 1000000L};
      nanosleep(&pause, nullptr);
    }
  }

  bool Release() override {
    if (!OwnedByMe()) return false;
    if (--b_->recursion == 0) pthread_mutex_unlock(&b_->owner);
    return true;
  }

 private:
  // The robust futex word holds its owner's kernel thread id.
  bool OwnedByMe() const {
    int word = __atomic_load_n(&b_->owner.__data.__lock, __ATOMIC_ACQUIRE);
    return (word & 0x3fffffff) == static_cast<int>(gettid());
  }
  DWORD Again() {
    ++b_->recursion;
    return WAIT_OBJECT_0;
  }
  DWORD Taken(int r) {
    if (r == EOWNERDEAD) {
      pthread_mutex_consistent(&b_->owner);
      b_->probedAbandoned = 0;
      b_->recursion = 1;
      return WAIT_ABANDONED;
    }
    if (r != 0) return r == ETIMEDOUT || r == EBUSY ? WAIT_TIMEOUT : WAIT_FAILED;
    b_->recursion = 1;
    if (b_->probedAbandoned) {
      b_->probedAbandoned = 0;
      return WAIT_ABANDONED;
    }
    return WAIT_OBJECT_0;
  }
};

std::shared_ptr<KernelObject> MakeObject(Kind kind, int fd, SharedBlock* b) {
  switch (kind) {
    case Kind::Event: return std::make_shared<NamedEvent>(fd, b);
    case Kind::Mutex: return std::make_shared<NamedMutex>(fd, b);
    case Kind::Semaphore: return std::make_shared<NamedSemaphore>(fd, b);
  }
  return nullptr;
}

// The exclusive lock over every create and open of the runtime folder.
class StoreLock {
 public:
  explicit StoreLock(const std::string& dir) {
    fd_ = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && Flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::shared_ptr<KernelObject> Fail(int fd, DWORD error) {
  if (fd >= 0) ::close(fd);
  SetLastError(error);
  return nullptr;
}

}  // namespace

std::shared_ptr<KernelObject> OpenNamed(Kind kind, const std::string& name, bool create, const NamedInit& init,
                                        bool* existed) {
  const std::string dir = RuntimeDir() + "/objects";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Fail(-1, ERROR_PATH_NOT_FOUND);
  StoreLock storeLock(dir);
  if (!storeLock.ok()) return Fail(-1, ERROR_ACCESS_DENIED);
  const std::string path = dir + "/" + ObjectFileName(KindName(kind), name);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return Fail(-1, errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  SharedBlock* b = nullptr;
  if (Flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds the object: it does not exist until made afresh.
    if (!create) return Fail(fd, ERROR_FILE_NOT_FOUND);
    if (ftruncate(fd, kBlockSize) != 0 || !(b = MapBlock(path))) return Fail(fd, ERROR_NOT_ENOUGH_MEMORY);
    InitBlock(b, kind, init);
    *existed = false;
  } else {
    b = MapBlock(path);
    if (!b || __atomic_load_n(&b->magic, __ATOMIC_ACQUIRE) != kMagic || b->kind != static_cast<uint32_t>(kind))
      return Fail(fd, ERROR_INVALID_HANDLE);
    *existed = true;
  }
  if (Flock(fd, LOCK_SH) != 0) return Fail(fd, ERROR_ACCESS_DENIED);
  auto object = MakeObject(kind, fd, b);
  if (kind == Kind::Mutex && create && init.initialOwner && !*existed) object->TryAcquire();
  return object;
}

}  // namespace platform::sync
