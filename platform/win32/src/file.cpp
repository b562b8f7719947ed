// Files and folders behind the Windows file functions.
#include "win32/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/log.h"
#include "platform/path.h"
#include "platform/runtime.h"

#undef fopen

namespace {

using platform::MapPath;

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Separates "file not found" from "path not found": the first applies when only the last component
// is missing. A path with no '/' counts as having its folder.
bool ParentExists(const std::string& native) {
  size_t slash = native.rfind('/');
  if (slash == std::string::npos) return true;
  struct stat st;
  return ::stat(slash == 0 ? "/" : native.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets the Windows error for errno after an operation on native path p.
void SetErrorFromErrno(int err, const std::string& p, DWORD existsCode = ERROR_ALREADY_EXISTS) {
  DWORD code;
  switch (err) {
    // An ENOENT is split by whether the parent folder exists.
    case ENOENT: code = ParentExists(p) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; break;
    case ENOTDIR: code = ERROR_PATH_NOT_FOUND; break;
    case EEXIST: code = existsCode; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: code = ERROR_ACCESS_DENIED; break;
    case ENOTEMPTY: code = ERROR_DIR_NOT_EMPTY; break;
    case ENOSPC: code = ERROR_DISK_FULL; break;
    case EXDEV: code = ERROR_NOT_SAME_DEVICE; break;
    case ENAMETOOLONG: code = ERROR_FILENAME_EXCED_RANGE; break;
    case EBADF: code = ERROR_INVALID_HANDLE; break;
    default: code = ERROR_INVALID_FUNCTION; break;
  }
  SetLastError(code);
}

// Reads errno when called, so it must run before anything else can change errno.
BOOL Fail(const std::string& p, DWORD existsCode = ERROR_ALREADY_EXISTS) {
  SetErrorFromErrno(errno, p, existsCode);
  return FALSE;
}

// Copies a text into a Windows-style buffer: the length without NUL when it
// fits, else the size needed with NUL and the buffer untouched.
DWORD CopyOut(const std::string& s, LPSTR buffer, DWORD size) {
  // Example: for "C:\a" (4 chars), size 4 returns 5 and writes nothing, while size 5 copies it
  // with its NUL and returns 4.
  if (!buffer || s.size() + 1 > size) return static_cast<DWORD>(s.size() + 1);
  memcpy(buffer, s.c_str(), s.size() + 1);
  return static_cast<DWORD>(s.size());
}

std::string CurrentDirNative() {
  char buf[PATH_MAX];
  // Falls back to "." when getcwd fails, for instance on a path longer than PATH_MAX.
  return ::getcwd(buf, sizeof buf) ? buf : ".";
}

// 11644473600 seconds separate 1601 from 1970; seconds scale by 10^7, and nanoseconds divide by
// 100.
void ToFileTime(const struct timespec& ts, FILETIME* ft) {
  // 100 ns steps since 1601-01-01 UTC.
  uint64_t v = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ULL) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100;
  ft->dwLowDateTime = static_cast<DWORD>(v);
  ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

DWORD AttributesOf(const struct stat& st) {
  // Read-only depends on the owner's write bit alone; every non-folder is marked archive.
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
  return FILE_ATTRIBUTE_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
}

// Returns false with errno from the call that failed; errno 0 means the Windows error is already
// set, as for a copy onto itself.
bool CopyNative(const std::string& from, const std::string& to, bool failIfExists) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    errno = EACCES;
    return false;
  }
  struct stat dst;
  // A matching device and inode means the same file, even when reached through another path or a
  // hard link.
  if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
    ::close(in);
    SetLastError(ERROR_SHARING_VIOLATION);  // a copy onto itself would empty it
    errno = 0;
    return false;
  }
  // The new file takes the source's permission bits; with failIfExists, O_EXCL makes an existing
  // target fail instead of being truncated.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), st.st_mode & 0777);
  if (out < 0) {
    // errno is saved around close so the caller sees the error from open.
    int e = errno;
    ::close(in);
    errno = e;
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    // Reads interrupted by a signal are retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // Loops on short writes until the whole chunk is out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // errno from the copy loop survives both closes, and a failing close of the output fails the
  // copy as well.
  int e = errno;
  ::close(in);
  if (::close(out) != 0) ok = false;
  errno = e;
  return ok;
}

// An open file behind a HANDLE.
class FileObject : public platform::KernelObject {
 public:
  explicit FileObject(int fd) : fd_(fd) {}
  ~FileObject() override { ::close(fd_); }
  // A file handle always counts as signaled, so TryAcquire always answers WAIT_OBJECT_0; a find
  // handle never does.
  DWORD TryAcquire() override { return WAIT_OBJECT_0; }
  bool IsSignaled() override { return true; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The entries of one FindFirstFile search, taken when the search starts.
class FindObject : public platform::KernelObject {
 public:
  DWORD TryAcquire() override { return WAIT_TIMEOUT; }
  bool IsSignaled() override { return false; }
  // next indexes the entry FindNextFileA hands out next.
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

// Also fails for a handle of another kind, such as a find handle.
std::shared_ptr<FileObject> FileOf(HANDLE h) {
  auto f = platform::LookupHandleAs<FileObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE, LPSTR fileName, DWORD size) {
  char self[PATH_MAX];
  // readlink adds no terminating NUL; its length n is what builds the string.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return 0;
  }
  std::string path = platform::ToWindowsPath(std::string(self, static_cast<size_t>(n)));
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // When the path does not fit, it is cut to size - 1 chars plus a NUL, and size itself is
  // returned with ERROR_INSUFFICIENT_BUFFER.
  if (path.size() + 1 > size) {
    memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(fileName, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  return CopyOut(platform::ToWindowsPath(CurrentDirNative()), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string p = MapPath(path);
  if (::chdir(p.c_str()) != 0) return Fail(p);
  return TRUE;
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD size, LPSTR buffer, LPSTR* filePart) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name = fileName;
  std::string root;  // "C:" or "" (the native root)
  std::string rest;
  // A drive-qualified name keeps its letter, so "C:foo" becomes "C:\foo"; a leading separator
  // starts at the native root with no letter; a relative name joins the current folder, with that
  // folder's letter split off.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    root = name.substr(0, 2);
    rest = name.substr(2);
  } else if (IsSep(name[0])) {
    rest = name;
  } else {
    std::string cwd = platform::ToWindowsPath(CurrentDirNative());
    if (cwd.size() >= 2 && cwd[1] == ':') {
      root = cwd.substr(0, 2);
      cwd = cwd.substr(2);
    }
    rest = cwd + "\\" + name;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // Using <= takes the last component too; ".." above the root is dropped, so "\a\..\..\b" gives
  // "\b".
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    std::string comp = rest.substr(i, j - i);
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    i = j + 1;
  }
  std::string full = root;
  for (const auto& p : parts) full += "\\" + p;
  // A root-only result or a name ending in a separator keeps a trailing backslash.
  if (parts.empty() || IsSep(name.back())) full += "\\";
  DWORD r = CopyOut(full, buffer, size);
  // filePart is set only after a successful copy, and is null when the result ends in a backslash.
  if (filePart && buffer && r < size) {
    size_t last = full.rfind('\\');
    *filePart = (last + 1 < full.size()) ? buffer + last + 1 : nullptr;
  }
  return r;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  std::string p = MapPath(path ? path : "");
  if (::mkdir(p.c_str(), 0777) != 0) return Fail(p);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
  std::string p = MapPath(path ? path : "");
  if (::rmdir(p.c_str()) != 0) return Fail(p);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  std::string p = MapPath(path ? path : "");
  struct stat st;
  // lstat means a link to a folder is unlinked, while a real folder is refused.
  if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(p.c_str()) != 0) return Fail(p);
  return TRUE;
}

BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists) {
  if (!existing || !newName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string from = MapPath(existing);
  std::string to = MapPath(newName);
  if (!CopyNative(from, to, failIfExists != FALSE)) {
    if (errno == 0) return FALSE;  // error already set
    struct stat st;
    int e = errno;
    // Picks the path the error mapping examines: the destination if the source exists, else the
    // source; errno is saved since stat may overwrite it.
    bool haveSource = ::stat(from.c_str(), &st) == 0;
    errno = e;
    // An existing target (EEXIST) is reported as ERROR_FILE_EXISTS.
    return Fail(haveSource ? to : from, ERROR_FILE_EXISTS);
  }
  return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
  if (!existing) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!newName || (flags & MOVEFILE_DELAY_UNTIL_REBOOT)) {
    // The machine is never rebooted here; the request is only recorded.
    platform::LayerLog("MoveFileEx \"%s\" -> \"%s\" at reboot: recorded, not done", existing, newName ? newName : "");
    return TRUE;
  }
  std::string from = MapPath(existing);
  std::string to = MapPath(newName);
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return Fail(from);
  // Without MOVEFILE_REPLACE_EXISTING, RENAME_NOREPLACE makes an existing target fail with EEXIST.
  unsigned int how = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), how) == 0) return TRUE;
  // rename fails with EXDEV across file systems; only with MOVEFILE_COPY_ALLOWED is a file, never
  // a folder, then copied and its source unlinked.
  if (errno == EXDEV && !S_ISDIR(st.st_mode) && (flags & MOVEFILE_COPY_ALLOWED)) {
    if (!CopyNative(from, to, !(flags & MOVEFILE_REPLACE_EXISTING))) return errno ? Fail(to) : FALSE;
    ::unlink(from.c_str());
    return TRUE;
  }
  return Fail(to);
}

// Copying across devices is always allowed here, and an existing target is never replaced.
BOOL MoveFileA(LPCSTR existing, LPCSTR newName) { return MoveFileExA(existing, newName, MOVEFILE_COPY_ALLOWED); }

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat st;
  // The path from MapSpelling is tried first; only if stat fails there does the MapPath path
  // decide, and only its failure sets the error.
  if (::stat(platform::MapSpelling(path ? path : "").c_str(), &st) == 0) return AttributesOf(st);
  std::string p = MapPath(path ? path : "");
  if (::stat(p.c_str(), &st) != 0) {
    Fail(p);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  std::string p = MapPath(path ? path : "");
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return Fail(p);
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears all three write bits; clearing it restores only the owner's.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                                 : (mode | S_IWUSR);
  if (::chmod(p.c_str(), mode) != 0) return Fail(p);
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total, PULARGE_INTEGER free) {
  std::string p = MapPath(folder && *folder ? folder : ".");
  // A forced value of 0 or more from SetDiskFreeBytesForTest replaces both free counts, while the
  // total still comes from statvfs.
  long long forced = platform::DiskFreeBytesForTest();
  struct statvfs st;
  if (::statvfs(p.c_str(), &st) != 0) return Fail(p);
  ULONGLONG avail = static_cast<ULONGLONG>(st.f_bavail) * st.f_frsize;
  if (forced >= 0) avail = static_cast<ULONGLONG>(forced);
  if (freeToCaller) freeToCaller->QuadPart = avail;
  if (total) total->QuadPart = static_cast<ULONGLONG>(st.f_blocks) * st.f_frsize;
  if (free) free->QuadPart = forced >= 0 ? avail : static_cast<ULONGLONG>(st.f_bfree) * st.f_frsize;
  return TRUE;
}

namespace platform {
namespace {
// -1 means no value is forced.
std::atomic<long long> g_diskFreeForTest{-1};
}
void SetDiskFreeBytesForTest(long long bytes) { g_diskFreeForTest = bytes; }
long long DiskFreeBytesForTest() { return g_diskFreeForTest; }
}  // namespace platform

BOOL MakeSureDirectoryPathExists(LPCSTR path) {
  if (!path) return FALSE;
  std::string text = path;
  size_t last = text.find_last_of("\\/");
  // A path with no separator has no folder part to create.
  if (last == std::string::npos) return TRUE;
  std::string dir = MapPath(text.substr(0, last + 1));
  // Creates each prefix that ends before a '/', and then the whole path, ignoring ones that exist:
  // "/a/b/" tries "/a", "/a/b" and "/a/b/".
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string prefix = dir.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return Fail(prefix);
  }
  struct stat st;
  // mkdir also gives EEXIST for an existing file, so this final stat confirms that a folder is
  // there.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string text = pattern;
  size_t last = text.find_last_of("\\/");
  std::string dirText = last == std::string::npos ? "" : text.substr(0, last + 1);
  std::string namePattern = last == std::string::npos ? text : text.substr(last + 1);
  // A bare "C:*.txt" searches the root of that drive.
  if (dirText.empty() && text.size() >= 2 && text[1] == ':') {
    dirText = text.substr(0, 2) + "\\";
    namePattern = text.substr(2);
  }
  // A pattern with no folder part searches the native current folder.
  std::string dir = dirText.empty() ? "." : MapPath(dirText);
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // Names of MAX_PATH chars or more are left out, since cFileName holds MAX_PATH chars including
    // the NUL.
    if (name.size() >= MAX_PATH || !platform::WildcardMatch(namePattern, name)) continue;
    struct stat st;
    std::string full = dir + "/" + name;
    // stat follows links; when the target is missing, lstat describes the link itself, and entries
    // neither call can read are skipped.
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    WIN32_FIND_DATAA fd{};
    fd.dwFileAttributes = AttributesOf(st);
    // Creation time is reported as the modification time.
    ToFileTime(st.st_mtim, &fd.ftCreationTime);
    ToFileTime(st.st_atim, &fd.ftLastAccessTime);
    ToFileTime(st.st_mtim, &fd.ftLastWriteTime);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    fd.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    fd.nFileSizeLow = static_cast<DWORD>(size);
    memcpy(fd.cFileName, name.c_str(), name.size() + 1);
    find->entries.push_back(fd);
  }
  ::closedir(d);
  // No match fails at once instead of returning a handle with nothing to hand out.
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // As NTFS lists them: by name without regard to case.
  std::sort(find->entries.begin(), find->entries.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    return platform::CompareNoCase(a.cFileName, b.cFileName) < 0;
  });
  *data = find->entries[find->next++];
  // The first entry was already handed out above, so next is 1 by the time FindNextFileA first
  // runs.
  return platform::RegisterHandle(find);
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  auto find = platform::LookupHandleAs<FindObject>(handle);
  if (!find || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // Only find handles close here; a file handle is refused with ERROR_INVALID_HANDLE.
  if (!platform::LookupHandleAs<FindObject>(handle) || !platform::UnregisterHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string p = MapPath(name);
  int o = O_CLOEXEC;
  // GENERIC_ALL counts as both read and write; with neither bit the file opens read-only.
  bool rd = access & (GENERIC_READ | GENERIC_ALL);
  bool wr = access & (GENERIC_WRITE | GENERIC_ALL);
  o |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: o |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: o |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: o |= O_CREAT; break;
    case TRUNCATE_EXISTING: o |= O_TRUNC; break;
    // Any other disposition fails before the file is touched.
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if (flags & FILE_FLAG_WRITE_THROUGH) o |= O_DSYNC;
  struct stat st;
  // Whether the file existed before open decides the ERROR_ALREADY_EXISTS report below; folders
  // are refused with access denied before any open.
  bool existed = ::stat(p.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int fd = ::open(p.c_str(), o, 0666);
  if (fd < 0) {
    // EEXIST, as from CREATE_NEW, becomes ERROR_FILE_EXISTS.
    Fail(p, ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  // As on Windows, success on an existing file says so for these two.
  SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
  return platform::RegisterHandle(std::make_shared<FileObject>(fd));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  auto f = FileOf(file);
  if (read) *read = 0;
  if (!f) return FALSE;
  DWORD done = 0;
  while (done < toRead) {
    // Reads until toRead bytes have arrived or the file ends, so TRUE with a short count means end
    // of file.
    ssize_t n = ::read(f->fd(), static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    // With an empty path, an ENOENT maps to ERROR_FILE_NOT_FOUND, since a path with no '/' counts
    // as having its folder.
    if (n < 0) return Fail("");
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
  auto f = FileOf(file);
  if (written) *written = 0;
  if (!f) return FALSE;
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t n = ::write(f->fd(), static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // On a failed or zero-byte write, written reports what had gone out before it.
    if (n <= 0) {
      if (written) *written = done;
      return Fail("");
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  auto f = FileOf(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With distanceHigh the two halves form a signed 64-bit offset, so high 1 and low 0 seeks to
  // 4294967296; without it, distance is a signed 32-bit offset.
  int64_t off = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                    static_cast<uint32_t>(distance))
                             : static_cast<int64_t>(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t pos = ::lseek(f->fd(), static_cast<off_t>(off), whence);
  if (pos < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);  // Windows: ERROR_NEGATIVE_SEEK
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  // Clearing the error lets callers tell a position whose low half equals INVALID_SET_FILE_POINTER
  // from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  auto f = FileOf(file);
  struct stat st;
  if (!f || ::fstat(f->fd(), &st) != 0) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(st.st_size);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  auto f = FileOf(file);
  struct stat st;
  if (!f || !size || ::fstat(f->fd(), &st) != 0) return FALSE;
  size->QuadPart = st.st_size;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  auto f = FileOf(file);
  if (!f) return FALSE;
  off_t pos = ::lseek(f->fd(), 0, SEEK_CUR);
  // Truncates or extends the file to the current position.
  if (pos < 0 || ::ftruncate(f->fd(), pos) != 0) return Fail("");
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto f = FileOf(file);
  if (!f) return FALSE;
  // EINVAL from fsync is treated as success.
  if (::fsync(f->fd()) != 0 && errno != EINVAL) return Fail("");
  return TRUE;
}

int _access(const char* path, int mode) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  int how = F_OK;
  // Only the 2 (write) and 4 (read) bits count; mode 0 tests whether the path exists.
  if (mode & 2) how |= W_OK;
  if (mode & 4) how |= R_OK;
  return ::access(MapPath(path).c_str(), how);
}

int _mkdir(const char* path) { return path ? ::mkdir(MapPath(path).c_str(), 0777) : (errno = EINVAL, -1); }
int _rmdir(const char* path) { return path ? ::rmdir(MapPath(path).c_str()) : (errno = EINVAL, -1); }
int _chdir(const char* path) { return path ? ::chdir(MapPath(path).c_str()) : (errno = EINVAL, -1); }
int _unlink(const char* path) { return path ? ::unlink(MapPath(path).c_str()) : (errno = EINVAL, -1); }

int _rename(const char* oldName, const char* newName) {
  if (!oldName || !newName) {
    errno = EINVAL;
    return -1;
  }
  // The C runtime's rename does not replace an existing file on Windows.
  return ::renameat2(AT_FDCWD, MapPath(oldName).c_str(), AT_FDCWD, MapPath(newName).c_str(), RENAME_NOREPLACE);
}

char* _getcwd(char* buffer, int size) {
  std::string cwd = platform::ToWindowsPath(CurrentDirNative());
  if (!buffer) {
    // With no buffer, allocates the larger of the path length with NUL and size; the caller frees
    // the result.
    size_t n = std::max<size_t>(cwd.size() + 1, size > 0 ? static_cast<size_t>(size) : 0);
    buffer = static_cast<char*>(malloc(n));
    if (!buffer) return nullptr;
  } else if (size <= 0 || cwd.size() + 1 > static_cast<size_t>(size)) {
    errno = ERANGE;
    return nullptr;
  }
  memcpy(buffer, cwd.c_str(), cwd.size() + 1);
  return buffer;
}

FILE* atm_fopen(const char* path, const char* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  // 'N' (not inherited by child processes) is close-on-exec; the other
  // Windows-only mode letters ('t', ", ccs=...") mean nothing here.
  std::string m;
  // Stops at ',' so any ", ccs=..." suffix is dropped; letters outside rwab+x and N are dropped
  // too.
  for (const char* c = mode; *c && *c != ','; ++c)
    if (*c == 'N')
      m += 'e';
    else if (strchr("rwab+x", *c))
      m += *c;
  // With the #undef at the top, this calls the C library's own fopen.
  return ::fopen(MapPath(path).c_str(), m.c_str());
}

FILE* _fsopen(const char* path, const char* mode, int) { return atm_fopen(path, mode); }

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  std::string p = path ? path : "";
  std::string d, rest = p;
  // A drive is split off whenever the second char is ':', whatever the first char is.
  if (p.size() >= 2 && p[1] == ':') {
    d = p.substr(0, 2);
    rest = p.substr(2);
  }
  size_t slash = rest.find_last_of("\\/");
  std::string folder = slash == std::string::npos ? "" : rest.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? rest : rest.substr(slash + 1);
  // The extension keeps its dot and starts at the last dot of the file part: "a.b.c" gives fname
  // "a.b" and ext ".c".
  size_t dot = file.rfind('.');
  std::string e = dot == std::string::npos ? "" : file.substr(dot);
  if (dot != std::string::npos) file.erase(dot);
  // Each part is cut to its _MAX_ limit minus one, then NUL-terminated; null outputs are skipped.
  auto put = [](char* out, const std::string& s, size_t cap) {
    if (!out) return;
    size_t n = std::min(s.size(), cap - 1);
    memcpy(out, s.data(), n);
    out[n] = 0;
  };
  put(drive, d, _MAX_DRIVE);
  put(dir, folder, _MAX_DIR);
  put(fname, file, _MAX_FNAME);
  put(ext, e, _MAX_EXT);
}
