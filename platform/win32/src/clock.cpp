/*
 * Routes the Windows time functions through a replaceable Clock. CurrentClock returns whatever
 * clock SetClock installed, or a RealClock built on std::chrono and localtime_r when none is set.
 * FakeClock keeps its own monotonic and local readings behind a mutex and changes them only
 * through Advance and SetLocal; Advance wakes its own sleepers and then calls NotifyWaiters. The
 * file's free conversions move between epoch milliseconds, SYSTEMTIME and FILETIME with day-count
 * arithmetic that never consults the time zone, so fake and real local times convert alike. Shifts
 * between local and UTC file times use the current clock's local-minus-UTC difference.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/handle.h"
#include "win32/clock.h"

namespace platform {
namespace {

class RealClock : public Clock {
 public:
  // Derived from MonotonicUs, so both readings count from the same steady_clock origin.
  uint64_t MonotonicMs() override { return MonotonicUs() / 1000; }
  uint64_t MonotonicUs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  int64_t UtcEpochMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  int64_t LocalEpochMs() override {
    int64_t utc = UtcEpochMs();
    time_t secs = static_cast<time_t>(utc / 1000);
    struct tm lt;
    localtime_r(&secs, &lt);
    // tm_gmtoff is the zone's offset in seconds east of UTC at that instant; at +08:00 it is
    // 28800, so 28800000 ms are added.
    return utc + static_cast<int64_t>(lt.tm_gmtoff) * 1000;
  }
  void SleepMs(uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Made on first use and never destroyed: the clock is asked for from static
// constructors and destructors too.
Clock& Real() {
  static Clock* real = new RealClock;
  return *real;
}
std::atomic<Clock*> g_clock{nullptr};  // null: the real clock

}  // namespace

Clock& CurrentClock() {
  // The acquire load pairs with SetClock's release store, so a thread that sees the new pointer
  // also sees the clock it points to.
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : Real();
}
void SetClock(Clock* clock) {
  // Installing the real clock itself is stored as null, so ClockIsReal stays true for it;
  // NotifyWaiters runs after every change of clock.
  g_clock.store(clock == &Real() ? nullptr : clock, std::memory_order_release);
  NotifyWaiters();
}
bool ClockIsReal() { return g_clock.load(std::memory_order_acquire) == nullptr; }

struct FakeClock::State {
  std::mutex lock;
  std::condition_variable moved;
  // The monotonic reading starts at 1000000 ms rather than zero, and only Advance moves it.
  uint64_t mono = 1000000;
  int64_t local = 0;
  // offset is local minus UTC, so UtcEpochMs returns local - offset.
  int64_t offset = 0;
};

FakeClock::FakeClock(int64_t localEpochMs, int64_t utcOffsetMs) : state_(new State) {
  state_->local = localEpochMs;
  state_->offset = utcOffsetMs;
}
FakeClock::~FakeClock() {
  // A clock still installed must not outlive itself.
  if (&CurrentClock() == this) SetClock(nullptr);
  delete state_;
}
uint64_t FakeClock::MonotonicMs() {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->mono;
}
int64_t FakeClock::LocalEpochMs() {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->local;
}
int64_t FakeClock::UtcEpochMs() {
  std::lock_guard<std::mutex> g(state_->lock);
  // Example: local 3600000 with offset 3600000 gives UTC 0.
  return state_->local - state_->offset;
}
void FakeClock::SleepMs(uint64_t ms) {
  std::unique_lock<std::mutex> g(state_->lock);
  // The target is fixed when the call starts, so SleepMs(0) returns at once.
  uint64_t until = state_->mono + ms;
  // Only Advance moves mono and notifies moved, so a sleeper wakes only once another thread has
  // advanced the clock far enough.
  state_->moved.wait(g, [&] { return state_->mono >= until; });
}
void FakeClock::Advance(uint64_t ms) {
  {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->mono += ms;
    // Local time moves with monotonic time, so the UTC offset stays the same.
    state_->local += static_cast<int64_t>(ms);
  }
  // The notify comes after the lock is released, so woken sleepers can take it at once.
  state_->moved.notify_all();
  NotifyWaiters();
}
// Only local time moves here; UTC follows, since it is local minus the fixed offset, and the
// monotonic reading stays put.
void FakeClock::SetLocal(int64_t localEpochMs) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->local = localEpochMs;
}

int64_t LocalEpochMsOf(int year, int month, int day, int hour, int minute, int second, int ms) {
  // Days from civil (proleptic Gregorian), independent of the time zone.
  int y = year - (month <= 2);
  // Floor division for negative years: y = -1 gives era -1, not 0.
  int era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Counts the day of the year from March 1, so the leap day falls last. For March the month term
  // is 0; for January it is 10, giving (1530 + 2) / 5 = 306.
  unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Example, 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468
  // = 0.
  int64_t days = static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
  // No zone shift is applied: the result is in whatever zone the fields were given in.
  return ((days * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL + ms;
}

}  // namespace platform

namespace {

void EpochMsToSystemTime(int64_t ms, LPSYSTEMTIME st) {
  // Floor division puts times before 1970 on the previous day: -1 ms gives day -1 and rem
  // 86399999.
  int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
  int64_t rem = ms - days * 86400000;
  // Civil from days.
  int64_t z = days + 719468;
  // Floor division as in LocalEpochMsOf, so negative day counts fall into the earlier 400-year
  // era.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // The count runs from March, so January and February belong to the following civil year.
  st->wYear = static_cast<WORD>(y + (m <= 2));
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  // days % 7 lies in -6..6, so adding 11 keeps the sum positive: day 0 gives 4 and day -1 gives 3.
  st->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st->wHour = static_cast<WORD>(rem / 3600000);
  st->wMinute = static_cast<WORD>(rem / 60000 % 60);
  st->wSecond = static_cast<WORD>(rem / 1000 % 60);
  st->wMilliseconds = static_cast<WORD>(rem % 1000);
}

// Serves SYSTEMTIME in either zone; wDayOfWeek is not read.
int64_t SystemTimeToEpochMs(const SYSTEMTIME* st) {
  return platform::LocalEpochMsOf(st->wYear, st->wMonth, st->wDay, st->wHour, st->wMinute, st->wSecond,
                                  st->wMilliseconds);
}

// FILETIME counts 100 ns steps since 1601-01-01.
constexpr int64_t kEpochDiffMs = 11644473600000LL;

void EpochMsToFileTime(int64_t ms, LPFILETIME ft) {
  // Adds the 1601-to-1970 gap in ms and then scales by 10000 into 100 ns steps.
  uint64_t v = static_cast<uint64_t>(ms + kEpochDiffMs) * 10000ULL;
  ft->dwLowDateTime = static_cast<DWORD>(v);
  ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

int64_t FileTimeToEpochMs(const FILETIME* ft) {
  uint64_t v = (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
  // The integer division drops any sub-millisecond part.
  return static_cast<int64_t>(v / 10000ULL) - kEpochDiffMs;
}

}  // namespace

void Sleep(DWORD ms) { platform::CurrentClock().SleepMs(ms); }
// The cast keeps the low 32 bits, so this wraps after 2^32 ms.
DWORD GetTickCount() { return static_cast<DWORD>(platform::CurrentClock().MonotonicMs()); }
ULONGLONG GetTickCount64() { return platform::CurrentClock().MonotonicMs(); }
void GetLocalTime(LPSYSTEMTIME st) { EpochMsToSystemTime(platform::CurrentClock().LocalEpochMs(), st); }
void GetSystemTime(LPSYSTEMTIME st) { EpochMsToSystemTime(platform::CurrentClock().UtcEpochMs(), st); }

BOOL SetLocalTime(const SYSTEMTIME* st) {
  // The machine's clock is never changed; only a fake clock can be moved.
  if (!st) return FALSE;
  // Only a FakeClock installed as the current clock accepts the new time; the fields are taken as
  // local time with no zone shift.
  if (auto* fake = dynamic_cast<platform::FakeClock*>(&platform::CurrentClock())) {
    fake->SetLocal(SystemTimeToEpochMs(st));
    return TRUE;
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

void GetSystemTimeAsFileTime(LPFILETIME ft) { EpochMsToFileTime(platform::CurrentClock().UtcEpochMs(), ft); }
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  // A month outside 1..12 or a day outside 1..31 returns FALSE without setting a last error.
  if (!st || !ft || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 || st->wDay > 31) return FALSE;
  EpochMsToFileTime(SystemTimeToEpochMs(st), ft);
  return TRUE;
}
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st) return FALSE;
  EpochMsToSystemTime(FileTimeToEpochMs(ft), st);
  return TRUE;
}
BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
  if (!ft || !local) return FALSE;
  auto& c = platform::CurrentClock();
  // The shift is the clock's local-minus-UTC difference now, not at the file's time; for a
  // FakeClock it is its fixed offset.
  EpochMsToFileTime(FileTimeToEpochMs(ft) + (c.LocalEpochMs() - c.UtcEpochMs()), local);
  return TRUE;
}
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
  if (!ft || !local) return FALSE;
  auto& c = platform::CurrentClock();
  // The inverse of FileTimeToLocalFileTime, using the same current difference.
  EpochMsToFileTime(FileTimeToEpochMs(local) - (c.LocalEpochMs() - c.UtcEpochMs()), ft);
  return TRUE;
}
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  // Microseconds, matching the fixed frequency of 1000000 below, so count / freq gives seconds.
  count->QuadPart = static_cast<LONGLONG>(platform::CurrentClock().MonotonicUs());
  return TRUE;
}
BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq) {
  freq->QuadPart = 1000000;
  return TRUE;
}
