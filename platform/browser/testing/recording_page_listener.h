// A page-host listener for tests: every event as one line of text.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/page_host.h"

namespace platform {

// Turns each PageHostEvents callback into one line of text in got, in arrival order, so a test can
// compare the whole sequence.
struct RecordingPageListener : PageHostEvents {
  // Nothing here ever trims it; a test clears it itself when only later events matter.
  std::vector<std::string> got;
  void OnFrameNavigated(const std::string& url) override { got.push_back("nav " + url); }
  void OnLoadCompleted(const std::string& url, bool ok) override { got.push_back("load " + url + (ok ? " ok" : " failed")); }
  void OnWebMessage(const std::string& json) override { got.push_back("msg " + json); }
  // Name and argument text are joined with no space, so args [1] read "call
  // ProcessAllDeviceEvent[1]".
  void OnBindingCalled(const std::string& name, const std::string& args) override { got.push_back("call " + name + args); }
  void OnChildFrameNavigating(const std::string& url) override { got.push_back("child nav " + url); }
  void OnChildFrameLoaded(const std::string& url) override { got.push_back("child load " + url); }
  // Matches whole lines only, by linear search.
  bool Has(const std::string& line) const { return std::find(got.begin(), got.end(), line) != got.end(); }
};

}  // namespace platform
