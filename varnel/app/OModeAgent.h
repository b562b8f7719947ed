// The remote management agent's command files, checked once per turn of
// off-line and out-of-service mode.
#pragma once

#include <cstdint>

#include "app/OModeHostMsg.h"

// The update request reached the monitor program.
extern int32_t g_bUpdateRequested;

// One check; may set state to leave with 5, 3 or the previous mode.
void iCheckAgentFiles(bool outOfService, int previous, tModeLeave& state);
