// The Windows API subset the terminal uses, on POSIX. Each part lives in its
// own header; this one pulls them all in, as <windows.h> does.
#pragma once

#include "win32/types.h"
#include "win32/clock.h"
#include "win32/sync.h"
#include "win32/thread.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/window.h"
#include "win32/file.h"
#include "win32/process.h"
#include "win32/codepage.h"
#include "win32/format.h"
#include "win32/misc.h"
#include "win32/version.h"
#include "win32/display.h"
#include "win32/drives.h"
