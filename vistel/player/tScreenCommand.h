// The presenter command record: 8202 bytes as the main application sends it,
// 8204 bytes as the display program holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct tScreenCommand {
  int32_t iCommand;
  int32_t iParam;
  char16_t acText[4098];

  // Zero-filled, code -1, parameter 0, then at most 8204 received bytes over it.
  void vFromBytes(const void* data, size_t size) {
    memset(this, 0, sizeof(*this));
    iCommand = -1;
    iParam = 0;
    if (data) memcpy(this, data, size < sizeof(*this) ? size : sizeof(*this));
  }
};
#pragma pack(pop)
static_assert(sizeof(tScreenCommand) == 8204);
static_assert(offsetof(tScreenCommand, acText) == 8);

constexpr int COPYDATA_SCREEN_COMMAND = 1025;
constexpr int COPYDATA_QUEUED_SCREEN_COMMAND = 1026;
constexpr int COPYDATA_EXIT = 999;
constexpr int SCREENCMD_SETSCREENNUMBER = 0;
constexpr int SCREENCMD_SETSCREENNAME = 11;
constexpr int SCREENCMD_LOADFIRSTSCREEN = 258;
constexpr int SCREENCMD_IDLETIMEOUT = 259;
