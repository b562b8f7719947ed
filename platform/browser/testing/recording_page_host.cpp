/*
 * Imitates a page host for tests by appending every call to calls before any check, so refused
 * calls are recorded too, and by gating results on the started flag set between Start and Stop.
 * ExecuteScript is answered from the prefix table that AnswerScript fills. The Raise methods call
 * the listener given to Start directly, which is why Pump has nothing to deliver.
 */
#include "recording_page_host.h"

#include <algorithm>

namespace platform {

// A null listener, or a second Start without Stop, fails; unlike the real host, the size is not
// checked.
bool RecordingPageHost::Start(PageHostEvents* events, int w, int h) {
  calls.push_back({"Start", std::to_string(w) + "x" + std::to_string(h)});
  if (!events || started) return false;
  events_ = events;
  width = w;
  height = h;
  started = true;
  return true;
}

bool RecordingPageHost::Resize(int w, int h) {
  calls.push_back({"Resize", std::to_string(w) + "x" + std::to_string(h)});
  if (!started || w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

bool RecordingPageHost::Navigate(const std::string& url) {
  calls.push_back({"Navigate", url});
  return started;
}

bool RecordingPageHost::NavigateToString(const std::string& html) {
  calls.push_back({"NavigateToString", html});
  return started;
}

bool RecordingPageHost::ExecuteScript(const std::string& script, std::string* resultJson, unsigned) {
  calls.push_back({"ExecuteScript", script});
  if (!started) return false;
  // answers_ is a std::map, so prefixes are tried in sorted order and the first match wins. With
  // prefixes "a" and "ab", the script "abc" gets the answer for "a", and an empty prefix matches
  // every script.
  for (const auto& [prefix, answer] : answers_) {
    if (script.compare(0, prefix.size(), prefix) == 0) {
      if (resultJson) *resultJson = answer;
      return true;
    }
  }
  return false;
}

bool RecordingPageHost::AddBinding(const std::string& name) {
  calls.push_back({"AddBinding", name});
  // A repeated name is kept once but still reports true.
  if (!started || name.empty()) return false;
  if (std::find(bindings_.begin(), bindings_.end(), name) == bindings_.end()) bindings_.push_back(name);
  return true;
}

bool RecordingPageHost::PostWebMessage(const std::string& json) {
  calls.push_back({"PostWebMessage", json});
  return started;
}

bool RecordingPageHost::Screenshot(const std::string& pngPath) {
  calls.push_back({"Screenshot", pngPath});
  return started;
}

// Bindings and script answers are kept, so they still apply after a new Start.
void RecordingPageHost::Stop() {
  calls.push_back({"Stop", ""});
  started = false;
  events_ = nullptr;
}

void RecordingPageHost::AnswerScript(const std::string& prefix, const std::string& resultJson) {
  answers_[prefix] = resultJson;
}

void RecordingPageHost::RaiseFrameNavigated(const std::string& url) {
  if (events_) events_->OnFrameNavigated(url);
}

void RecordingPageHost::RaiseLoadCompleted(const std::string& url, bool success) {
  if (events_) events_->OnLoadCompleted(url, success);
}

void RecordingPageHost::RaiseWebMessage(const std::string& json) {
  if (events_) events_->OnWebMessage(json);
}

void RecordingPageHost::RaiseChildFrameNavigating(const std::string& url) {
  if (events_) events_->OnChildFrameNavigating(url);
}

void RecordingPageHost::RaiseChildFrameLoaded(const std::string& url) {
  if (events_) events_->OnChildFrameLoaded(url);
}

int RecordingPageHost::Pump(unsigned) { return 0; }

// Only names added through AddBinding can be raised, and nothing is raised after Stop.
bool RecordingPageHost::RaiseBindingCall(const std::string& name, const std::string& argumentsJson) {
  if (!events_ || std::find(bindings_.begin(), bindings_.end(), name) == bindings_.end()) return false;
  events_->OnBindingCalled(name, argumentsJson);
  return true;
}

}  // namespace platform
