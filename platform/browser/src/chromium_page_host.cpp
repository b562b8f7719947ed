/*
 * Runs a headless Chromium engine as a child process and drives one page of it over the DevTools
 * pipe protocol. Each message is NUL-terminated and travels on the engine's descriptors 3 and 4.
 * Launch creates and attaches to a target, enables the needed domains and installs a page script
 * that routes named bindings and web messages through the single kBridge binding. A reader thread
 * parses incoming messages: replies complete pending Call waits, and page events become queued
 * Event records. Pump, on the owner's thread, hands those records to PageHostEvents and relaunches
 * an engine that ended on its own. mu_ guards the state shared with the reader thread, and
 * writeMu_ keeps writes to the pipe whole.
 */
#include "platform/chromium_page_host.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/path.h"
#include "platform/runtime.h"

namespace platform {
namespace {

using nlohmann::json;
// Wait for an ordinary protocol call, used for Resize, Navigate, scripts and the start-up steps
// after the target is attached.
constexpr unsigned kCallMs = 10000;
// The engine's first answers wait for its start-up, which on a loaded machine
// takes far longer than a call; an engine that ends fails the start at once.
constexpr unsigned kStartMs = 60000;
// A capture renders the page first, which takes longest on a loaded machine.
// A frame the engine never produced leaves the request unanswered, so it is
// asked again (with the page brought to the front) rather than waited on.
constexpr unsigned kCaptureMs = 20000;
// Total capture attempts, so a capture that never answers can take up to 3 × kCaptureMs plus the
// two Page.bringToFront calls in between.
constexpr int kCaptureTries = 3;
// Name of the one protocol binding added with Runtime.addBinding. The page script captures
// window[kBridge] as its send function, and Dispatch ignores binding calls under any other name.
constexpr const char* kBridge = "__vistelBridge";

// The page side of bindings and web messages: every call goes through one
// protocol binding as {"n":name,"a":[args]} or {"m":message}.
std::string PageScript() {
  // The __vistelHost guard makes the script harmless to run twice, which InstallPageScript does by
  // evaluating it now and again on each new document. deliver parses the text once and calls each
  // listener on a copy of the list, so a listener that removes itself does not skip the next one;
  // listener exceptions are swallowed.
  return std::string(R"JS((function(){
  if (window.__vistelHost) return;
  const send = window.)JS") + kBridge + R"JS(;
  const listeners = [];
  window.__vistelHost = {
    bind(name) { window[name] = (...a) => send(JSON.stringify({n: name, a: a})); },
    deliver(text) { const data = JSON.parse(text);
      for (const f of listeners.slice()) { try { f({data: data}); } catch (e) {} } }
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(m) { send(JSON.stringify({m: m === undefined ? null : m})); },
    addEventListener(t, f) { if (t === 'message') listeners.push(f); },
    removeEventListener(t, f) { const i = listeners.indexOf(f); if (i >= 0) listeners.splice(i, 1); }
  };
})();)JS";
}

// Standard base64 with '=' padding. The loop encodes whole 3-byte groups, and the tail writes two
// or three characters plus padding. For example, "abc" gives "YWJj", "ab" gives "YWI=" and "a"
// gives "YQ==".
std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size so inputs shorter than three bytes do not underflow the size
  // arithmetic.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += k[v >> 18 & 63]; out += k[v >> 12 & 63]; out += k[v >> 6 & 63]; out += k[v & 63];
  }
  if (i < in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
    out += k[v >> 18 & 63]; out += k[v >> 12 & 63];
    out += i + 1 < in.size() ? k[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Collects 6 bits per character and emits a byte whenever at least 8 are held; fewer than 8
// leftover bits are dropped. Decoding stops at the first '=', and any other character outside the
// alphabet, including a newline, fails. For example, with "YQ==", Y (24) then Q (16) give v = 1552
// and 12 bits; shifting out 4 bits yields 97, 'a'. Only the low bits of v are ever read, so its
// growth past 32 bits does no harm.
bool Unbase64(const std::string& in, std::string* out) {
  out->clear();
  unsigned v = 0;
  int bits = 0;
  for (char c : in) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else if (c == '=') break;
    else return false;
    v = v << 6 | d;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>(v >> bits & 0xFF));
    }
  }
  return true;
}

// Keeps letters, digits, '/', '-', '_', '.' and '~', and writes every other byte as %XX in
// upper-case hex, so each byte of a multi-byte UTF-8 character becomes its own escape. buf holds
// the '%', two digits and the terminator.
std::string PercentEncodePath(const std::string& p) {
  std::string out;
  char buf[4];
  for (unsigned char c : p) {
    if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Origin whose requests are answered from files under root_ by Serve instead of the network;
// PageUrl builds URLs under it.
constexpr const char* kOrigin = "https://kib.screen/";

// Decodes only complete %XX escapes; a '%' without two hex digits after it is copied as it is. For
// example, "a%2Fb" becomes "a/b", while "%2" stays "%2". Decoding can produce '/' or "..", so
// Serve checks segments only after this step.
std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Case-insensitive suffix match where the first entry that matches wins; ".htm" needs its own
// entry because ".html" is not its suffix. For example, "Index.HTML" becomes "index.html" and gets
// text/html; an unknown suffix gets application/octet-stream.
std::string ContentType(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".gif", "image/gif"}, {".bmp", "image/bmp"}, {".svg", "image/svg+xml"}, {".txt", "text/plain; charset=utf-8"}};
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(tolower((unsigned char)c));
  for (const auto& [ext, type] : types) {
    size_t n = strlen(ext);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0) return type;
  }
  return "application/octet-stream";
}

// The ATM_CHROMIUM environment variable when it is set and non-empty. execv does no PATH search,
// so the value must be a path, not a bare command name.
std::string EnginePath() {
  const char* e = getenv("ATM_CHROMIUM");
  return e && *e ? e : "/usr/bin/chromium";
}

}  // namespace

// If the root cannot be canonicalized it is used as given. Trailing slashes are stripped, keeping
// a lone "/", so root_ + "/" + rel joins with one slash. An empty root leaves root_ empty: Serve
// then answers 404 and IsTrustedUrl admits only about:blank and data:text/html URLs.
ChromiumPageHost::ChromiumPageHost(std::string trustedRoot) {
  if (!trustedRoot.empty()) {
    std::error_code ec;
    auto canon = std::filesystem::weakly_canonical(trustedRoot, ec);
    root_ = ec ? trustedRoot : canon.string();
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  }
}

ChromiumPageHost::~ChromiumPageHost() { Stop(); }

// Makes the path absolute and lexically normal, so "." and ".." parts vanish and a trailing slash
// stays, then percent-encodes it. If absolute() fails, the path is encoded as given.
std::string ChromiumPageHost::FileUrl(const std::string& nativePath) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(nativePath, ec);
  return "file://" + PercentEncodePath(ec ? nativePath : abs.lexically_normal().string());
}

// Turns backslashes into slashes and drops leading slashes before encoding, so "\pages\a b.html"
// becomes kOrigin + "pages/a%20b.html".
std::string ChromiumPageHost::PageUrl(const std::string& relative) {
  std::string r = relative;
  for (char& c : r)
    if (c == '\\') c = '/';
  while (!r.empty() && r.front() == '/') r.erase(0, 1);
  return kOrigin + PercentEncodePath(r);
}

// Only called with URLs that start with kOrigin, as Dispatch checks. The query and fragment are
// cut off before decoding. Any ".." segment after decoding refuses the file, so ".../a/%2E%2E/x"
// decodes to "a/../x" and is answered with 404.
bool ChromiumPageHost::Serve(const std::string& requestId, const std::string& url) {
  std::string rel = url.substr(strlen(kOrigin));
  rel = PercentDecode(rel.substr(0, rel.find_first_of("?#")));
  bool escapes = false;
  // Walks the segments between slashes; at becomes npos after the last segment, which ends the
  // loop.
  for (size_t at = 0; at != std::string::npos;) {
    size_t next = rel.find('/', at);
    std::string seg = rel.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (seg == "..") escapes = true;
    at = next == std::string::npos ? next : next + 1;
  }
  std::string body;
  int code = 404;
  // A decoded NUL ("%00") would silently cut the file name short when it is passed to the system,
  // so such a path is refused.
  if (!escapes && !root_.empty() && rel.find('\0') == std::string::npos) {
    // Names are matched as the system's file names are: without regard to case.
    std::ifstream f(MapPath(root_ + "/" + rel), std::ios::binary);
    if (f) {
      body.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      // A read error after the file opened is reported as 500, and the partial body is not sent.
      code = f.bad() ? 500 : 200;
    }
  }
  if (code != 200) LayerLog("page host: %s not served (%d)", url.c_str(), code);
  // no-store makes the engine ask again on every load, so edited files are picked up.
  json headers = json::array({{{"name", "Content-Type"}, {"value", ContentType(rel)}},
                              {{"name", "Cache-Control"}, {"value", "no-store"}}});
  // Sent without waiting for a reply because Serve runs on the reader thread. A Call there would
  // wait for a reply that only this same thread can read.
  return Send("Fetch.fulfillRequest",
              json{{"requestId", requestId}, {"responseCode", code}, {"responseHeaders", headers},
                   {"body", Base64(code == 200 ? body : std::string())}}
                  .dump(),
              false, nullptr);
}

// Admits about:blank, any data:text/html; URL (as NavigateToString produces), kOrigin URLs when a
// root is set, and file URLs inside the root. For kOrigin URLs, ".." is rejected later by Serve.
bool ChromiumPageHost::IsTrustedUrl(const std::string& url) const {
  if (url == "about:blank" || url.rfind("data:text/html;", 0) == 0) return true;
  if (!root_.empty() && url.rfind(kOrigin, 0) == 0) return true;
  if (root_.empty()) return false;
  std::string prefix = FileUrl(root_ + "/");
  if (url.rfind(prefix, 0) != 0) return false;
  std::string rest = url.substr(prefix.size());
  // No way back out of the folder.
  return rest.find("..") == std::string::npos && rest.find("%2E%2E") == std::string::npos &&
         rest.find("%2e%2e") == std::string::npos;
}

// Fails on a null listener, an engine already running (pid_ > 0) or a non-positive size. If Launch
// fails, Shutdown(true) ends whatever part of the engine started and removes its profile. Clearing
// stopping_ lets Pump relaunch after an unexpected end.
bool ChromiumPageHost::Start(PageHostEvents* events, int width, int height) {
  if (!events || pid_ > 0 || width <= 0 || height <= 0) return false;
  events_ = events;
  width_ = width;
  height_ = height;
  stopping_ = false;
  if (!Launch()) {
    Shutdown(true);
    return false;
  }
  return true;
}

// The size is stored even without an engine, so the next Launch starts at it; the call itself
// reports false in that case.
bool ChromiumPageHost::Resize(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  width_ = width;
  height_ = height;
  if (pid_ <= 0) return false;
  return Call("Emulation.setDeviceMetricsOverride",
              json{{"width", width_}, {"height", height_}, {"deviceScaleFactor", 1}, {"mobile", false}}.dump(),
              nullptr, kCallMs);
}

// Creates a fresh profile folder, forks and execs the engine with its pipes on descriptors 3 and
// 4, then starts the reader thread. Over the protocol it creates and attaches a page target,
// enables the needed domains, and installs the page script and every stored binding. Returns false
// at the first failed step and leaves cleanup to the caller.
bool ChromiumPageHost::Launch() {
  // The counter gives each launch in this process its own profile folder, including relaunches
  // from Pump; the pid in the name separates processes.
  static std::atomic<int> serial{0};
  profile_ = RuntimeDir() + "/browser-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  std::error_code ec;
  // Clears a folder left by an earlier process that had the same pid.
  std::filesystem::remove_all(profile_, ec);
  if (mkdir(profile_.c_str(), 0700) != 0) {
    LayerLog("page host: cannot make the profile folder %s", profile_.c_str());
    return false;
  }
  // cmd carries commands from the host to the engine, and out carries replies back. O_CLOEXEC
  // keeps these ends out of the engine except the copies that dup2 puts on 3 and 4, since dup2
  // clears that flag.
  int cmd[2], out[2];
  if (pipe2(cmd, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(cmd[0]);
    close(cmd[1]);
    return false;
  }
  // When running as root, --no-sandbox is added, as the log line below records.
  bool root = geteuid() == 0;
  std::vector<std::string> args = {EnginePath(),
                                   "--headless",
                                   "--remote-debugging-pipe",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-background-timer-throttling",
                                   "--disable-renderer-backgrounding",
                                   "--disable-backgrounding-occluded-windows",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-extensions",
                                   "--hide-scrollbars",
                                   "--mute-audio",
                                   "--user-data-dir=" + profile_,
                                   "--window-size=" + std::to_string(width_) + "," + std::to_string(height_)};
  if (root) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  LayerLog("page host: starting %s headless, sandbox %s", args[0].c_str(),
           root ? "off (running as root)" : "on");
  // argv points into the strings of args, which must stay alive until execv; the child has its own
  // copy of them after fork.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The engine's stdout and stderr go to engine.log in the profile. If the open fails, the child
  // keeps the host's descriptors.
  std::string logPath = profile_ + "/engine.log";
  int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Taken before fork so the child can tell that its parent died before PR_SET_PDEATHSIG took
  // effect.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(cmd[0]); close(cmd[1]); close(out[0]); close(out[1]);
    if (logFd >= 0) close(logFd);
    return false;
  }
  if (pid == 0) {
    // The process group is set in both the child and the parent, so it exists whichever runs
    // first, before Shutdown sends kill(-pid).
    setpgid(0, 0);
    // The engine is killed if the process that forked it dies.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // Move the pipe ends above 4 first so the dup2 calls cannot clobber them.
    int r = fcntl(cmd[0], F_DUPFD, 10);
    int w = fcntl(out[1], F_DUPFD, 10);
    // stdin is /dev/null so the engine never reads the host's input.
    int devnull = open("/dev/null", O_RDONLY);
    if (r < 0 || w < 0 || devnull < 0) _exit(127);
    dup2(devnull, 0);
    if (logFd >= 0) {
      dup2(logFd, 1);
      dup2(logFd, 2);
    }
    // --remote-debugging-pipe makes the engine read commands on 3 and write replies on 4.
    dup2(r, 3);
    dup2(w, 4);
    // If execv fails, the child exits with 127. The reader then sees end of file and the first
    // Call fails.
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  // Closing the parent's copies of the child's ends lets the reader see end of file once the
  // engine's side of out is gone.
  close(cmd[0]);
  close(out[1]);
  if (logFd >= 0) close(logFd);
  pid_ = pid;
  toEngine_ = cmd[1];
  {
    // Reset before the reader thread starts, since Dispatch reads and writes these fields.
    std::lock_guard<std::mutex> l(mu_);
    engineGone_ = false;
    session_.clear();
    childUrls_.clear();
    topUrl_.clear();
    topFrame_.clear();
  }
  int fromEngine = out[0];
  // The reader thread owns out[0] and closes it when it ends.
  reader_ = std::thread([this, fromEngine] { ReadLoop(fromEngine); });

  std::string result;
  // There is no session yet, so these first calls go to the browser itself, with the longer
  // start-up wait.
  if (!Call("Target.createTarget",
            json{{"url", "about:blank"}}.dump(), &result, kStartMs,
            true)) {
    LayerLog("page host: the engine did not answer (see %s)", logPath.c_str());
    return false;
  }
  std::string target = json::parse(result).value("targetId", "");
  // flatten makes page messages share this pipe, tagged with the sessionId that Send adds to calls
  // not meant for the browser.
  if (!Call("Target.attachToTarget", json{{"targetId", target}, {"flatten", true}}.dump(), &result, kStartMs,
            true))
    return false;
  {
    std::lock_guard<std::mutex> l(mu_);
    session_ = json::parse(result).value("sessionId", "");
  }
  // Steps run in order and stop at the first failure. Fetch with pattern "*" pauses every request
  // for Dispatch. The frame tree supplies the top frame id that Dispatch uses to tell child
  // documents apart.
  bool ok = Call("Page.enable", "{}", nullptr, kCallMs) && Call("Runtime.enable", "{}", nullptr, kCallMs) &&
            Call("Emulation.setDeviceMetricsOverride",
                 json{{"width", width_}, {"height", height_}, {"deviceScaleFactor", 1}, {"mobile", false}}.dump(),
                 nullptr, kCallMs) &&
            Call("Runtime.addBinding", json{{"name", kBridge}}.dump(), nullptr, kCallMs) &&
            Call("Fetch.enable", json{{"patterns", json::array({{{"urlPattern", "*"}}})}}.dump(), nullptr,
                 kCallMs) &&
            Call("Page.getFrameTree", "{}", &result, kCallMs);
  if (!ok) return false;
  {
    std::lock_guard<std::mutex> l(mu_);
    topFrame_ = json::parse(result)["frameTree"]["frame"].value("id", "");
  }
  // Installed after Runtime.addBinding so window[kBridge] exists for the script. Stored bindings
  // are then reapplied, so a relaunch restores every name added through AddBinding.
  if (!InstallPageScript(PageScript())) return false;
  for (const auto& name : bindings_) {
    if (!InstallPageScript("window.__vistelHost.bind(" + json(name).dump() + ");")) return false;
  }
  return true;
}

// addScriptToEvaluateOnNewDocument covers later documents, and Runtime.evaluate covers the current
// one; without the second, the page would lack the script until its next navigation.
bool ChromiumPageHost::InstallPageScript(const std::string& source) {
  return Call("Page.addScriptToEvaluateOnNewDocument", json{{"source", source}}.dump(), nullptr, kCallMs) &&
         Call("Runtime.evaluate", json{{"expression", source}}.dump(), nullptr, kCallMs);
}

// Appends each read to buf and dispatches every complete NUL-terminated message; a partial message
// stays at the front of buf for the next read. On end of file or an error, it sets engineGone_ and
// wakes every waiter so Call and Pump stop waiting.
void ChromiumPageHost::ReadLoop(int fd) {
  std::string buf;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    size_t start = 0, end;
    while ((end = buf.find('\0', start)) != std::string::npos) {
      Dispatch(buf.substr(start, end - start));
      start = end + 1;
    }
    buf.erase(0, start);
  }
  close(fd);
  std::lock_guard<std::mutex> l(mu_);
  engineGone_ = true;
  cv_.notify_all();
}

// Runs on the reader thread. A reply whose id has no waiter is dropped: it may have been sent
// without idOut, or its Call may already have timed out and erased the entry.
void ChromiumPageHost::Dispatch(const std::string& text) {
  json m = json::parse(text, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return;
  if (m.contains("id")) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = replies_.find(m["id"].get<long>());
    if (it != replies_.end()) {
      it->second->done = true;
      it->second->json = text;
      cv_.notify_all();
    }
    return;
  }
  std::string method = m.value("method", "");
  const json& p = m.contains("params") ? m["params"] : json::object();
  if (method == "Fetch.requestPaused") {
    std::string url = p["request"].value("url", "");
    std::string id = p.value("requestId", "");
    bool childDocument = false;
    {
      std::lock_guard<std::mutex> l(mu_);
      // A child document is a Document request from any frame other than the known top frame.
      childDocument = p.value("resourceType", "") == "Document" && p.value("frameId", "") != topFrame_;
    }
    if (IsTrustedUrl(url)) {
      // The child-navigation event is queued before the request is served or continued.
      if (childDocument) Queue({Event::kChildNavigating, url, "", true});
      if (url.rfind(kOrigin, 0) == 0) {
        Serve(id, url);
        return;
      }
      // Trusted URLs outside kOrigin (files under the root, about:blank, data:text/html) load
      // normally.
      Send("Fetch.continueRequest", json{{"requestId", id}}.dump(), false, nullptr);
    } else {
      LayerLog("page host: request to %s refused (not a page of the display folder)", url.c_str());
      Send("Fetch.failRequest", json{{"requestId", id}, {"errorReason", "Aborted"}}.dump(), false,
           nullptr);
    }
  } else if (method == "Page.frameNavigated") {
    const json& f = p["frame"];
    // Child frames are recorded by id so frameStoppedLoading can name their URL. For the top
    // frame, the id is kept when the event lacks one.
    if (f.contains("parentId")) {
      std::lock_guard<std::mutex> l(mu_);
      childUrls_[f.value("id", "")] = f.value("url", "");
      return;
    }
    std::string url = f.value("url", "");
    {
      std::lock_guard<std::mutex> l(mu_);
      topUrl_ = url;
      topFrame_ = f.value("id", topFrame_);
    }
    Queue({Event::kNavigated, url, "", true});
  } else if (method == "Page.loadEventFired") {
    std::string url;
    {
      std::lock_guard<std::mutex> l(mu_);
      url = topUrl_;
    }
    Queue({Event::kLoaded, url, "", true});
  } else if (method == "Page.frameStoppedLoading") {
    std::string url;
    {
      std::lock_guard<std::mutex> l(mu_);
      auto it = childUrls_.find(p.value("frameId", ""));
      if (it == childUrls_.end()) return;
      url = it->second;
    }
    Queue({Event::kChildLoaded, url, "", true});
  } else if (method == "Runtime.bindingCalled") {
    if (p.value("name", "") != kBridge) return;
    std::string url;
    {
      std::lock_guard<std::mutex> l(mu_);
      url = topUrl_;
    }
    if (!IsTrustedUrl(url)) {
      LayerLog("page host: a call from %s ignored (not a page of the display folder)", url.c_str());
      return;
    }
    json call = json::parse(p.value("payload", ""), nullptr, false);
    if (call.is_object() && call.contains("n") && call["n"].is_string()) {
      Queue({Event::kBinding, call["n"].get<std::string>(), call.value("a", json::array()).dump(), true});
    } else if (call.is_object() && call.contains("m")) {
      Queue({Event::kMessage, call["m"].dump(), "", true});
    }
  } else if (method == "Page.javascriptDialogOpening") {
    // Dialogs are declined so they cannot hold up the page.
    LayerLog("page host: a dialog of the page dismissed");
    Send("Page.handleJavaScriptDialog", json{{"accept", false}}.dump(), false, nullptr);
  }
}

// Wakes Pump, whose wait also watches queue_.
void ChromiumPageHost::Queue(Event e) {
  std::lock_guard<std::mutex> l(mu_);
  queue_.push_back(std::move(e));
  cv_.notify_all();
}

// The id and session are taken together under mu_. Browser-level calls, and calls made before
// attaching, carry no sessionId. With idOut, the Reply slot is created before the write, so an
// immediate answer finds it. writeMu_ keeps concurrent messages from interleaving on the pipe.
bool ChromiumPageHost::Send(const std::string& method, const std::string& paramsJson, bool toBrowser,
                            long* idOut) {
  long id;
  std::string session;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (engineGone_) return false;
    id = nextId_++;
    session = session_;
  }
  json msg{{"id", id}, {"method", method}, {"params", json::parse(paramsJson)}};
  if (!toBrowser && !session.empty()) msg["sessionId"] = session;
  if (idOut) {
    *idOut = id;
    std::lock_guard<std::mutex> l(mu_);
    replies_[id] = std::make_shared<Reply>();
  }
  std::string text = msg.dump();
  text.push_back('\0');
  std::lock_guard<std::mutex> w(writeMu_);
  // An engine that has gone makes the write fail; its SIGPIPE must not end
  // the program: it is held back for this thread and taken off again.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  size_t off = 0;
  bool ok = true;
  while (off < text.size()) {
    ssize_t n = write(toEngine_, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      if (n < 0 && errno == EPIPE) {
        const timespec none{0, 0};
        // The zero timeout only takes a SIGPIPE already pending and never blocks.
        sigtimedwait(&pipeSignal, nullptr, &none);
      }
      break;
    }
    off += static_cast<size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

// Fails at once when the pipe is closed. Otherwise it waits up to timeoutMs for the reply or for
// the engine to end, always erases its slot, and fails on an "error" reply. On success, resultJson
// gets the "result" object, or "{}" when it is absent.
bool ChromiumPageHost::Call(const std::string& method, const std::string& paramsJson, std::string* resultJson,
                            unsigned timeoutMs, bool toBrowser) {
  if (toEngine_ < 0) return false;
  long id = 0;
  bool sent = Send(method, paramsJson, toBrowser, &id);
  std::unique_lock<std::mutex> l(mu_);
  // If Send failed before registering, id stays 0; the slot made here is erased below without
  // being read.
  auto reply = replies_[id];
  bool done = sent && cv_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                                   [&] { return reply->done || engineGone_; });
  replies_.erase(id);
  if (!done || !reply->done) {
    // Only a real timeout is logged, not a send failure or an engine that ended.
    if (sent && !engineGone_) LayerLog("page host: %s had no answer in %u ms", method.c_str(), timeoutMs);
    return false;
  }
  l.unlock();
  json m = json::parse(reply->json, nullptr, false);
  if (m.is_discarded() || m.contains("error")) {
    LayerLog("page host: %s failed: %s", method.c_str(),
             m.is_discarded() ? "bad reply" : m["error"].dump().c_str());
    return false;
  }
  if (resultJson) *resultJson = m.value("result", json::object()).dump();
  return true;
}

// lastUrl_ is recorded before the call so a relaunch in Pump can return to it. A navigation error
// is queued as a failed load, so WaitForLoad ends with false instead of timing out.
bool ChromiumPageHost::Navigate(const std::string& url) {
  if (!IsTrustedUrl(url)) {
    LayerLog("page host: navigation to %s refused (not a page of the display folder)", url.c_str());
    return false;
  }
  lastUrl_ = url;
  lastHtml_.clear();
  std::string result;
  if (!Call("Page.navigate", json{{"url", url}}.dump(), &result, kCallMs)) return false;
  json r = json::parse(result);
  if (r.contains("errorText")) {
    Queue({Event::kLoaded, url, "", false});
    return false;
  }
  return true;
}

// The HTML goes base64-encoded into a data:text/html URL, which IsTrustedUrl admits. It is
// remembered for a relaunch only after the call succeeds.
bool ChromiumPageHost::NavigateToString(const std::string& html) {
  std::string url = "data:text/html;charset=utf-8;base64," + Base64(html);
  if (!Call("Page.navigate", json{{"url", url}}.dump(), nullptr, kCallMs)) return false;
  lastHtml_ = html;
  lastUrl_.clear();
  return true;
}

// awaitPromise makes a script returning a promise yield its settled value, and returnByValue
// returns that value as JSON. A thrown exception fails the call. A result with no value, such as
// undefined, is reported as "null".
bool ChromiumPageHost::ExecuteScript(const std::string& script, std::string* resultJson, unsigned timeoutMs) {
  std::string result;
  if (!Call("Runtime.evaluate",
            json{{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}}.dump(), &result,
            timeoutMs))
    return false;
  json r = json::parse(result);
  if (r.contains("exceptionDetails")) {
    LayerLog("page host: script error: %s", r["exceptionDetails"].value("text", "").c_str());
    return false;
  }
  if (resultJson) {
    const json& v = r["result"];
    *resultJson = v.contains("value") ? v["value"].dump() : "null";
  }
  return true;
}

// A name already present returns true without reinstalling. It is stored only after it is
// installed, so Launch never reapplies a name that failed; this needs a running engine, since Call
// fails without one.
bool ChromiumPageHost::AddBinding(const std::string& name) {
  if (name.empty()) return false;
  for (const auto& b : bindings_)
    if (b == name) return true;
  if (!InstallPageScript("window.__vistelHost.bind(" + json(name).dump() + ");")) return false;
  bindings_.push_back(name);
  return true;
}

// The JSON is checked here, then passed as a quoted JavaScript string that deliver parses.
// Listeners receive {data: parsed value}.
bool ChromiumPageHost::PostWebMessage(const std::string& jsonText) {
  if (json::parse(jsonText, nullptr, false).is_discarded()) return false;
  return ExecuteScript("window.__vistelHost.deliver(" + json(jsonText).dump() + ")", nullptr, kCallMs);
}

// The PNG is written to pngPath + ".tmp" and renamed over the target, so a reader of pngPath never
// sees a half-written file.
bool ChromiumPageHost::Screenshot(const std::string& pngPath) {
  std::string result;
  bool captured = false;
  for (int i = 0; i < kCaptureTries && !captured; ++i) {
    if (i > 0) Call("Page.bringToFront", "{}", nullptr, kCallMs);
    captured = Call("Page.captureScreenshot", json{{"format", "png"}}.dump(), &result, kCaptureMs);
  }
  if (!captured) return false;
  std::string png;
  if (!Unbase64(json::parse(result).value("data", ""), &png) || png.empty()) return false;
  std::string tmp = pngPath + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!f.good()) return false;
  }
  return rename(tmp.c_str(), pngPath.c_str()) == 0;
}

// Waits up to timeoutMs for an event or the end of the engine, then returns how many events it
// took. An engine that ended unasked, with the queue drained and Stop not called, is relaunched
// and sent back to its last URL or HTML; this returns 0. Events are delivered outside mu_, so
// handlers may call back into the host.
int ChromiumPageHost::Pump(unsigned timeoutMs) {
  bool gone;
  {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return !queue_.empty() || engineGone_; });
    gone = engineGone_ && queue_.empty() && pid_ > 0 && !stopping_;
  }
  if (gone) {
    LayerLog("page host: the engine ended on its own; starting it again");
    Shutdown(true);
    if (Launch()) {
      if (!lastUrl_.empty()) Navigate(lastUrl_);
      else if (!lastHtml_.empty()) NavigateToString(lastHtml_);
    }
    return 0;
  }
  int n = 0;
  for (;;) {
    Event e;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (queue_.empty()) break;
      e = std::move(queue_.front());
      queue_.pop_front();
      // kLoaded events are also recorded for WaitForLoad, which reads them after each Pump.
      if (e.kind == Event::kLoaded) {
        loadSeen_ = true;
        loadOk_ = e.ok;
      }
    }
    ++n;
    // After Stop, events_ is null; events taken then are counted but not delivered.
    if (!events_) continue;
    switch (e.kind) {
      case Event::kNavigated: events_->OnFrameNavigated(e.a); break;
      case Event::kLoaded: events_->OnLoadCompleted(e.a, e.ok); break;
      case Event::kMessage: events_->OnWebMessage(e.a); break;
      case Event::kBinding: events_->OnBindingCalled(e.a, e.b); break;
      case Event::kChildNavigating: events_->OnChildFrameNavigating(e.a); break;
      case Event::kChildLoaded: events_->OnChildFrameLoaded(e.a); break;
    }
  }
  return n;
}

// Clears any earlier load, then pumps until a kLoaded event is taken, and returns its success
// flag. Other events are delivered meanwhile. The remaining time is recomputed each round and kept
// at least 1 ms; if it runs out, the result is false.
bool ChromiumPageHost::WaitForLoad(unsigned timeoutMs) {
  {
    std::lock_guard<std::mutex> l(mu_);
    loadSeen_ = false;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    Pump(static_cast<unsigned>(std::max<long>(1, left.count())));
    std::lock_guard<std::mutex> l(mu_);
    if (loadSeen_) return loadOk_;
  }
  return false;
}

pid_t ChromiumPageHost::EnginePid() const { return pid_; }

// Asks the browser to close (2 s), closes the command pipe, then polls waitpid up to 100 × 20 ms =
// 2 s. It then kills the whole process group and reaps the engine if polling did not. Joining the
// reader comes after the kill so its read can see end of file.
void ChromiumPageHost::Shutdown(bool removeProfile) {
  if (pid_ > 0) {
    bool gone;
    {
      std::lock_guard<std::mutex> l(mu_);
      gone = engineGone_;
    }
    if (!gone && toEngine_ >= 0) Call("Browser.close", "{}", nullptr, 2000, true);
    if (toEngine_ >= 0) close(toEngine_);
    toEngine_ = -1;
    // The engine has a group of its own; wait a little, then end what is left of it.
    int status;
    bool reaped = false;
    for (int i = 0; i < 100 && !reaped; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) reaped = true;
      else usleep(20000);
    }
    // Sent even when the engine was reaped, to end helper processes left in its group.
    kill(-pid_, SIGKILL);
    if (!reaped) waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  if (toEngine_ >= 0) close(toEngine_);
  toEngine_ = -1;
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard<std::mutex> l(mu_);
    replies_.clear();
    session_.clear();
  }
  if (removeProfile && !profile_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
    profile_.clear();
  }
}

// stopping_ stops Pump from relaunching. Clearing the queue and the listener ensures nothing is
// delivered after Stop.
void ChromiumPageHost::Stop() {
  stopping_ = true;
  Shutdown(true);
  std::lock_guard<std::mutex> l(mu_);
  queue_.clear();
  events_ = nullptr;
}

}  // namespace platform
