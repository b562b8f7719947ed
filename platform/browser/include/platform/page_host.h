// The page host: one browser page that the display program's views drive. It
// navigates, runs script, exposes named bindings for the page's calls to the
// program, carries web messages both ways, reports frame and load events and
// takes screenshots. The real host runs a browser engine in a child process;
// tests use the recording host of platform/browser/testing.
#pragma once

#include <string>

namespace platform {

// What the page tells the program. Called on the thread that pumps the host.
class PageHostEvents {
 public:
  virtual ~PageHostEvents() = default;
  // The top frame began a navigation to url (the first one is the main frame page).
  virtual void OnFrameNavigated(const std::string& url) = 0;
  // The document of url finished loading (success false: it failed to load).
  virtual void OnLoadCompleted(const std::string& url, bool success) = 0;
  // The page posted a web message (a JSON text).
  virtual void OnWebMessage(const std::string& json) = 0;
  // The page called a binding added with AddBinding; arguments as a JSON array.
  virtual void OnBindingCalled(const std::string& name, const std::string& argumentsJson) = 0;
  // A frame inside the top page starts a navigation to url.
  virtual void OnChildFrameNavigating(const std::string& url) = 0;
  // A frame inside the top page finished loading url.
  virtual void OnChildFrameLoaded(const std::string& url) = 0;
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Starts the page of the given size in pixels; events go to the listener
  // until Stop. False when the engine does not start.
  virtual bool Start(PageHostEvents* events, int width, int height) = 0;
  // The page's new size in pixels; it holds across an engine restart.
  virtual bool Resize(int width, int height) = 0;
  virtual bool Navigate(const std::string& url) = 0;
  // Shows an HTML text held in memory.
  virtual bool NavigateToString(const std::string& html) = 0;
  // Runs script in the top frame and waits up to timeoutMs for its result
  // (a JSON text); false on a script error or a time-out.
  virtual bool ExecuteScript(const std::string& script, std::string* resultJson, unsigned timeoutMs) = 0;
  // Makes window.<name>(...) on the page call OnBindingCalled.
  virtual bool AddBinding(const std::string& name) = 0;
  virtual bool PostWebMessage(const std::string& json) = 0;
  // Writes the rendered page as a PNG file (a native path).
  virtual bool Screenshot(const std::string& pngPath) = 0;
  virtual void Stop() = 0;
  // Delivers the page's pending events to the listener, waiting up to
  // timeoutMs for the first; returns how many were delivered.
  virtual int Pump(unsigned timeoutMs) = 0;
};

}  // namespace platform
