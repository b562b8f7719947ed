#include "change_watch.h"

#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace platform::detail {
namespace {

constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kContentEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;

uint32_t MaskOf(Watched::Kind kind) {
  switch (kind) {
    case Watched::kSelf:
      return kSelfEvents | IN_ONLYDIR;
    case Watched::kNames:
      return kSelfEvents | kNameEvents | IN_ONLYDIR;
    case Watched::kContent:
      break;
  }
  return kSelfEvents | kContentEvents;
}

// File systems whose every change through this machine's kernel raises events.
bool RaisesEvents(const std::string& path) {
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// No "." or ".." on the way (links are refused by the watches themselves).
bool Plain(const std::string& path) {
  const std::string p = path + "/";
  return p.find("/./") == std::string::npos && p.find("/../") == std::string::npos &&
         p.find("//") == std::string::npos;
}

// A watched file is no link (its watch would be on the link, not on what it leads to).
bool NoLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Sequence numbers of the last events seen on one watch.
struct Record {
  explicit Record(int w) : wd(w) {}
  int wd;
  bool dead = false;              // the kernel dropped the watch
  uint64_t self = 0;              // renamed, removed
  uint64_t last[3] = {0, 0, 0};   // of each kind (a name of any spelling for kNames)
  std::unordered_map<std::string, int> wanted;      // lower-cased names answers depend on, and how many
  std::unordered_map<std::string, uint64_t> named;  // the last event of each of those
};

}  // namespace

struct Watched::Dep {
  std::string path;
  Kind kind;
  std::string name;  // lower-cased; for kNames, the one name that counts
  std::shared_ptr<Record> record;
  uint64_t armedAt;
};

// One inotify instance per process, made on first use. Events are counted as
// they are read; an answer's watch saw a change when one of its kind came
// after it was armed. A forked child shares the instance with its parent, so
// it neither reads nor removes watches there: its answers fall back to stats.
class ChangeWatch {
 public:
  friend class Watched;
  static ChangeWatch& Instance() {
    static ChangeWatch* watch = new ChangeWatch;  // outlives the caches that hold watches
    return *watch;
  }
  std::mutex& Mutex() { return mutex_; }

  // The caller holds Mutex().
  bool Ready() {
    if (forked_) return false;
    if (!tried_) {
      tried_ = true;
      fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    return fd_ >= 0;
  }
  uint64_t Now() const { return seq_; }

  // Reads every pending event.
  void Drain() {
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) overflowAt_ = ++seq_;
      if (n <= 0) return;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        Count(*e);
      }
      // Room left for the largest event: the read took every one there was.
      if (sizeof buf - static_cast<size_t>(n) >= sizeof(struct inotify_event) + NAME_MAX + 1) return;
    }
  }

  bool Fired(const Watched::Dep& d) const {
    const Record* r = d.record.get();
    if (!r || r->dead || overflowAt_ > d.armedAt) return true;
    if (d.kind != Watched::kNames || d.name.empty()) return r->last[d.kind] > d.armedAt;
    if (r->self > d.armedAt) return true;
    auto it = r->named.find(d.name);
    return it != r->named.end() && it->second > d.armedAt;
  }

  // A watch of this kind on path, shared with the other answers on its file.
  std::shared_ptr<Record> Add(const std::string& path, Watched::Kind kind) {
    const int wd = ::inotify_add_watch(fd_, path.c_str(), MaskOf(kind) | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (wd < 0) return nullptr;
    auto it = byWd_.find(wd);
    if (it != byWd_.end())
      if (std::shared_ptr<Record> kept = it->second.lock()) return kept;
    if (!RaisesEvents(path)) {
      ::inotify_rm_watch(fd_, wd);
      return nullptr;
    }
    std::shared_ptr<Record> r(new Record(wd), [this](Record* dropped) { Release(dropped); });
    byWd_[wd] = r;
    return r;
  }

 private:
  ChangeWatch() {
    ::pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                     [] {
                       Instance().forked_ = true;
                       Instance().mutex_.unlock();
                     });
  }

  void Count(const struct inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      overflowAt_ = ++seq_;
      return;
    }
    auto it = byWd_.find(e.wd);
    if (it == byWd_.end()) return;
    std::shared_ptr<Record> r = it->second.lock();
    if (!r) return;
    const uint64_t s = ++seq_;
    if (e.len == 0) {  // the watched file or folder itself
      if (e.mask & (kSelfEvents | IN_IGNORED | IN_UNMOUNT)) r->self = r->last[0] = r->last[1] = r->last[2] = s;
      if (e.mask & kContentEvents) r->last[Watched::kContent] = s;
    } else if (e.mask & kNameEvents) {
      r->last[Watched::kNames] = s;
      std::string name = Lower(e.name);
      if (r->wanted.count(name)) r->named[name] = s;
    }
    if (e.mask & IN_IGNORED) {
      r->dead = true;
      byWd_.erase(it);
    }
  }

  // A dependency on one name of a folder's watch starts or ends; the caller holds Mutex().
  static void Want(Watched::Dep& d) {
    if (d.record && !d.name.empty()) ++d.record->wanted[d.name];
  }
  static void Unwant(Watched::Dep& d) {
    if (!d.record || d.name.empty()) return;
    auto it = d.record->wanted.find(d.name);
    if (it != d.record->wanted.end() && --it->second == 0) {
      d.record->wanted.erase(it);
      d.record->named.erase(d.name);
    }
  }
  static void Unwant(std::vector<Watched::Dep>& deps) {
    for (Watched::Dep& d : deps) Unwant(d);
    deps.clear();
  }

  // The last answer on a watch went; the caller holds Mutex().
  void Release(Record* r) {
    if (!forked_ && !r->dead) {
      ::inotify_rm_watch(fd_, r->wd);
      auto it = byWd_.find(r->wd);
      if (it != byWd_.end() && it->second.expired()) byWd_.erase(it);
    }
    delete r;
  }

  std::mutex mutex_;
  int fd_ = -1;
  bool tried_ = false;
  bool forked_ = false;
  uint64_t seq_ = 0;
  uint64_t overflowAt_ = 0;
  std::unordered_map<int, std::weak_ptr<Record>> byWd_;
};

Watched::~Watched() {
  std::lock_guard<std::mutex> hold(ChangeWatch::Instance().Mutex());
  ChangeWatch::Unwant(deps_);
}

std::shared_ptr<Watched> Watched::Arm(const std::string& path, const std::vector<Name>& names, bool content) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/' || !Plain(path)) return nullptr;
  // Each folder above path once: for the names given, else for itself.
  std::map<std::string, Kind> kinds;
  kinds["/"] = kSelf;
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    kinds[path.substr(0, slash)] = kSelf;
  for (const Name& n : names) kinds.erase(n.folder);
  if (content) kinds[path] = kContent;
  std::set<std::pair<std::string, std::string>> folderNames;
  for (const Name& n : names) folderNames.insert({n.folder, Lower(n.name)});
  std::shared_ptr<Watched> w(new Watched);
  w->path_ = path;
  ChangeWatch& watch = ChangeWatch::Instance();
  {
    std::lock_guard<std::mutex> hold(watch.Mutex());
    if (!watch.Ready()) return nullptr;
    // Events still unread count after now: at worst a change seen twice.
    const uint64_t now = watch.Now();
    const auto add = [&](const std::string& p, Kind kind, const std::string& name) {
      std::shared_ptr<Record> r = watch.Add(p, kind);
      if (!r) return false;
      w->deps_.push_back(Dep{p, kind, name, std::move(r), now});
      ChangeWatch::Want(w->deps_.back());
      return true;
    };
    bool ok = true;
    for (const auto& [p, kind] : kinds) ok = ok && add(p, kind, "");
    for (const auto& [folder, name] : folderNames) ok = ok && add(folder, kNames, name);
    if (!ok) ChangeWatch::Unwant(w->deps_);
  }
  if (w->deps_.empty() || (content && !NoLink(path))) return nullptr;
  return w;
}

bool Watched::Holds() {
  ChangeWatch& watch = ChangeWatch::Instance();
  std::lock_guard<std::mutex> hold(watch.Mutex());
  if (!watch.Ready() || deps_.empty()) return false;
  watch.Drain();
  for (const Dep& d : deps_)
    if (watch.Fired(d)) return false;
  return true;
}

bool Watched::Rearm() {
  ChangeWatch& watch = ChangeWatch::Instance();
  {
    std::lock_guard<std::mutex> hold(watch.Mutex());
    if (!watch.Ready() || deps_.empty()) return false;
    const uint64_t now = watch.Now();  // as in Arm
    for (Dep& d : deps_) {
      if (!watch.Fired(d)) continue;
      ChangeWatch::Unwant(d);
      d.record = watch.Add(d.path, d.kind);
      d.armedAt = now;
      ChangeWatch::Want(d);
      if (!d.record || (d.kind == kContent && !NoLink(d.path))) {
        ChangeWatch::Unwant(deps_);
        return false;
      }
    }
  }
  return true;
}

bool ChangedSpellings(const std::string& asked, const std::string& native, std::vector<Watched::Name>* names) {
  if (asked.empty() || native.empty() || asked[0] != '/' || native[0] != '/') return false;
  for (size_t a = 1, n = 1;;) {
    size_t ae = asked.find('/', a), ne = native.find('/', n);
    if (ae == std::string::npos) ae = asked.size();
    if (ne == std::string::npos) ne = native.size();
    if ((ae == asked.size()) != (ne == native.size())) return false;
    if (asked.compare(a, ae - a, native, n, ne - n) != 0)
      names->push_back({n == 1 ? "/" : native.substr(0, n - 1), native.substr(n, ne - n)});
    if (ae == asked.size()) return true;
    a = ae + 1;
    n = ne + 1;
  }
}

Watched::Name LastName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace platform::detail
