// The mouse cursor's display counter.
#include <windows.h>

#include <atomic>

namespace {
std::atomic<int> g_cursorCount{0};
}

int ShowCursor(BOOL show) { return show ? ++g_cursorCount : --g_cursorCount; }
