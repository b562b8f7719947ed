// A fake clock that moves on by itself (250 ms a real millisecond unless told
// otherwise) while a test waits on code under it, for waits the test cannot
// step by hand. Real work under it shows as that many fake ms per real ms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/clock.h"

namespace atm_test {

class TickingClock {
 public:
  explicit TickingClock(uint64_t msPerTick = 250) : msPerTick_(msPerTick) {}
  // The sleeps of that thread end at once and move the clock on by their
  // length, so that its own waits count in full and its work not at all.
  void StepSleepsOf(std::thread::id thread) { clock_.stepper = thread; }
  // Moves the clock on by hand besides its ticks.
  void Advance(uint64_t ms) { clock_.Advance(ms); }
  ~TickingClock() { Stop(); }
  void Start() {
    platform::SetClock(&clock_);
    running_ = true;
    ticker_ = std::thread([this] {
      while (running_) {
        clock_.Advance(msPerTick_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  bool Running() const { return ticker_.joinable(); }
  void Stop() {
    if (!ticker_.joinable()) return;
    running_ = false;
    ticker_.join();
    platform::SetClock(nullptr);
  }

 private:
  class StepClock : public platform::FakeClock {
   public:
    void SleepMs(uint64_t ms) override {
      if (std::this_thread::get_id() == stepper.load())
        Advance(ms);
      else
        FakeClock::SleepMs(ms);
    }
    std::atomic<std::thread::id> stepper{};
  };
  uint64_t msPerTick_;
  StepClock clock_;
  std::atomic<bool> running_{false};
  std::thread ticker_;
};

}  // namespace atm_test
