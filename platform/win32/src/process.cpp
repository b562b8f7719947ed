// Processes on posix_spawn, waitable through the handle table, and the
// runtime folder's list of the processes this terminal started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "win32/process.h"
#include "win32/thread.h"
#include "win32/window.h"

// The process's own environment, handed to a child when the launch carries no environment block of
// its own.
extern char** environ;

namespace platform {
namespace {

// Start time of a process (clock ticks since boot) and whether it still
// runs (not a zombie); 0 when it is gone.
unsigned long long StartTime(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  // The name in parentheses may itself hold ')', so the last one found marks where the fixed
  // fields begin; p + 2 skips ") " and lands on the state field.
  const char* p = strrchr(buf, ')');  // the name may hold blanks
  if (!p) return 0;
  char state = 0;
  unsigned long long start = 0;
  // Fields after the name: state (3) ... starttime (22).
  std::istringstream in(p + 2);
  in >> state;
  std::string skip;
  // Skips fields 4 to 21 (18 words), so the next read is field 22, the start time.
  for (int i = 4; i < 22; ++i) in >> skip;
  in >> start;
  // A zombie or dead process reports 0, so a recorded start time no longer matches once the
  // process has ended but is not yet reaped.
  return (state == 'Z' || state == 'X') ? 0 : start;
}

// ---- the process list -------------------------------------------------

struct Entry {
  // A pid alone can be reused, so pid and start together identify one process.
  pid_t pid;
  unsigned long long start;
  std::string name;  // the Windows program name as started ("Vistel.exe")
};

// One file per runtime folder, so every program sharing that folder sees the same list.
std::string ListPath() { return RuntimeDir() + "/processes.list"; }

// Runs f on the list under an exclusive lock shared by every program of the
// runtime folder; entries of ended processes are dropped.
template <class F>
void WithList(F f) {
  // If the file cannot be opened, f never runs and nothing changes; callers then see an empty
  // list.
  int fd = open(ListPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The lock is held from the read to the write, so concurrent changes from other programs cannot
  // be lost between them. f must not call WithList again, because a second open would wait on this
  // same lock.
  flock(fd, LOCK_EX);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  std::vector<Entry> list;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Entry e{};
    std::istringstream l(line);
    // Each line is "pid start name". The name is read to the end of the line after the blanks, so
    // it may contain spaces.
    l >> e.pid >> e.start;
    std::getline(l >> std::ws, e.name);
    // Entries are dropped when their process has ended or the pid now belongs to a different
    // process (its start time differs). Rewriting the file below prunes them for everyone.
    if (e.pid > 0 && StartTime(e.pid) == e.start) list.push_back(e);
  }
  f(list);
  std::string out;
  for (auto& e : list) out += std::to_string(e.pid) + " " + std::to_string(e.start) + " " + e.name + "\n";
  // The whole list is written back from offset 0 after truncation, so the file never keeps a tail
  // of older, longer contents.
  if (ftruncate(fd, 0) == 0 && pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
    LayerLog("PROCESS LIST: CANNOT WRITE %s", ListPath().c_str());
  flock(fd, LOCK_UN);
  close(fd);
}

bool FindEntry(pid_t pid, Entry* found) {
  bool ok = false;
  WithList([&](std::vector<Entry>& list) {
    for (auto& e : list)
      if (e.pid == pid) {
        *found = e;
        ok = true;
      }
  });
  return ok;
}

std::string StripExe(const std::string& s) {
  // Only a suffix longer than the extension itself is cut, so a name that is just ".exe" stays as
  // it is.
  if (s.size() > 4 && CompareNoCase(s.substr(s.size() - 4), ".exe") == 0) return s.substr(0, s.size() - 4);
  return s;
}

bool NameMatches(const std::string& pattern, const std::string& name) {
  // Lets "notepad" match "NOTEPAD.EXE" and the reverse, in addition to matching the names as
  // written.
  return WildcardMatch(pattern, name) || WildcardMatch(StripExe(pattern), StripExe(name));
}

// ---- child processes --------------------------------------------------

// What is known of one process; shared by its process and thread handles.
struct Child {
  pid_t pid = 0;
  // Only our own children can be reaped with waitpid; other processes are judged by their start
  // time.
  bool ours = false;  // our child: reaped with waitpid
  unsigned long long start = 0;
  // -1 when no pidfd could be opened; Wait then falls back to the base class's polling.
  int pidfd = -1;
  std::mutex m;
  bool ended = false;
  // Read and written under m, together with ended, terminated and terminateCode.
  DWORD exitCode = STILL_ACTIVE;
  bool terminated = false;
  UINT terminateCode = 0;

  ~Child();
  // True once the process has ended (reaps our own child).
  bool Ended() {
    std::lock_guard<std::mutex> g(m);
    if (ended) return true;
    if (ours) {
      int status = 0;
      // WNOHANG keeps the call from blocking. Any result other than pid (0 for still running, or
      // -1) counts as not ended yet.
      if (waitpid(pid, &status, WNOHANG) != pid) return false;
      ended = true;
      // A TerminateProcess call sets terminated before it sends the signal, so the caller's exit
      // code wins over the signal-derived one.
      if (terminated)
        exitCode = terminateCode;
      else if (WIFEXITED(status))
        exitCode = static_cast<DWORD>(WEXITSTATUS(status));
      else
        exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
    } else {
      // A process that is not ours has ended once its start time no longer matches, including when
      // /proc shows it as a zombie. It then reports exit code 0 unless it was terminated here.
      if (StartTime(pid) == start) return false;
      ended = true;
      exitCode = terminated ? terminateCode : 0;
    }
    return true;
  }
};

std::mutex g_orphanLock;
// Our children whose handles were closed first. Made on first use and never
// destroyed: handles may close from static constructors and destructors.
std::set<pid_t>& Orphans() {
  // Deliberately leaked, so late destructors of Child never touch a destroyed set.
  static auto* orphans = new std::set<pid_t>;
  return *orphans;
}

Child::~Child() {
  if (pidfd >= 0) close(pidfd);
  // A child not yet reaped would stay a zombie. It is parked here and reaped by a later
  // ReapOrphans.
  if (ours && !ended) {
    std::lock_guard<std::mutex> g(g_orphanLock);
    Orphans().insert(pid);
  }
}

void ReapOrphans() {
  std::lock_guard<std::mutex> g(g_orphanLock);
  auto& orphans = Orphans();
  for (auto it = orphans.begin(); it != orphans.end();) {
    int status;
    // Entries that are not reaped yet stay in the set for the next call.
    if (waitpid(*it, &status, WNOHANG) == *it)
      it = orphans.erase(it);
    else
      ++it;
  }
}

std::mutex g_childLock;
// Our children by process id (made on first use, never destroyed).
std::map<pid_t, std::weak_ptr<Child>>& Children() {
  // weak_ptr, so the map never keeps a Child alive. OpenProcess reuses a live one so all handles
  // share the same reaped state.
  static auto* children = new std::map<pid_t, std::weak_ptr<Child>>;
  return *children;
}

class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(std::shared_ptr<Child> c) : child(std::move(c)) {}
  DWORD TryAcquire() override { return child->Ended() ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }
  bool IsSignaled() override { return child->Ended(); }
  bool NeedsPolling() const override { return true; }
  DWORD Wait(DWORD timeoutMs) override {
    // Without a pidfd, or under a clock that is not the real one, the base class's generic wait is
    // used.
    if (child->pidfd < 0 || !ClockIsReal()) return KernelObject::Wait(timeoutMs);
    uint64_t start = CurrentClock().MonotonicMs();
    for (;;) {
      if (child->Ended()) return WAIT_OBJECT_0;
      uint64_t elapsed = CurrentClock().MonotonicMs() - start;
      if (timeoutMs != INFINITE && elapsed >= timeoutMs) return WAIT_TIMEOUT;
      // Polls in slices of at most one second. Example: a 2500 ms timeout gives slices of 1000,
      // 1000 and then 500 ms. The pidfd turns readable when the process exits, which wakes the
      // poll early; Ended() then confirms it.
      int slice = timeoutMs == INFINITE ? 1000 : static_cast<int>(std::min<uint64_t>(timeoutMs - elapsed, 1000));
      pollfd p{child->pidfd, POLLIN, 0};
      // The poll result is ignored; the loop re-checks Ended() and the elapsed time instead.
      poll(&p, 1, slice);
    }
  }
  std::shared_ptr<Child> child;
};

std::shared_ptr<Child> ChildOf(HANDLE h) {
  auto o = LookupHandleAs<ProcessObject>(h);
  // A handle of any other object kind yields null, which callers report as an invalid handle.
  return o ? o->child : nullptr;
}

// ---- starting ---------------------------------------------------------

bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && CompareNoCase(s.substr(s.size() - n), tail) == 0;
}

bool IsScript(const std::string& path) {
  // Scripts are run through /bin/sh and only need to be readable, not executable.
  return EndsWithNoCase(path, ".bat") || EndsWithNoCase(path, ".cmd") || EndsWithNoCase(path, ".sh");
}

std::string BaseName(const std::string& windowsPath) {
  // Cuts after the last backslash, slash or drive colon: "C:\Tools\Vistel.exe" gives "Vistel.exe".
  size_t p = windowsPath.find_last_of("\\/:");
  return p == std::string::npos ? windowsPath : windowsPath.substr(p + 1);
}

struct Launch {
  std::string program;            // as the system wrote it
  std::vector<std::string> args;  // after the program token
  std::string directory;          // mapped; empty: ours
  std::vector<std::string> env;   // empty: ours
  bool nullStdio = false;
};

// "taskkill /im <name> [/f]": the system's way of ending a program by name.
bool IsTaskKill(const Launch& l) { return CompareNoCase(StripExe(BaseName(l.program)), "taskkill") == 0; }

DWORD RunTaskKill(const Launch& l) {
  int ended = 0;
  bool any = false;
  // Each "/im" must be followed by a name. A trailing "/im" with nothing after it is ignored.
  for (size_t i = 0; i + 1 < l.args.size(); ++i)
    if (CompareNoCase(l.args[i], "/im") == 0) {
      any = true;
      ended += KillProcessesByName(l.args[i + 1]);
    }
  LayerLog("TASKKILL: %d PROCESS(ES) OF THIS TERMINAL ENDED", ended);
  // Succeeds only if at least one "/im" was given and at least one process ended; otherwise the
  // exit code is 128.
  return (any && ended) ? 0 : 128;
}

// Starts the program; errno-style failure in *err.
pid_t Spawn(const Launch& l, int* err) {
  std::string path = MapProgram(l.program);
  std::vector<std::string> argv;
  // A script's path becomes argv[1] of the shell.
  if (IsScript(path)) argv.push_back("/bin/sh");
  argv.push_back(path);
  argv.insert(argv.end(), l.args.begin(), l.args.end());
  // Checked beforehand so that a missing or non-executable file yields a precise errno for
  // ErrorOf.
  if (access(path.c_str(), IsScript(path) ? R_OK : X_OK) != 0) {
    *err = errno;
    return -1;
  }
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (auto& e : l.env) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!l.directory.empty()) posix_spawn_file_actions_addchdir_np(&fa, l.directory.c_str());
  if (l.nullStdio) {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t none, deflt;
  sigemptyset(&none);
  sigemptyset(&deflt);
  sigaddset(&deflt, SIGPIPE);
  sigaddset(&deflt, SIGCHLD);
  // The child starts with an empty signal mask and default handling of SIGPIPE and SIGCHLD,
  // whatever this process has set for itself.
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setsigdefault(&at, &deflt);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so av[0] must be a full path: the mapped program or /bin/sh.
  int rc = posix_spawn(&pid, av[0], &fa, &at, av.data(), l.env.empty() ? environ : ev.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (rc != 0) {
    *err = rc;
    return -1;
  }
  return pid;
}

std::shared_ptr<Child> Track(pid_t pid, bool ours, const std::string& name) {
  auto c = std::make_shared<Child>();
  c->pid = pid;
  c->ours = ours;
  c->start = StartTime(pid);
  // A pid that has already been reaped makes pidfd_open fail, which leaves -1.
  c->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (ours) {
    // Only our own children are added to the list; processes opened through OpenProcess are
    // already on it.
    WithList([&](std::vector<Entry>& list) { list.push_back(Entry{pid, c->start, name}); });
    std::lock_guard<std::mutex> g(g_childLock);
    Children()[pid] = c;
  }
  return c;
}

// A process that already ended (the built-in taskkill).
std::shared_ptr<Child> Finished(DWORD code) {
  // The pid stays 0, so TerminateProcess rejects this handle and GetProcessId returns 0 for it.
  auto c = std::make_shared<Child>();
  c->ended = true;
  c->exitCode = code;
  return c;
}

DWORD ErrorOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_FORMAT;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Starts a launch; the child state (or null with the last error set).
std::shared_ptr<Child> Start(const Launch& l) {
  // Reaps children whose handles were closed before they ended, on every start.
  ReapOrphans();
  if (l.program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // taskkill is handled in-process and never spawned; the caller gets an already-ended process
  // carrying its exit code.
  if (IsTaskKill(l)) return Finished(RunTaskKill(l));
  int err = 0;
  pid_t pid = Spawn(l, &err);
  if (pid < 0) {
    LayerLog("CANNOT START \"%s\" (%s)", l.program.c_str(), strerror(err));
    SetLastError(ErrorOf(err));
    return nullptr;
  }
  // The list records the base name, which KillProcessesByName and GetModuleBaseNameA use later.
  return Track(pid, true, BaseName(l.program));
}

// Splits off the program token of a command line, as CreateProcess does.
std::string ProgramToken(const std::string& cmd, size_t* end) {
  size_t i = cmd.find_first_not_of(" \t");
  if (i == std::string::npos) {
    *end = cmd.size();
    return "";
  }
  if (cmd[i] == '"') {
    size_t q = cmd.find('"', i + 1);
    *end = q == std::string::npos ? cmd.size() : q + 1;
    return cmd.substr(i + 1, (q == std::string::npos ? cmd.size() : q) - i - 1);
  }
  size_t e = cmd.find_first_of(" \t", i);
  *end = e == std::string::npos ? cmd.size() : e;
  return cmd.substr(i, *end - i);
}

// The arguments after the program, by the C runtime's rules.
std::vector<std::string> SplitArgs(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = s.size();
  for (;;) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
      if (s[i] == '\\') {
        size_t b = 0;
        while (i < n && s[i] == '\\') ++b, ++i;
        if (i < n && s[i] == '"') {
          // 2n backslashes before a quote give n backslashes and the quote toggles quoting; 2n+1
          // give n backslashes and a literal quote. Example: a\\\"b gives a\"b.
          arg.append(b / 2, '\\');
          if (b % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(b, '\\');
        }
      } else if (s[i] == '"') {
        // Inside quotes, a doubled quote stands for one literal quote and quoting stays on.
        if (quoted && i + 1 < n && s[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += s[i++];
      }
    }
    out.push_back(arg);
  }
  return out;
}

std::vector<std::string> EnvBlock(const char* block) {
  std::vector<std::string> env;
  // The block is a run of NUL-ended strings closed by an empty one. A null block gives an empty
  // list, which makes the child inherit environ.
  for (const char* p = block; p && *p; p += strlen(p) + 1) env.emplace_back(p);
  return env;
}

HANDLE HandleFor(const std::shared_ptr<Child>& c) { return RegisterHandle(std::make_shared<ProcessObject>(c)); }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  size_t end = 0;
  std::string program = ProgramToken(commandLine, &end);
  std::vector<std::string> out;
  // A blank command line gives no words. An empty quoted program followed by more text still
  // yields "" as the first word.
  if (program.empty() && end >= commandLine.size()) return out;
  out.push_back(program);
  auto rest = SplitArgs(commandLine.substr(end));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

int KillProcessesByName(const std::string& name) {
  int ended = 0;
  WithList([&](std::vector<Entry>& list) {
    for (auto it = list.begin(); it != list.end();) {
      // Only processes on this terminal's list can be matched. An entry stays if kill fails; a
      // killed one is removed from the written-back list at once.
      if (NameMatches(name, it->name) && kill(it->pid, SIGKILL) == 0) {
        LayerLog("ENDED PROCESS %d (%s) BY NAME", static_cast<int>(it->pid), it->name.c_str());
        ++ended;
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  });
  return ended;
}

}  // namespace platform

using namespace platform;

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION pi) {
  Launch l;
  std::vector<std::string> words = SplitCommandLine(commandLine ? commandLine : "");
  if (applicationName && *applicationName) {
    l.program = applicationName;
    // With an explicit application name, the command line's first word is only the child's argv[0]
    // and is not passed on as an argument.
    if (!words.empty()) l.args.assign(words.begin() + 1, words.end());  // the first word is the child's argv[0]
  } else if (!words.empty()) {
    l.program = words[0];
    l.args.assign(words.begin() + 1, words.end());
  }
  if (currentDirectory && *currentDirectory) l.directory = MapPath(currentDirectory);
  l.env = EnvBlock(static_cast<const char*>(environment));
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES))
    l.nullStdio = !startupInfo->hStdInput && !startupInfo->hStdOutput && !startupInfo->hStdError;
  auto c = Start(l);
  if (!c) return FALSE;
  if (pi) {
    pi->hProcess = HandleFor(c);
    // Both handles share one Child, so waiting on either one waits for the process.
    pi->hThread = HandleFor(c);  // the main thread ends with the process
    pi->dwProcessId = static_cast<DWORD>(c->pid);
    // The thread id equals the pid, matching the pid-based thread handle above.
    pi->dwThreadId = static_cast<DWORD>(c->pid);
  }
  return TRUE;
}

UINT WinExec(LPCSTR cmdLine, UINT) {
  auto words = SplitCommandLine(cmdLine ? cmdLine : "");
  Launch l;
  if (!words.empty()) {
    l.program = words[0];
    l.args.assign(words.begin() + 1, words.end());
  }
  // Any failure other than file-not-found is reported as path-not-found.
  if (!Start(l)) return GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  return 33;  // above 31: started
}

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
  auto result = [](intptr_t v) { return reinterpret_cast<HINSTANCE>(v); };
  // Only "open" or an empty operation is supported; any other verb reports no association.
  if (operation && *operation && CompareNoCase(operation, "open") != 0) return result(SE_ERR_NOASSOC);
  if (!file || !*file) return result(SE_ERR_FNF);
  Launch l;
  l.program = file;
  l.args = SplitArgs(parameters ? parameters : "");
  if (directory && *directory) l.directory = MapPath(directory);
  std::string mapped = MapProgram(file);
  struct stat st{};
  if (stat(mapped.c_str(), &st) != 0) return result(SE_ERR_FNF);
  // A directory, or a regular file without execute permission, counts as a document.
  if (!IsScript(mapped) && (access(mapped.c_str(), X_OK) != 0 || !S_ISREG(st.st_mode)))
    return result(SE_ERR_NOASSOC);  // a document: no program opens it here
  // Values above 32 mean success for ShellExecute, so 42 reports a started program.
  if (!Start(l)) return result(GetLastError() == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED : SE_ERR_FNF);
  return result(42);
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto c = ChildOf(process);
  if (!c || c->pid <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // An ended process cannot be terminated, matching the access-denied error Windows reports.
  if (c->Ended()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(c->m);
    // Set under m before kill, so an Ended() that reaps the child records exitCode instead of 128
    // + SIGKILL.
    c->terminated = true;
    c->terminateCode = exitCode;
  }
  if (kill(c->pid, SIGKILL) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  // The pseudo-handle of the current process always reads as still running.
  if (process == GetCurrentProcess()) {
    if (exitCode) *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto c = ChildOf(process);
  if (!c) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Ended() takes m itself, so it runs before the lock below; m is not recursive.
  bool ended = c->Ended();
  if (exitCode) {
    std::lock_guard<std::mutex> g(c->m);
    *exitCode = ended ? c->exitCode : STILL_ACTIVE;
  }
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  if (process == GetCurrentProcess()) return GetCurrentProcessId();
  auto c = ChildOf(process);
  return c ? static_cast<DWORD>(c->pid) : 0;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  pid_t pid = static_cast<pid_t>(processId);
  {
    std::lock_guard<std::mutex> g(g_childLock);
    auto& children = Children();
    auto it = children.find(pid);
    if (it != children.end())
      if (auto c = it->second.lock()) return HandleFor(c);
  }
  Entry e{};
  if (!FindEntry(pid, &e)) {
    SetLastError(ERROR_ACCESS_DENIED);  // not a process of this terminal
    return nullptr;
  }
  // Opened as not ours: it cannot be reaped here, so its end is detected by start time.
  return HandleFor(Track(pid, false, e.name));
}

BOOL EnumProcesses(DWORD* processIds, DWORD cb, DWORD* bytesReturned) {
  if (!processIds || !bytesReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD n = 0;
  WithList([&](std::vector<Entry>& list) {
    for (auto& e : list) {
      // Fills only whole ids that fit into cb bytes; cb = 10 takes two ids and reports 8 bytes.
      if ((n + 1) * sizeof(DWORD) > cb) break;
      processIds[n++] = static_cast<DWORD>(e.pid);
    }
  });
  *bytesReturned = n * static_cast<DWORD>(sizeof(DWORD));
  return TRUE;
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed) {
  if (!ChildOf(process)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (needed) *needed = sizeof(HMODULE);
  // A single placeholder module, handle value 1, is reported; needed always asks for room for one.
  if (modules && cb >= sizeof(HMODULE)) modules[0] = reinterpret_cast<HMODULE>(static_cast<intptr_t>(1));
  return TRUE;
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE, LPSTR baseName, DWORD size) {
  auto c = ChildOf(process);
  Entry e{};
  // The name comes from the process list, so a process that has ended or dropped off the list
  // fails with an invalid handle.
  if (!c || !FindEntry(c->pid, &e) || !baseName || size == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Cut to size - 1 characters to leave room for the NUL; the count returned excludes it.
  size_t n = std::min<size_t>(e.name.size(), size - 1);
  memcpy(baseName, e.name.data(), n);
  baseName[n] = 0;
  return static_cast<DWORD>(n);
}
