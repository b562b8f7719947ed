// The terminal's runtime folder: every named object (window endpoint, event,
// mutex, pipe, shared store, registry hive, process list) lives under it.
#pragma once

#include <string>

namespace platform {

// ATM_RUNTIME_DIR, or "run" beside the install root; created with mode 0700.
const std::string& RuntimeDir();
// Forgets the cached folder so the next call reads ATM_RUNTIME_DIR again.
void ResetRuntimeDir();
// A file-system-safe name for a named object ("Update Status Mutex" ->
// "Update_Status_Mutex-<hash>"), stable across programs.
std::string ObjectFileName(const std::string& kind, const std::string& name);

}  // namespace platform
