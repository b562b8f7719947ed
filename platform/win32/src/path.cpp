// Windows path texts -> this machine's files.
#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <vector>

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

// The existing entry of folder dir spelt like name without regard to case.
bool FindNoCase(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (struct dirent* e = ::readdir(d)) {
    if (EqualNoCase(name, e->d_name)) {
      *found = e->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

// Each component that does not exist as spelt takes the spelling found in
// its folder; after the first missing one the rest stays as spelt.
std::string ResolveCase(const std::string& p) {
  if (p.empty() || Exists(p)) return p;
  std::string cur = p[0] == '/' ? "/" : "";
  bool missing = false;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string next = (cur.empty() || cur.back() == '/') ? cur + comp : cur + "/" + comp;
    if (!missing && comp != "." && comp != ".." && !Exists(next)) {
      std::string found;
      if (FindNoCase(cur, comp, &found))
        next = (cur.empty() || cur.back() == '/') ? cur + found : cur + "/" + found;
      else
        missing = true;
    }
    cur = next;
  }
  if (p.size() > 1 && p.back() == '/' && cur.back() != '/') cur += '/';
  return cur;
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
  return ResolveCase(p);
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
