// Windows path texts -> this machine's files.
#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "change_watch.h"
#include "file_store.h"
#include "platform/runtime.h"

namespace platform {
namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool EqualNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// How a folder holds a name: as spelt, only in another case, or not at all.
enum class Held { kAsSpelt, kOtherCase, kNot };

// Folder entries by lower-cased name, each with its spellings in the folder's order.
using Names = std::unordered_map<std::string, std::vector<std::string>>;

// Listings of absolute folders, kept while the folder's stat is the one it had
// before it was read and was settled then: any change since shows in its stat.
class ListingCache {
 public:
  static ListingCache& Instance() {
    static ListingCache cache;
    return cache;
  }
  bool Has(const std::string& dir) {
    std::lock_guard<std::mutex> hold(mutex_);
    return map_.count(dir) != 0;
  }
  // False when no listing of dir stands for the folder of stat now; else
  // *held tells how it holds name, and *found its other spelling.
  bool Find(const std::string& dir, const struct stat& now, const std::string& name, Held* held, std::string* found) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = map_.find(dir);
    if (it == map_.end()) return false;
    if (!detail::SameStat(it->second.folder, now)) {
      map_.erase(it);
      return false;
    }
    auto e = it->second.names.find(LowerCase(name));
    *held = Held::kNot;
    if (e == it->second.names.end()) return true;
    for (const auto& spelt : e->second)
      if (spelt == name) return (*held = Held::kAsSpelt, true);
    *held = Held::kOtherCase;
    *found = e->second.front();
    return true;
  }
  void Put(const std::string& dir, const struct stat& folder, Names names) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (map_.size() >= kMaxFolders) map_.clear();
    map_[dir] = Listing{folder, std::move(names)};
  }
  static constexpr size_t kMaxNames = 16384;

 private:
  static constexpr size_t kMaxFolders = 64;
  struct Listing {
    struct stat folder;
    Names names;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Listing> map_;
};

// How folder dir holds name, from its kept listing when one stands for it:
// one stat of the folder, none when no listing of it is kept. folder gets
// that stat.
bool Listed(const std::string& dir, const std::string& name, Held* held, std::string* found, struct stat* folder) {
  ListingCache& listings = ListingCache::Instance();
  if (dir.empty() || dir[0] != '/' || !listings.Has(dir)) return false;
  struct stat now;
  if (::stat(dir.c_str(), &now) != 0 || !listings.Find(dir, now, name, held, found)) return false;
  *folder = now;
  return true;
}

// The existing entry of folder dir spelt like name without regard to case.
// folder gets the folder's stat from before it was read, and settled whether
// any later change of it shows in that stat (both unset when it cannot be read).
// A settled absolute folder's listing is kept to answer the next look-ups.
bool FindNoCase(const std::string& dir, const std::string& name, std::string* found, struct stat* folder,
                bool* settled) {
  Held held = Held::kNot;
  if (Listed(dir, name, &held, found, folder)) {
    *settled = true;
    if (held == Held::kAsSpelt) *found = name;
    return held != Held::kNot;
  }
  *settled = false;
  const struct timespec before = detail::StampClock();
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  if (::fstat(dirfd(d), folder) == 0) *settled = detail::Settled(*folder, before);
  // A settled folder is read whole to keep its listing; else to the name.
  bool keep = *settled && !dir.empty() && dir[0] == '/';
  Names names;
  size_t count = 0;
  bool ok = false;
  while (struct dirent* e = ::readdir(d)) {
    if (!ok && EqualNoCase(name, e->d_name)) {
      *found = e->d_name;
      ok = true;
    }
    if (keep && ++count > ListingCache::kMaxNames) {
      keep = false;
      names.clear();
    }
    if (keep) names[LowerCase(e->d_name)].push_back(e->d_name);
    else if (ok) break;
  }
  ::closedir(d);
  if (keep) ListingCache::Instance().Put(dir, *folder, std::move(names));
  return ok;
}

std::string Join(const std::string& dir, const std::string& name) {
  return (dir.empty() || dir.back() == '/') ? dir + name : dir + "/" + name;
}

// A case-blind look-up: the native spelling, and the spellings as asked that
// were missing. One that found every component gives the same answer while the
// native file stands and those are still missing; one that did not, while
// they are still missing and the folder that lacked a component is unchanged.
// An absolute one may be watched instead: it holds while no watch saw a change.
struct Found {
  std::string native;
  std::vector<std::string> absent;
  bool missing = false;
  std::string lackingFolder;
  struct stat folder {};
  std::shared_ptr<detail::Watched> watch;
};

class FoundCache {
 public:
  static FoundCache& Instance() {
    static FoundCache cache;
    return cache;
  }
  bool Get(const std::string& key, Found* out) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    *out = it->second;
    return true;
  }
  void Put(const std::string& key, Found f) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (map_.size() >= kMaxEntries) map_.clear();
    map_[key] = std::move(f);
  }
  void Drop(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    map_.erase(key);
  }

 private:
  static constexpr size_t kMaxEntries = 256;
  std::mutex mutex_;
  std::unordered_map<std::string, Found> map_;
};

// *nativeStat gets the native file's stat when one was taken (*statted).
bool StillHolds(const Found& f, struct stat* nativeStat, bool* statted) {
  for (const auto& a : f.absent) {
    struct stat st;
    if (::lstat(a.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
  }
  if (!f.missing) {
    if (::stat(f.native.c_str(), nativeStat) == 0) return *statted = true;
    return Exists(f.native);  // a link that leads nowhere stands too
  }
  struct stat now;
  return ::stat(f.lackingFolder.empty() ? "." : f.lackingFolder.c_str(), &now) == 0 && detail::SameStat(now, f.folder);
}

// Watches for an absolute look-up's answer: the names it depends on (the
// components found in another case, and its last one or the one that
// lacked), in their folders, and every folder above them.
std::shared_ptr<detail::Watched> Watch(const std::string& p, const Found& f) {
  std::vector<detail::Watched::Name> names;
  if (p.back() == '/' || !detail::ChangedSpellings(p, f.native, &names)) return nullptr;
  if (!f.missing) {
    names.push_back(detail::LastName(f.native));
    return detail::Watched::Arm(f.native, names, false);
  }
  const size_t lacking = f.lackingFolder.size() + (f.lackingFolder == "/" ? 0 : 1);
  names.push_back({f.lackingFolder, f.native.substr(lacking, f.native.find('/', lacking) - lacking)});
  return detail::Watched::Arm(f.lackingFolder, names, false);
}

// Each component that does not exist as spelt takes the spelling found in
// its folder; after the first missing one the rest stays as spelt. The
// leading part that exists as spelt is found from the end, so that only the
// folders after it are read. False when the answer cannot be kept.
bool Walk(const std::string& p, Found* f) {
  std::vector<std::string> comps;
  for (size_t i = 0; i < p.size();) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    if (j > i) comps.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  const std::string root = p[0] == '/' ? "/" : "";
  const auto prefix = [&](size_t n) {
    std::string s = root;
    for (size_t k = 0; k < n; ++k) s = Join(s, comps[k]);
    return s;
  };
  // p itself is missing; so is every longer part than the one kept.
  size_t start = comps.empty() ? 0 : comps.size() - 1;
  std::string cur = root;
  for (; start > 0; --start) {
    cur = prefix(start);
    if (Exists(cur)) break;
  }
  if (start == 0) cur = root;
  bool keep = true;
  for (size_t k = start; k < comps.size(); ++k) {
    const std::string& comp = comps[k];
    std::string next = Join(cur, comp);
    if (!f->missing && comp != "." && comp != "..") {
      // Past the first, a folder's kept listing tells at once whether it holds
      // the name as spelt.
      Held held = Held::kNot;
      std::string found;
      const bool listed = k > start && Listed(cur, comp, &held, &found, &f->folder);
      const bool asSpelt = listed ? held == Held::kAsSpelt : k > start && Exists(next);
      bool settled = listed;
      if (!asSpelt) {
        if (listed ? held == Held::kOtherCase : FindNoCase(cur, comp, &found, &f->folder, &settled)) {
          if (found != comp) f->absent.push_back(next);
          next = Join(cur, found);
        } else {
          f->missing = true;
          f->lackingFolder = cur;
          keep = settled;
        }
      }
    }
    cur = next;
  }
  if (p.size() > 1 && p.back() == '/' && cur.back() != '/') cur += '/';
  f->native = cur;
  return keep;
}

// An absolute path is looked for in the cache first: the first spelling that
// was missing is a leading part of p, so while it is missing p is too. A
// relative one needs the current folder for its key, asked only when p is
// missing as spelt.
std::string ResolveCase(const std::string& p, struct stat* nativeStat, bool* statted) {
  *statted = false;
  if (p.empty()) return p;
  const bool absolute = p[0] == '/';
  if (!absolute && Exists(p)) return p;
  std::string key = p;
  if (!absolute) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    key = std::string(cwd) + '\0' + p;
  }
  FoundCache& cache = FoundCache::Instance();
  Found f;
  if (cache.Get(key, &f)) {
    if (f.watch && f.watch->Holds()) return f.native;
    // An answer asked for again is watched from then on; a watch that saw a
    // change is armed again. Either before the answer is checked.
    const bool watched = f.watch ? f.watch->Rearm() : absolute && (f.watch = Watch(p, f)) != nullptr;
    if (StillHolds(f, nativeStat, statted)) {
      if (watched) cache.Put(key, f);
      return f.native;
    }
    *statted = false;
    cache.Drop(key);
    f = Found();
  }
  if (absolute && Exists(p)) return p;
  if (Walk(p, &f) && (f.missing || !f.absent.empty())) cache.Put(key, f);
  return f.native;
}

bool EndsWithExe(const std::string& s) {
  return s.size() > 4 && EqualNoCase(s.substr(s.size() - 4), ".exe");
}

std::string SelfDir() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string s(self, static_cast<size_t>(n));
  return s.substr(0, s.rfind('/'));
}

bool Match(const char* p, const char* n) {
  // Iterative '*' matching with one back-track point.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' ||
               (*p && std::tolower(static_cast<unsigned char>(*p)) == std::tolower(static_cast<unsigned char>(*n)))) {
      ++p;
      ++n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return !*p;
}

}  // namespace

std::string DriveFolder(char driveLetter) {
  std::string dir = RuntimeDir() + "/drive_" + static_cast<char>(std::tolower(static_cast<unsigned char>(driveLetter)));
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

std::string MapPath(const std::string& windowsPath) {
  struct stat st;
  bool statted = false;
  return ResolveCase(MapSpelling(windowsPath), &st, &statted);
}

std::string detail::MapPathWithStat(const std::string& windowsPath, struct stat* st, bool* statted) {
  return ResolveCase(MapSpelling(windowsPath), st, statted);
}

std::string MapSpelling(const std::string& windowsPath) {
  std::string p;
  p.reserve(windowsPath.size());
  for (char c : windowsPath) {
    if (c == '\\') c = '/';
    if (c == '/' && !p.empty() && p.back() == '/') continue;  // "a\\\\b" is "a\\b"
    p += c;
  }
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    std::string rest = p.substr(2);
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    p = DriveFolder(p[0]) + (p.size() > 2 ? "/" : "") + rest;
  }
  return p;
}

std::string MapProgram(const std::string& windowsPath) {
  std::string mapped = MapPath(windowsPath);
  if (Exists(mapped)) return mapped;
  bool bare = windowsPath.find_first_of("\\/:") == std::string::npos;
  std::vector<std::string> tries;
  if (EndsWithExe(windowsPath)) tries.push_back(windowsPath.substr(0, windowsPath.size() - 4));
  if (bare) {
    tries.push_back(SelfDir() + "/" + windowsPath);
    if (EndsWithExe(windowsPath)) tries.push_back(SelfDir() + "/" + windowsPath.substr(0, windowsPath.size() - 4));
  }
  for (const auto& t : tries) {
    std::string m = MapPath(t);
    if (Exists(m)) return m;
  }
  return mapped;
}

std::string ToWindowsPath(const std::string& nativePath) {
  // A drive folder of the runtime folder shows as its drive.
  const std::string drives = RuntimeDir() + "/drive_";
  std::string w = nativePath;
  if (w.size() > drives.size() && w.compare(0, drives.size(), drives) == 0 &&
      (w.size() == drives.size() + 1 || w[drives.size() + 1] == '/')) {
    std::string rest = w.substr(drives.size() + 1);
    w = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(w[drives.size()])))) + ":" +
        (rest.empty() ? "/" : rest);
  }
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  if (Match(pattern.c_str(), name.c_str())) return true;
  // "x.*" also matches "x", and "x." matches "x" (names without a dot).
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
    return Match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  if (!pattern.empty() && pattern.back() == '.' && name.find('.') == std::string::npos)
    return Match(pattern.substr(0, pattern.size() - 1).c_str(), name.c_str());
  return false;
}

std::string LowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace platform
