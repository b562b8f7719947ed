/*
 * Keeps named fixed-size buffers in one file that every attached process maps MAP_SHARED. The file
 * holds a Store header, with a process-shared robust mutex and an entry table, followed by a data
 * area that buffers take from in order. CreateServer or ConnectServer must succeed before any
 * buffer call; until then every buffer call fails. Each buffer call takes the store mutex through
 * StoreLock and locates its entry with Find, so a reader never sees a half-written value. Buffers
 * are only added; short of a new CreateServer emptying the store, nothing here frees one or
 * reclaims its data space.
 */
#include "CIHoldwell.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/runtime.h"

namespace {

// Written last when a store is set up; Attach treats a mapping without it as uninitialized when
// creating and as invalid when connecting.
constexpr char kMagic[8] = {'H', 'O', 'L', 'D', 'W', 'L', '0', '1'};
// Fixed size of the entry table; with 144-byte entries it takes 294912 bytes of every store.
constexpr uint32_t kMaxEntries = 2048;

}  // namespace

struct CIHoldwell::Entry {
  char name[128];
  uint32_t capacity;
  uint32_t length;
  // Offsets advance in steps of 8, so every buffer's data starts 8-byte aligned within the data
  // area.
  uint64_t offset;  // from the start of the data area
};

struct CIHoldwell::Store {
  char magic[8];
  uint32_t entryCount;
  uint32_t reserved;
  uint64_t totalSize;
  uint64_t dataUsed;
  pthread_mutex_t mutex;  // process-shared, robust
  Entry entries[kMaxEntries];
  // the data area follows
  unsigned char* Data() { return reinterpret_cast<unsigned char*>(this) + sizeof(Store); }
  // The data area is whatever part of the mapping the header does not take.
  uint64_t DataCapacity() const { return totalSize - sizeof(Store); }
  static_assert(sizeof(Entry) == 144);
};

namespace {

// Holds the store's mutex; takes over a mutex whose owner died.
class StoreLock {
 public:
  explicit StoreLock(pthread_mutex_t* m) : m_(m) {
    int rc = pthread_mutex_lock(m_);
    // When the previous holder of a robust mutex exited, the lock is still acquired but must be
    // marked consistent before unlocking, or the mutex becomes unusable for every process.
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(m_);
      platform::LayerLog("holdwell: took over the lock of a program that ended");
    }
  }
  ~StoreLock() { pthread_mutex_unlock(m_); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  pthread_mutex_t* m_;
};

std::string StorePath(const char* name) {
  return platform::RuntimeDir() + "/" + platform::ObjectFileName("holdwell", name);
}

bool ValidName(const char* name) {
  // The 127 limit lets strncpy into the 128-byte entry name always leave a terminating NUL.
  return name && *name && std::strlen(name) <= static_cast<size_t>(CIHoldwell::kMaxName);
}

void InitMutex(pthread_mutex_t* m) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  // Shared so all processes mapping the file can use it; robust so a process that dies mid-call
  // does not leave the store locked.
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
}

}  // namespace

CIHoldwell::CIHoldwell() = default;

CIHoldwell::~CIHoldwell() { Detach(); }

void CIHoldwell::Detach() {
  if (m_pStore) munmap(m_pStore, m_uMapped);
  m_pStore = nullptr;
  m_uMapped = 0;
}

int CIHoldwell::Attach(const char* name, bool create, int size) {
  // Any earlier mapping is dropped first, so a failed call leaves the object detached.
  Detach();
  if (!ValidName(name)) return -1;
  // A new store needs at least its header plus 4096 bytes of data area.
  if (create && (size <= 0 || static_cast<uint64_t>(size) < sizeof(Store) + 4096)) return -1;
  std::string path = StorePath(name);
  int fd = ::open(path.c_str(), create ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDWR | O_CLOEXEC), 0600);
  if (fd < 0) return -2;
  // The creator holds the file lock exclusively while it initializes and connectors take it
  // shared, so a connector never checks a half-built header.
  flock(fd, create ? LOCK_EX : LOCK_SH);
  struct stat st {};
  fstat(fd, &st);
  // A connector maps the file at its current size; the creator sets the size, growing or shrinking
  // the file with ftruncate.
  uint64_t total = create ? static_cast<uint64_t>(size) : static_cast<uint64_t>(st.st_size);
  if (create && static_cast<uint64_t>(st.st_size) != total && ftruncate(fd, static_cast<off_t>(total)) != 0) {
    flock(fd, LOCK_UN);
    ::close(fd);
    return -2;
  }
  if (total < sizeof(Store)) {
    flock(fd, LOCK_UN);
    ::close(fd);
    return -3;
  }
  void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    flock(fd, LOCK_UN);
    ::close(fd);
    return -2;
  }
  Store* s = static_cast<Store*>(p);
  // A header counts as valid only when the magic is present and its recorded size equals the
  // mapping, so a file resized by a new CreateServer fails this check and is initialized from
  // scratch.
  bool valid = std::memcmp(s->magic, kMagic, sizeof kMagic) == 0 && s->totalSize == total;
  int rc = 0;
  if (create) {
    if (valid) {
      // A store left by an earlier run: start it empty again.
      StoreLock lock(&s->mutex);
      s->entryCount = 0;
      s->dataUsed = 0;
      std::memset(s->entries, 0, sizeof s->entries);
    } else {
      std::memset(s, 0, sizeof(Store));
      InitMutex(&s->mutex);
      s->totalSize = total;
      // The fence orders the header fields before the magic that marks the store valid.
      std::atomic_thread_fence(std::memory_order_release);
      std::memcpy(s->magic, kMagic, sizeof kMagic);
    }
  } else if (!valid) {
    rc = -3;
  }
  // The mapping stays valid after the descriptor is closed.
  flock(fd, LOCK_UN);
  ::close(fd);
  if (rc != 0) {
    munmap(p, total);
    return rc;
  }
  m_pStore = s;
  m_uMapped = total;
  return 0;
}

int CIHoldwell::CreateServer(int size, const char* name) { return Attach(name, true, size); }

int CIHoldwell::ConnectServer(const char* name) { return Attach(name, false, 0); }

CIHoldwell::Entry* CIHoldwell::Find(const char* name) {
  uint32_t n = m_pStore->entryCount;
  // The clamp keeps the scan inside the entry array even if the shared count held a larger value.
  if (n > kMaxEntries) n = kMaxEntries;
  for (uint32_t i = 0; i < n; ++i) {
    if (std::strncmp(m_pStore->entries[i].name, name, sizeof m_pStore->entries[i].name) == 0) {
      return &m_pStore->entries[i];
    }
  }
  return nullptr;
}

int CIHoldwell::CreateBuffer(int size, const char* name) {
  if (!m_pStore || !ValidName(name) || size <= 0) return -1;
  StoreLock lock(&m_pStore->mutex);
  // An existing name returns 1 without touching its capacity or content.
  if (Find(name)) return 1;
  uint64_t cap = static_cast<uint64_t>(size);
  // Rounds up to a multiple of 8: a 12-byte buffer reserves 16, a 16-byte one reserves 16.
  uint64_t aligned = (cap + 7) & ~uint64_t{7};
  if (m_pStore->entryCount >= kMaxEntries || m_pStore->dataUsed + aligned > m_pStore->DataCapacity()) {
    platform::LayerLog("holdwell: store full, buffer %s (%d bytes) not created", name, size);
    return -2;
  }
  Entry& e = m_pStore->entries[m_pStore->entryCount];
  std::memset(&e, 0, sizeof e);
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.capacity = static_cast<uint32_t>(cap);
  e.length = 0;
  e.offset = m_pStore->dataUsed;
  // A new buffer starts zeroed with length 0.
  std::memset(m_pStore->Data() + e.offset, 0, cap);
  m_pStore->dataUsed += aligned;
  // The entry's fields are written before the count that makes the entry visible is raised.
  std::atomic_thread_fence(std::memory_order_release);
  ++m_pStore->entryCount;
  return 0;
}

int CIHoldwell::SetBufferValue(const char* name, const void* data, int length) {
  if (!m_pStore || !ValidName(name) || (!data && length > 0) || length < 0) return 0;
  StoreLock lock(&m_pStore->mutex);
  Entry* e = Find(name);
  if (!e) return 0;
  uint32_t n = static_cast<uint32_t>(length);
  if (n > e->capacity) n = e->capacity;
  unsigned char* dst = m_pStore->Data() + e->offset;
  if (n) std::memcpy(dst, data, n);
  // Zeroing the rest of the capacity means a shorter value leaves no tail of the previous one:
  // with capacity 12, sixteen bytes store 12, then "001" stores 3 bytes followed by 9 zeros.
  std::memset(dst + n, 0, e->capacity - n);
  e->length = n;
  return 1;
}

int CIHoldwell::SetBufferString(const char* name, const char* text) {
  if (!text) return 0;
  if (!m_pStore || !ValidName(name)) return 0;
  // The capacity is read under its own hold of the lock, then SetBufferValue locks again; a
  // buffer's capacity does not change after creation.
  int cap = GetBufferSize(name);
  if (cap < 0) return 0;
  size_t n = std::strlen(text);
  // One byte is left for a terminator: capacity 12 keeps 11 characters, so "ABCDEFGHIJKLMNOP"
  // becomes "ABCDEFGHIJK". The stored length excludes the terminator.
  size_t room = cap > 0 ? static_cast<size_t>(cap - 1) : 0;
  if (n > room) n = room;
  return SetBufferValue(name, text, static_cast<int>(n));
}

int CIHoldwell::SetBufferInt(const char* name, int value) {
  int32_t v = value;
  // Stored as 4 bytes in the host's byte order; a buffer smaller than 4 bytes keeps only the first
  // ones.
  return SetBufferValue(name, &v, sizeof v);
}

int CIHoldwell::GetBufferValue(const char* name, void* area, int* length) {
  if (!m_pStore || !ValidName(name) || !area || !length || *length < 0) return 0;
  StoreLock lock(&m_pStore->mutex);
  Entry* e = Find(name);
  if (!e) return 0;
  uint32_t n = e->length;
  // Copies the stored length, cut to the caller's area: a stored length of 3 read into a 2-byte
  // area copies 2 bytes and reports 2.
  if (n > static_cast<uint32_t>(*length)) n = static_cast<uint32_t>(*length);
  if (n) std::memcpy(area, m_pStore->Data() + e->offset, n);
  *length = static_cast<int>(n);
  return 1;
}

int CIHoldwell::GetBufferSize(const char* name) {
  if (!m_pStore || !ValidName(name)) return -1;
  StoreLock lock(&m_pStore->mutex);
  Entry* e = Find(name);
  return e ? static_cast<int>(e->capacity) : -1;
}

// Only the command and name are used; the other arguments are ignored.
int CIHoldwell::ExecuteCMD(int command, const char* name, int, void*, void*, int) {
  if (command != 1) return -1;
  return GetBufferSize(name) >= 0 ? 0 : -1;
}
