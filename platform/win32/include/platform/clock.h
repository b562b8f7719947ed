// The platform layer's clock. Production code reaches it only through the
// Windows time functions; tests may install a fake clock to move time on.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock (GetTickCount64 and wait time-outs).
  virtual uint64_t MonotonicMs() = 0;
  // Microseconds of the same clock (QueryPerformanceCounter).
  virtual uint64_t MonotonicUs() { return MonotonicMs() * 1000; }
  // Local wall time in milliseconds since 1970-01-01 00:00 local.
  virtual int64_t LocalEpochMs() = 0;
  // UTC wall time in milliseconds since 1970-01-01 00:00 UTC.
  virtual int64_t UtcEpochMs() = 0;
  // Sleep for ms milliseconds of this clock.
  virtual void SleepMs(uint64_t ms) = 0;
};

// The clock in use (the real clock unless a test installed another).
Clock& CurrentClock();
// Installs a clock (nullptr restores the real one). Not owned.
void SetClock(Clock* clock);

// A clock that stands still until Advance is called. Sleeps and waits on it
// return once another thread has advanced it far enough.
class FakeClock : public Clock {
 public:
  // Starts at the given local time (ms since 1970 local); UTC is local - offset.
  explicit FakeClock(int64_t localEpochMs = 0, int64_t utcOffsetMs = 0);
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
  uint64_t MonotonicMs() override;
  int64_t LocalEpochMs() override;
  int64_t UtcEpochMs() override;
  void SleepMs(uint64_t ms) override;
  void Advance(uint64_t ms);
  void SetLocal(int64_t localEpochMs);

 private:
  struct State;
  State* state_;
};

// Local epoch ms for a calendar date and time (for tests and SetLocalTime).
int64_t LocalEpochMsOf(int year, int month, int day, int hour, int minute, int second, int ms = 0);

}  // namespace platform

namespace platform {
// True while the real clock is in use (waits may then block without slicing).
bool ClockIsReal();
}  // namespace platform
