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
constexpr int SCREENCMD_SHOWSCRIPT = 1;
constexpr int SCREENCMD_SETDISPLAYMODE = 2;
constexpr int SCREENCMD_TRACK1DATA = 3;
constexpr int SCREENCMD_EXITAPP = 4;
constexpr int SCREENCMD_SNAPSHOT = 5;
constexpr int SCREENCMD_SETBUFFER = 6;
constexpr int SCREENCMD_SELECTLANGUAGE = 7;
constexpr int SCREENCMD_MAINTENANCEMODE = 8;
constexpr int SCREENCMD_AUDIOGUIDANCE = 9;
constexpr int SCREENCMD_BRINGTOTOP = 10;
constexpr int SCREENCMD_SCREENCONTROL = 63;
constexpr int SCREENCMD_CHEQUEINFO = 65;
constexpr int SCREENCMD_AUDIOHINTOFF = 66;
constexpr int SCREENCMD_AUDIOSCREEN = 67;
constexpr int SCREENCMD_SCREENOFFSET = 68;
constexpr int SCREENCMD_PAEMODE = 69;
constexpr int SCREENCMD_INITIALIZE = 256;
constexpr int SCREENCMD_SHOWLOGO = 257;
constexpr int SCREENCMD_SCREENFILE = 260;
constexpr int SCREENCMD_HTMLFILE = 261;
// Unit offsets in acText of the fields at byte offsets +12, +42 and +612.
constexpr size_t kTextAt12 = 2;
constexpr size_t kTextAt42 = 17;
constexpr size_t kUnitAt612 = 302;
