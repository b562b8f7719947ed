// The registry's text format on its own (for checks of seed and hive texts).
#pragma once

#include <string>

namespace platform {
// Parses a seed text without touching any hive (false and the first bad line
// in *error when it does not parse); what it would write reads back.
bool ParseRegistryText(const std::string& text, std::string* error = nullptr);
}  // namespace platform
