// The network thread's waits on the line status of its network object.
#pragma once

#include <windows.h>

#include "NetworkItf.h"

// How often a wait looks at the line status.
constexpr DWORD kConnectPollMs = 50;

// Waits up to ms until the network object reports the line up (up) or down
// (status 0 is up); a set cut-short event, when given, ends the wait at once.
// True when the status came, also when it was there before any wait.
bool bAwaitLineStatus(ONetworkItf& network, bool up, DWORD ms, HANDLE cutShort);
