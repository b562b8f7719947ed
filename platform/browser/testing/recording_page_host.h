// A page host for unit tests: it records every call, answers scripts from a
// table the test fills, and lets the test raise the page's events.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/page_host.h"

namespace platform {

class RecordingPageHost : public PageHost {
 public:
  struct Call {
    std::string operation;  // "Start", "Navigate", "NavigateToString", "ExecuteScript", ...
    std::string text;       // the url, html, script, binding name, json or path
  };

  bool Start(PageHostEvents* events, int width, int height) override;
  bool Resize(int width, int height) override;
  bool Navigate(const std::string& url) override;
  bool NavigateToString(const std::string& html) override;
  bool ExecuteScript(const std::string& script, std::string* resultJson, unsigned timeoutMs) override;
  bool AddBinding(const std::string& name) override;
  bool PostWebMessage(const std::string& json) override;
  bool Screenshot(const std::string& pngPath) override;
  void Stop() override;
  // Nothing is pending in the recording host: events are raised at once.
  int Pump(unsigned timeoutMs) override;

  // The answer of a script that begins with prefix; a script without an
  // answer fails, as a script error on the page would.
  void AnswerScript(const std::string& prefix, const std::string& resultJson);
  // Raise the page's events on the listener given to Start (nothing after Stop).
  void RaiseFrameNavigated(const std::string& url);
  void RaiseLoadCompleted(const std::string& url, bool success);
  void RaiseWebMessage(const std::string& json);
  void RaiseChildFrameNavigating(const std::string& url);
  void RaiseChildFrameLoaded(const std::string& url);
  // A call of a binding; false when the page has no such binding.
  bool RaiseBindingCall(const std::string& name, const std::string& argumentsJson);

  std::vector<Call> calls;
  int width = 0;
  int height = 0;
  bool started = false;

 private:
  PageHostEvents* events_ = nullptr;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> bindings_;
};

}  // namespace platform
