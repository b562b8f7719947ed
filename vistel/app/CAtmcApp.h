// The display program's link to the main application: key presses and buffer
// requests as 5144-byte records to the window "ovarnel", and the values that
// presenter commands keep for the screen player.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#pragma pack(push, 1)
struct tScreenAppMsg {
  int32_t iCode;
  int32_t iSubCode;
  int32_t iParam;
  int32_t iReserved;
  char acData[1024];
  char acRest[4104];
};
#pragma pack(pop)
static_assert(sizeof(tScreenAppMsg) == 5144);
static_assert(offsetof(tScreenAppMsg, iParam) == 8);
static_assert(offsetof(tScreenAppMsg, acData) == 16);
static_assert(offsetof(tScreenAppMsg, acRest) == 1040);

constexpr int32_t SCREENMSG_KEYDOWN = 2;
constexpr int32_t SCREENMSG_GETBUFFER = 64;
constexpr int32_t SCREENMSG_GETBUFFERALL = 88;

// The main application's message window.
constexpr char kMainAppWindow[] = "ovarnel";

class CAtmcApp {
 public:
  static CAtmcApp* oGetInstance();
  virtual ~CAtmcApp() = default;

  // Sends the key; 0 when "ovarnel" does not exist, else the send's result.
  int iSendKeyDown(char key);
  // The buffer's text through its answer file; empty when the main
  // application did not answer (an earlier answer is never returned).
  std::u16string GetBufferContent(const std::string& name, int length, bool all);
  void vSetScreenMode(int mode);
  // The answer file of a buffer request.
  std::string sBufferFile(const std::string& name) const;

  std::u16string m_strTrack1;
  std::map<std::u16string, std::u16string> m_mapBuffers;
  int m_iLanguageBase = 0;
};
