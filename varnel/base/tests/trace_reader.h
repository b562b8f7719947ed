// Reads what the trace log wrote since a mark (the trace file of the day).
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include <platform/clock.h>
#include <unistd.h>

#include "base/LOGMODULE/TLog.h"

namespace trace_test {

inline std::string ReadAll() {
  std::string text;
  const char* path = g_oTrace.GetFullPath();
  if (!path || !*path) return text;
  if (FILE* f = fopen(path, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  return text;
}

// The trace written after construction.
class Mark {
 public:
  Mark() {
    g_oTrace.vPrint("TRACE MARK\n");
    start_ = ReadAll().size();
  }
  std::string Since() const {
    const std::string all = ReadAll();
    return all.size() >= start_ ? all.substr(start_) : all;
  }
  bool Has(const std::string& text) const { return Since().find(text) != std::string::npos; }

 private:
  size_t start_ = 0;
};

// A fake day of this process's own (by its process id), so that the trace
// file of the day is this test's alone while tests run side by side. For
// tests that do not wait: the fake clock moves only when advanced.
class OwnDay {
 public:
  OwnDay() : clock_(platform::LocalEpochMsOf(2040, 1, 1, 12, 0, 0) + (getpid() % 20000) * 86400000LL) {
    platform::SetClock(&clock_);
  }
  ~OwnDay() { platform::SetClock(nullptr); }
  OwnDay(const OwnDay&) = delete;
  OwnDay& operator=(const OwnDay&) = delete;

 private:
  platform::FakeClock clock_;
};

}  // namespace trace_test
