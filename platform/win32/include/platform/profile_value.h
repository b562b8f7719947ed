// How the profile functions read a value's text.
#pragma once

#include <cstdint>

namespace platform {

// The integer GetPrivateProfileInt makes of a value's text: an optional sign,
// then the leading decimal digits, or hexadecimal digits after "0x".
uint32_t ProfileIntOfText(const char* text);

}  // namespace platform
