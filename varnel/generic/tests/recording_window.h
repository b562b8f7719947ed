// A top-level test window with its own message loop: it records every
// WM_COPYDATA it receives and sends WM_COPYDATA with itself as the sender.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A top-level test window with the given procedure, run by its own message
// loop on its own thread until destroyed.
class LoopWindow {
 public:
  LoopWindow(const char* className, const char* title, WNDPROC proc) {
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, className, title, proc, &ready] {
      WNDCLASSA wc{};
      wc.lpszClassName = className;
      wc.lpfnWndProc = proc;
      RegisterClassA(&wc);
      hwnd_ = CreateWindowExA(0, className, title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      tid_ = GetCurrentThreadId();
      ready = true;
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
      DestroyWindow(hwnd_);
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~LoopWindow() {
    PostThreadMessageA(tid_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND hwnd_ = nullptr;

 private:
  DWORD tid_ = 0;
  std::thread thread_;
};

class RecordingWindow {
 public:
  struct Got {
    ULONG_PTR code;
    std::string data;
  };
  explicit RecordingWindow(const char* title) : window_("RecordingWindowClass", title, Proc), hwnd_(window_.hwnd_) {}
  ~RecordingWindow() {
    std::lock_guard<std::mutex> g(Lock());
    All().clear();
  }
  // Everything the recording windows of this process received, in order.
  static std::vector<Got> Received() {
    std::lock_guard<std::mutex> g(Lock());
    return All();
  }
  // Sends WM_COPYDATA to target with this window as the sender.
  bool Send(HWND target, int code, const void* data, DWORD size) {
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), size, const_cast<void*>(data)};
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd_), reinterpret_cast<LPARAM>(&cds),
                               SMTO_NORMAL, 10000, &result) != 0;
  }

 private:
  LoopWindow window_;

 public:
  HWND hwnd_;

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<Got>& All() {
    static std::vector<Got> all;
    return all;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_COPYDATA) return DefWindowProcA(h, msg, w, l);
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
    std::lock_guard<std::mutex> g(Lock());
    All().push_back({cds->dwData, std::string(static_cast<const char*>(cds->lpData), cds->cbData)});
    return TRUE;
  }
};
