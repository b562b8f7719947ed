// A device peer's pipe in the test process: it keeps the frames it receives.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "CIConduix.h"

class StatusPeer : public CIConduix {
 public:
  explicit StatusPeer(const char* pipe) { started = StartServer(pipe, 1048576, 60000) == 0; }
  ~StatusPeer() override { StopServer(); }
  void OnReceive(const unsigned char* data, DWORD length, ULONG_PTR) override {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.emplace_back(reinterpret_cast<const char*>(data), length);
  }
  std::vector<std::string> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  bool started = false;

 private:
  std::mutex mutex_;
  std::vector<std::string> frames_;
};
