// A top-level window on its own thread, as another program's window: it
// records every WM_COPYDATA it gets, can answer buffer requests through their
// answer file, and sends WM_COPYDATA with itself as the sender.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vistel_test {

class StandInWindow {
 public:
  struct Got {
    ULONG_PTR code;
    HWND sender;
    std::string data;
  };
  // answer: called on the window's thread for each record, before it returns.
  explicit StandInWindow(const char* title, std::function<void(const Got&)> answer = nullptr)
      : answer_(std::move(answer)) {
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, title, &ready] {
      WNDCLASSA wc{};
      wc.lpszClassName = "VistelStandIn";
      wc.lpfnWndProc = Proc;
      RegisterClassA(&wc);
      hwnd_ = CreateWindowExA(0, "VistelStandIn", title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, this);
      SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      tid_ = GetCurrentThreadId();
      ready = true;
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
      DestroyWindow(hwnd_);
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~StandInWindow() {
    PostThreadMessageA(tid_, WM_QUIT, 0, 0);
    thread_.join();
  }
  std::vector<Got> Received() {
    std::lock_guard<std::mutex> g(lock_);
    return got_;
  }
  // WM_COPYDATA to target with this window as the sender; the send's result.
  LRESULT Send(HWND target, ULONG_PTR code, const void* data, DWORD size, UINT timeoutMs = 5000) {
    COPYDATASTRUCT cds{code, size, const_cast<void*>(data)};
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd_), reinterpret_cast<LPARAM>(&cds),
                               SMTO_NORMAL, timeoutMs, &result);
  }
  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<StandInWindow*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    if (msg != WM_COPYDATA || !self) return DefWindowProcA(h, msg, w, l);
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
    Got got{cds->dwData, reinterpret_cast<HWND>(w),
            std::string(static_cast<const char*>(cds->lpData), cds->lpData ? cds->cbData : 0)};
    if (self->answer_) self->answer_(got);
    std::lock_guard<std::mutex> g(self->lock_);
    self->got_.push_back(got);
    return TRUE;
  }
  std::function<void(const Got&)> answer_;
  std::mutex lock_;
  std::vector<Got> got_;
  DWORD tid_ = 0;
  std::thread thread_;
};

}  // namespace vistel_test
