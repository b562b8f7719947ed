// The profile (INI) functions over whole-file reads and atomic rewrites, with
// parsed files cached while they are unchanged.
#include "win32/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "change_watch.h"
#include "file_store.h"
#include "platform/path.h"
#include "platform/profile_value.h"
#include "platform/runtime.h"
#include "win32/codepage.h"

namespace {

using platform::CompareNoCase;
using platform::detail::Watched;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }


// [begin, end) of the text without its surrounding blanks.
std::pair<size_t, size_t> TrimmedSpan(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return {b, e};
}

std::string Trim(const std::string& s) {
  const auto [b, e] = TrimmedSpan(s);
  return s.substr(b, e - b);
}

// Section and key names match without regard to case or surrounding blanks,
// as the caller's names are trimmed on Windows too.
bool SameName(const std::string& stored, const std::string& asked) {
  const auto [b, e] = TrimmedSpan(asked);
  if (stored.size() != e - b) return false;
  for (size_t i = 0; i < stored.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(stored[i])) != std::tolower(static_cast<unsigned char>(asked[b + i])))
      return false;
  return true;
}

struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string raw;   // as in the file, without its line end
  std::string name;  // section or key name
  std::string value;
  bool hasValue = false;
};

struct Profile {
  std::vector<Line> lines;
  std::string eol = "\r\n";  // the file's own line end; new files get Windows'
  bool endsWithEol = true;

  static Line Parse(const std::string& raw) {
    Line l;
    l.raw = raw;
    std::string t = Trim(raw);
    if (t.empty() || t[0] == ';') return l;
    if (t[0] == '[') {
      size_t close = t.rfind(']');
      if (close != std::string::npos) {
        l.kind = Line::kSection;
        l.name = Trim(t.substr(1, close - 1));
      }
      return l;
    }
    size_t eq = t.find('=');
    l.name = Trim(t.substr(0, eq));
    if (l.name.empty()) return l;
    l.kind = Line::kKey;
    if (eq != std::string::npos) {
      l.value = Trim(t.substr(eq + 1));
      l.hasValue = true;
    }
    return l;
  }

  void Load(const std::string& text) {
    lines.clear();
    size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // the BOM stays in the first raw line
    size_t crlf = text.find("\r\n"), lf = text.find('\n');
    if (lf != std::string::npos && crlf != lf - 1) eol.assign(1, '\n');  // assign(literal) trips a false -Wrestrict in g++ 12
    endsWithEol = text.empty() || text.back() == '\n';
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      size_t end = nl == std::string::npos ? text.size() : nl;
      std::string raw = text.substr(pos, end - pos);
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      Line l = Parse(pos == 0 ? raw.substr(start) : raw);
      l.raw = raw;
      lines.push_back(std::move(l));
      pos = end + 1;
    }
  }

  std::string Text() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
      out += lines[i].raw;
      if (i + 1 < lines.size() || endsWithEol) out += eol;
    }
    return out;
  }

  // The first section of this name: [header index, end) or header -1.
  std::pair<long, size_t> Find(const std::string& section) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind != Line::kSection || !SameName(lines[i].name, section)) continue;
      size_t end = i + 1;
      while (end < lines.size() && lines[end].kind != Line::kSection) ++end;
      return {static_cast<long>(i), end};
    }
    return {-1, lines.size()};
  }

  const Line* FindKey(const std::string& section, const std::string& key) const {
    auto [h, end] = Find(section);
    if (h < 0) return nullptr;
    for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i)
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) return &lines[i];
    return nullptr;
  }

  void Append(Line l) {
    if (!endsWithEol && !lines.empty()) endsWithEol = true;
    lines.push_back(std::move(l));
  }

  // Where a new key of the section goes: after its last non-blank line.
  size_t InsertPoint(long header, size_t end) const {
    size_t at = end;
    while (at > static_cast<size_t>(header) + 1 && Trim(lines[at - 1].raw).empty()) --at;
    return at;
  }

  void SetKey(const std::string& section, const std::string& key, const std::string& value) {
    auto [h, end] = Find(section);
    if (h < 0) {
      std::string header(1, '[');  // "[" + ... trips a false -Wrestrict in g++ 12
      header += Trim(section);
      header += ']';
      Append(Parse(header));
      Append(Parse(key + "=" + value));
      return;
    }
    for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i) {
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) {
        lines[i] = Parse(lines[i].name + "=" + value);
        return;
      }
    }
    size_t at = InsertPoint(h, end);
    if (at == lines.size()) endsWithEol = true;
    lines.insert(lines.begin() + static_cast<long>(at), Parse(key + "=" + value));
  }

  // True when SetKey (value) or DeleteKey (no value) would leave every line as it is.
  bool Keeps(const std::string& section, const std::string& key, const char* value) const {
    auto [h, end] = Find(section);
    if (h < 0) return !value;
    for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i) {
      if (lines[i].kind != Line::kKey || !SameName(lines[i].name, key)) continue;
      if (!value) return false;
      const Line& l = lines[i];
      return l.raw.size() == l.name.size() + 1 + strlen(value) && l.raw.compare(0, l.name.size(), l.name) == 0 &&
             l.raw[l.name.size()] == '=' && l.raw.compare(l.name.size() + 1, std::string::npos, value) == 0;
    }
    return !value;
  }

  void DeleteKey(const std::string& section, const std::string& key) {
    auto [h, end] = Find(section);
    if (h < 0) return;
    for (size_t i = end; i-- > static_cast<size_t>(h) + 1;)
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key))
        lines.erase(lines.begin() + static_cast<long>(i));
  }

  // Deletes every section of this name; returns where the first one stood.
  size_t DeleteSection(const std::string& section) {
    size_t first = lines.size();
    for (;;) {
      auto [h, end] = Find(section);
      if (h < 0) break;
      first = std::min(first, static_cast<size_t>(h));
      lines.erase(lines.begin() + h, lines.begin() + static_cast<long>(end));
    }
    return std::min(first, lines.size());
  }
};

// A bare file name is one of the Windows folder.
std::string FullName(const std::string& fileName) {
  return fileName.find_first_of("\\/:") == std::string::npos ? "C:\\Windows\\" + fileName : fileName;
}

// A name relative to the current folder as the absolute one it stands for
// now, so that what is kept of it holds for that folder only.
std::string Absolute(LPCSTR fileName) {
  std::string name = FullName(fileName);
  const bool drive = name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
  if (drive || name.empty() || name[0] == '\\' || name[0] == '/') return name;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd) || cwd[0] != '/' || std::strchr(cwd, '\\')) return name;
  return platform::ToWindowsPath(cwd) + "\\" + name;
}

// The native file of a Windows name; *st gets its stat when the look-up took one.
std::string NativePath(const std::string& fileName, struct stat* st, bool* statted) {
  return platform::detail::MapPathWithStat(FullName(fileName), st, statted);
}

std::string LockPath() { return platform::RuntimeDir() + "/profile.lock"; }

// Parsed files kept while they are unchanged. A name whose look-up and file are
// watched for changes is trusted until a watch sees one. Else each use stats
// the file: a different identity, size, modification or change time means a re-read. A file
// changed less than the settle time ago may still change without its times
// showing it (time stamps as coarse as the file system's), so its bytes are read
// again and compared (see detail::Settled). Bytes read again that are the same
// as those kept (a rewrite with the same text) are not parsed again.
class ProfileCache {
 public:
  enum Status { kOk, kMissing, kFailed };
  struct View {
    Status status = kMissing;
    std::shared_ptr<const Profile> profile;
    std::shared_ptr<const std::string> text;
    std::string path;  // the native file
    bool linesAreText = false;  // the lines written out give the text again
  };

  static ProfileCache& Instance() {
    static ProfileCache cache;
    return cache;
  }

  std::mutex& Mutex() { return mutex_; }

  // The file of this Windows name as it is now; the caller holds Mutex().
  // A name whose file and look-up are watched needs no stat while no watch
  // saw a change; one that saw some is watched again before it is looked up
  // and read again.
  View Get(const std::string& windowsName) {
    const struct timespec now = platform::detail::StampClock();  // before the stat
    std::shared_ptr<Watched> watch;
    for (auto n = names_.begin(); n != names_.end(); ++n) {
      if (n->windows != windowsName || !n->watch) continue;
      auto it = Find(n->native);
      if (it != entries_.end() && it->watch == n->watch && n->watch->Holds()) {
        entries_.splice(entries_.begin(), entries_, it);  // most recent first
        return Viewed(*it);
      }
      if (n->watch->Rearm()) watch = n->watch;
      names_.erase(n);
      break;
    }
    std::string path;
    struct stat st {};
    Status status = Resolve(windowsName, &path, &st);
    if (status == kOk && !(watch && watch->Path() == path)) {
      watch = Watch(windowsName, path);
      if (watch) status = Resolve(windowsName, &path, &st);  // again, now that any change shows
    }
    if (status != kOk) {
      View v;
      v.status = status;
      v.path = path;
      Drop(path);
      return v;
    }
    if (watch && watch->Path() != path) watch.reset();
    View v = Get(path, st, now, watch);
    if (v.status == kOk && (watch || ExactName(windowsName, path))) {
      names_.push_front(Name{windowsName, path, watch});
      if (names_.size() > kMaxNames) names_.pop_back();
    }
    return v;
  }

  // watch, when set, was armed before st was taken.
  View Get(const std::string& path, const struct stat& st, const struct timespec& now,
           const std::shared_ptr<Watched>& watch) {
    View v;
    v.path = path;
    auto it = Find(path);
    if (it != entries_.end() && Same(*it, st)) {
      entries_.splice(entries_.begin(), entries_, it);  // most recent first
      if (it->settled) {
        it->watch = watch;
        return Viewed(*it);
      }
    }
    std::string text;
    if (!platform::detail::ReadWholeFile(path, &text)) {
      v.status = errno == ENOENT ? kMissing : kFailed;
      Drop(path);
      return v;
    }
    const bool settled = platform::detail::Settled(st, now);
    if (it != entries_.end() && *it->text == text) {  // the same bytes again: the same lines
      entries_.splice(entries_.begin(), entries_, it);
      it->st = st;
      it->settled = settled;
      it->watch = watch;
      return Viewed(*it);
    }
    auto p = std::make_shared<Profile>();
    p->Load(text);
    const bool linesAreText = !text.empty() && p->Text() == text;
    Store(path, st, std::move(p), std::make_shared<const std::string>(std::move(text)), settled, linesAreText,
          watch);
    return Viewed(entries_.front());
  }

  // After a write through this layer: the file holds these bytes now.
  void Wrote(const std::string& path, std::shared_ptr<const Profile> p, std::string text) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return Drop(path);
    const bool linesAreText = !text.empty();  // the text is the lines written out
    Store(path, st, std::move(p), std::make_shared<const std::string>(std::move(text)), false, linesAreText,
          nullptr);
  }

 private:
  static constexpr size_t kMaxFiles = 16;
  static constexpr size_t kMaxNames = 32;

  struct Entry {
    std::string path;
    struct stat st;
    bool settled;  // no later change could leave its stat as it was when its bytes were read
    std::shared_ptr<const Profile> profile;
    std::shared_ptr<const std::string> text;
    bool linesAreText;
    std::shared_ptr<Watched> watch;  // armed before its bytes were read, and none of it saw a change since
  };
  struct Name {
    std::string windows, native;
    std::shared_ptr<Watched> watch;  // the look-up and the file; none when the spelling is exact
  };

  // The native file of a Windows name and its stat.
  Status Resolve(const std::string& windowsName, std::string* path, struct stat* st) {
    for (auto n = names_.begin(); n != names_.end(); ++n) {
      if (n->windows != windowsName || n->watch) continue;
      if (stat(n->native.c_str(), st) == 0) return *path = n->native, kOk;
      names_.erase(n);  // gone: its name may now lead elsewhere
      break;
    }
    bool statted = false;
    *path = NativePath(windowsName, st, &statted);
    if (statted || stat(path->c_str(), st) == 0) return kOk;
    return errno == ENOENT ? kMissing : kFailed;
  }

  // Watches on what the name's file and its look-up depend on, armed before
  // they are looked at again; none for a name they cannot stand for.
  static std::shared_ptr<Watched> Watch(const std::string& windowsName, const std::string& native) {
    std::vector<Watched::Name> names;
    if (!platform::detail::ChangedSpellings(platform::MapSpelling(FullName(windowsName)), native, &names))
      return nullptr;
    names.push_back(platform::detail::LastName(native));
    return Watched::Arm(native, names, true);
  }

  static bool Same(const Entry& e, const struct stat& st) { return platform::detail::SameStat(e.st, st); }
  static View Viewed(const Entry& e) { return View{kOk, e.profile, e.text, e.path, e.linesAreText}; }

  // True when the native path spells the absolute Windows name exactly: no other
  // spelling of the name's case can be found first while that file stands.
  static bool ExactName(const std::string& windowsName, const std::string& native) {
    std::string w = FullName(windowsName);
    bool drive = w.size() >= 3 && std::isalpha(static_cast<unsigned char>(w[0])) && w[1] == ':';
    if (drive) w.erase(0, 2);
    if (w.empty() || (w[0] != '\\' && w[0] != '/')) return false;  // relative: the current folder counts
    std::string tail;
    for (char c : w) {
      if (c == '\\') c = '/';
      if (c == '/' && !tail.empty() && tail.back() == '/') continue;
      tail += c;
    }
    if (drive) tail.erase(0, 1);
    return native.size() >= tail.size() && native.compare(native.size() - tail.size(), tail.size(), tail) == 0 &&
           (drive ? native.size() > tail.size() && native[native.size() - tail.size() - 1] == '/' : native == tail);
  }

  std::list<Entry>::iterator Find(const std::string& path) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->path == path) return it;
    return entries_.end();
  }
  void Drop(const std::string& path) {
    auto it = Find(path);
    if (it != entries_.end()) Erase(it);
  }
  // An entry goes with the watched names of its file, and their watches.
  void Erase(std::list<Entry>::iterator it) {
    names_.remove_if([&](const Name& n) { return n.watch && n.native == it->path; });
    entries_.erase(it);
  }
  void Store(const std::string& path, const struct stat& st, std::shared_ptr<const Profile> p,
             std::shared_ptr<const std::string> text, bool settled, bool linesAreText,
             std::shared_ptr<Watched> watch) {
    auto it = Find(path);  // replaced: its names stand
    if (it != entries_.end()) entries_.erase(it);
    entries_.push_front(Entry{path, st, settled, std::move(p), std::move(text), linesAreText, std::move(watch)});
    while (entries_.size() > kMaxFiles) Erase(std::prev(entries_.end()));  // the least recently used goes
  }

  std::mutex mutex_;
  std::list<Entry> entries_;
  std::list<Name> names_;
};

// The file's profile; a missing file is an empty one (last error set).
std::shared_ptr<const Profile> Load(LPCSTR fileName) {
  static const auto empty = std::make_shared<const Profile>();
  if (!fileName) return empty;
  ProfileCache& cache = ProfileCache::Instance();
  std::lock_guard<std::mutex> hold(cache.Mutex());
  ProfileCache::View v = cache.Get(Absolute(fileName));
  if (v.status == ProfileCache::kOk) return v.profile;
  SetLastError(v.status == ProfileCache::kMissing ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  return empty;
}

DWORD CopyValue(const std::string& v, LPSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  size_t n = std::min<size_t>(v.size(), size - 1);
  memcpy(out, v.data(), n);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// A list of NUL-ended texts with one more NUL; cut lists return size-2.
DWORD CopyList(const std::vector<std::string>& items, LPSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  std::string all;
  for (const auto& s : items) {
    all += s;
    all += '\0';
  }
  if (all.size() + 1 <= size) {
    memcpy(out, all.data(), all.size());
    out[all.size()] = 0;
    if (all.empty() && size >= 2) out[1] = 0;
    return static_cast<DWORD>(all.size());
  }
  if (size < 2) {
    out[0] = 0;
    return 0;
  }
  memcpy(out, all.data(), size - 2);
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

// True when the change leaves the file as it is. A change that keeps every
// line (keeps(profile)) is known to without a copy of the file's lines.
template <class Fn, class Keeps>
bool ChangesNothing(const ProfileCache::View& v, Fn& change, Keeps& keeps, std::shared_ptr<Profile>* changed,
                    std::string* next) {
  if (v.status == ProfileCache::kOk && v.linesAreText && keeps(*v.profile)) return true;
  *changed = v.profile ? std::make_shared<Profile>(*v.profile) : std::make_shared<Profile>();
  change(**changed);
  *next = (*changed)->Text();
  return v.status == ProfileCache::kOk && v.text && !v.text->empty() && *next == *v.text;
}

// Applies a change to the file under the writers' lock. A change that leaves
// the file as it is now takes no lock: files are replaced whole, so the file
// read is one that stood, and writing nothing then is writing before the next.
template <class Fn, class Keeps>
BOOL Modify(LPCSTR fileName, Fn change, Keeps keeps) {
  ProfileCache& cache = ProfileCache::Instance();
  const std::string name = Absolute(fileName);
  std::shared_ptr<Profile> p;
  std::string next;
  std::shared_ptr<const std::string> changedFrom;  // the bytes p and next were made from
  {
    std::lock_guard<std::mutex> hold(cache.Mutex());
    ProfileCache::View v = cache.Get(name);
    if (ChangesNothing(v, change, keeps, &p, &next)) return TRUE;
    changedFrom = v.text;
  }
  platform::detail::FileLock lock(LockPath(), true);
  std::lock_guard<std::mutex> hold(cache.Mutex());
  ProfileCache::View v = cache.Get(name);
  const std::string path = v.path;
  if (v.status == ProfileCache::kFailed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The same kept bytes as before the lock: the change made of them stands.
  if ((!changedFrom || v.text != changedFrom) && ChangesNothing(v, change, keeps, &p, &next)) return TRUE;
  if (!platform::detail::ReplaceWholeFile(path, next)) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  cache.Wrote(path, std::move(p), std::move(next));
  return TRUE;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName) {
  if (!returned || size == 0) return 0;
  std::shared_ptr<const Profile> loaded = Load(fileName);
  const Profile& p = *loaded;
  if (!section) {
    std::vector<std::string> names;
    for (const auto& l : p.lines) {
      if (l.kind != Line::kSection) continue;
      bool seen = false;
      for (const auto& n : names) seen |= CompareNoCase(n, l.name) == 0;
      if (!seen) names.push_back(l.name);
    }
    return CopyList(names, returned, size);
  }
  if (!key) {
    std::vector<std::string> keys;
    auto [h, end] = p.Find(section);
    for (size_t i = h < 0 ? end : static_cast<size_t>(h) + 1; i < end; ++i)
      if (p.lines[i].kind == Line::kKey) keys.push_back(p.lines[i].name);
    return CopyList(keys, returned, size);
  }
  const Line* l = p.FindKey(section, key);
  if (l && l->hasValue) return CopyValue(Unquote(l->value), returned, size);
  std::string def = defaultValue ? defaultValue : "";
  while (!def.empty() && def.back() == ' ') def.pop_back();
  return CopyValue(def, returned, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  if (!section || !key) return static_cast<UINT>(defaultValue);
  char text[64];
  if (GetPrivateProfileStringA(section, key, "", text, sizeof text, fileName) == 0)
    return static_cast<UINT>(defaultValue);
  return platform::ProfileIntOfText(text);
}

uint32_t platform::ProfileIntOfText(const char* c) {
  bool negative = false;
  if (*c == '-' || *c == '+') negative = *c++ == '-';
  // Leading digits count, as the C runtime reads them; "0x" starts hex digits.
  uint32_t v = 0;
  if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) {
    for (c += 2; isxdigit(static_cast<unsigned char>(*c)); ++c)
      v = v * 16u + static_cast<uint32_t>(isdigit(static_cast<unsigned char>(*c)) ? *c - '0' : (*c | 0x20) - 'a' + 10);
  } else {
    for (; *c >= '0' && *c <= '9'; ++c) v = v * 10u + static_cast<uint32_t>(*c - '0');
  }
  return negative ? 0u - v : v;
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR returned, DWORD size, LPCSTR fileName) {
  if (!returned || size == 0) return 0;
  std::shared_ptr<const Profile> loaded = Load(fileName);
  const Profile& p = *loaded;
  std::vector<std::string> items;
  if (section) {
    auto [h, end] = p.Find(section);
    for (size_t i = h < 0 ? end : static_cast<size_t>(h) + 1; i < end; ++i) {
      const Line& l = p.lines[i];
      if (l.kind == Line::kKey) items.push_back(l.hasValue ? l.name + "=" + l.value : l.name);
    }
  }
  return CopyList(items, returned, size);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR returned, DWORD size, LPCSTR fileName) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, returned, size, fileName);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (!section && !key && !value) return FALSE;  // "flush the cache": writes reach the file at once
  if (!section || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string s = section;
  const std::string k = key ? Trim(key) : std::string();
  return Modify(
      fileName,
      [&](Profile& p) {
        if (!key)
          p.DeleteSection(s);
        else if (!value)
          p.DeleteKey(s, k);
        else
          p.SetKey(s, k, value);
      },
      [&](const Profile& p) { return key && p.Keeps(s, k, value); });
}

BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR text, LPCSTR fileName) {
  if (!section || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string s = section;
  std::vector<Line> items;
  for (const char* c = text; c && *c; c += strlen(c) + 1)
    if (strchr(c, '=')) items.push_back(Profile::Parse(c));
  return Modify(fileName, [&](Profile& p) {
    auto [h, end] = p.Find(s);
    size_t at = p.lines.size();
    if (h >= 0) {
      // Keep the section where it stands; only its lines change.
      at = static_cast<size_t>(h);
      Line header = p.lines[at];
      p.DeleteSection(s);
      if (!text) return;
      p.lines.insert(p.lines.begin() + static_cast<long>(at), header);
    } else {
      if (!text) return;
      p.Append(Profile::Parse("[" + s + "]"));
    }
    if (at + 1 >= p.lines.size()) p.endsWithEol = true;
    p.lines.insert(p.lines.begin() + static_cast<long>(at) + 1, items.begin(), items.end());
  }, [](const Profile&) { return false; });
}

namespace {
std::string Narrow(LPCWSTR w) { return platform::FromWide(w, CP_ACP); }
}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName) {
  if (!returned || size == 0) return 0;
  std::string s = section ? Narrow(section) : "", k = key ? Narrow(key) : "";
  std::string d = defaultValue ? Narrow(defaultValue) : "", f = fileName ? Narrow(fileName) : "";
  std::vector<char> buf(static_cast<size_t>(size) * 4 + 4);
  DWORD n = GetPrivateProfileStringA(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, d.c_str(), buf.data(),
                                     static_cast<DWORD>(buf.size()), fileName ? f.c_str() : nullptr);
  std::u16string w = platform::ToWide(std::string(buf.data(), n), CP_ACP);
  if (!section || !key) {
    // A list: the same cut as the narrow one, in wide units.
    if (w.size() + 1 <= size) {
      memcpy(returned, w.data(), w.size() * sizeof(char16_t));
      returned[w.size()] = 0;
      return static_cast<DWORD>(w.size());
    }
    if (size < 2) return returned[0] = 0, 0;
    memcpy(returned, w.data(), (size - 2) * sizeof(char16_t));
    returned[size - 2] = returned[size - 1] = 0;
    return size - 2;
  }
  size_t cut = std::min<size_t>(w.size(), size - 1);
  memcpy(returned, w.data(), cut * sizeof(char16_t));
  returned[cut] = 0;
  return static_cast<DWORD>(cut);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
  if (!section || !key || !fileName) return static_cast<UINT>(defaultValue);
  return GetPrivateProfileIntA(Narrow(section).c_str(), Narrow(key).c_str(), defaultValue, Narrow(fileName).c_str());
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  std::string s = section ? Narrow(section) : "", k = key ? Narrow(key) : "";
  std::string v = value ? Narrow(value) : "", f = fileName ? Narrow(fileName) : "";
  return WritePrivateProfileStringA(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                    value ? v.c_str() : nullptr, fileName ? f.c_str() : nullptr);
}
