// The page host on a real browser engine: Chromium started headless as a
// child process and driven over the DevTools protocol through
// --remote-debugging-pipe (NUL-ended JSON messages on the child's file
// descriptors 3 and 4; no port another process could reach).
//
// Pages come from one trusted folder, on the display origin (served by the
// host) or as files: Navigate refuses any
// other address, and navigations the page starts itself to anywhere else are
// cancelled. Bindings and web messages answer only pages of that folder.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/page_host.h"

namespace platform {

class ChromiumPageHost : public PageHost {
 public:
  // trustedRoot: the native folder whose pages may be shown ("" = none but
  // the pages given as text).
  explicit ChromiumPageHost(std::string trustedRoot);
  ~ChromiumPageHost() override;
  ChromiumPageHost(const ChromiumPageHost&) = delete;
  ChromiumPageHost& operator=(const ChromiumPageHost&) = delete;

  bool Start(PageHostEvents* events, int width, int height) override;
  bool Resize(int width, int height) override;
  bool Navigate(const std::string& url) override;
  bool NavigateToString(const std::string& html) override;
  bool ExecuteScript(const std::string& script, std::string* resultJson, unsigned timeoutMs) override;
  bool AddBinding(const std::string& name) override;
  bool PostWebMessage(const std::string& json) override;
  bool Screenshot(const std::string& pngPath) override;
  void Stop() override;

  // Delivers the page's events received so far to the listener, waiting up
  // to timeoutMs for the first one. Restarts the engine (and shows the last
  // page again) when it has ended on its own. Returns the events delivered.
  int Pump(unsigned timeoutMs) override;
  // Pumps until a top-frame load completes (true: it succeeded) or timeoutMs.
  bool WaitForLoad(unsigned timeoutMs);
  // The engine's process id (0 when not running).
  pid_t EnginePid() const;
  // The file:// address of a native path.
  static std::string FileUrl(const std::string& nativePath);
  // The address of a page of the trusted folder on the display origin
  // ("reserved/x.html" -> "https://kib.screen/reserved/x.html"), served by
  // the host itself from the folder: one origin for every page and frame.
  static std::string PageUrl(const std::string& relative);
  // Whether url may be shown: a file under the trusted folder, about:blank
  // or a page given as text.
  bool IsTrustedUrl(const std::string& url) const;

 private:
  struct Reply {
    bool done = false;
    std::string json;
  };
  struct Event {
    enum Kind { kNavigated, kLoaded, kMessage, kBinding, kChildNavigating, kChildLoaded } kind;
    std::string a;
    std::string b;
    bool ok = true;
  };

  bool Launch();
  void Shutdown(bool removeProfile);
  void ReadLoop(int fd);
  void Dispatch(const std::string& text);
  // Sends method(params) to the page session (or the browser when
  // toBrowser) and waits for its reply; false on a protocol error or time-out.
  bool Call(const std::string& method, const std::string& paramsJson, std::string* resultJson,
            unsigned timeoutMs, bool toBrowser = false);
  bool Send(const std::string& method, const std::string& paramsJson, bool toBrowser, long* idOut);
  void Queue(Event e);
  bool InstallPageScript(const std::string& source);
  // Answers a request of the display origin with the file of the folder.
  bool Serve(const std::string& requestId, const std::string& url);

  std::string root_;
  PageHostEvents* events_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::string profile_;
  pid_t pid_ = 0;
  int toEngine_ = -1;
  std::thread reader_;
  std::string session_;
  std::vector<std::string> bindings_;
  std::string lastUrl_;
  std::string lastHtml_;
  bool stopping_ = false;

  mutable std::mutex mu_;
  std::mutex writeMu_;
  std::condition_variable cv_;
  long nextId_ = 1;
  std::map<long, std::shared_ptr<Reply>> replies_;
  std::deque<Event> queue_;
  std::string topUrl_;
  std::string topFrame_;
  std::map<std::string, std::string> childUrls_;  // frame id -> address
  bool engineGone_ = false;
  bool loadSeen_ = false;
  bool loadOk_ = false;
};

}  // namespace platform
