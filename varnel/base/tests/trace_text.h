// The trace file's text so far, with a marker line flushed after it.
#pragma once

#include <string>

#include "base/LOGMODULE/TLog.h"
#include "platform/path.h"
#include "test_support.h"

inline std::string TraceText() {
  g_oTrace.vPrintRaw("--\n");
  return atm_test::ReadWhole(platform::MapPath(g_oTrace.GetFullPath()));
}
