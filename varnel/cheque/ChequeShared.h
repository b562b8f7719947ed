// Process-wide values of the cheque deposit code.
#pragma once

#include <cstdint>

// Nonzero while the item processing module works in mixed cash-and-cheque mode.
extern int32_t g_iChequeMixMode;
