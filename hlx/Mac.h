// The MAC of host messages, asked of Varnel's MAC service, and the MAC settings.
#pragma once

#include <cstdint>
#include <functional>

#pragma pack(push, 1)
struct tMacRequest {
  int32_t length;
  int32_t command;
  char data[4096];
};
#pragma pack(pop)
static_assert(sizeof(tMacRequest) == 4104);

class CMac {
 public:
  virtual ~CMac() = default;
  // Bytes received into out (at most outSize), 0 when no connection or no answer.
  static int GetMac(unsigned char* out, int outSize, const char* data, int length);

  // Settings of "%s\HLXConfig\ZEPConfig.ini", read at each call.
  static int Macing();
  static int IgnoreSelectiveMacMsg();
  static int OtherMsg(const char* key);            // Fit, StateLoad, Cmds
  static int TransReply(const char* key, int def);  // FullMacing and the field selectors
  // [TRANS_REQ] with its defaults (FullMacing, e, h, k, l, bd are 1) and [SOLICITED] (all 0).
  static int TransReq(const char* key);
  static int Solicited(const char* key);
  // A MAC field selection the host downloaded, written into ZEPConfig.ini at once
  // (characters beyond the string leave their flags unchanged).
  static void SetTransReqSelection(const char* hostString);
  static void SetTransRplSelection(const char* hostString);
  static void SetSolicitedSelection(const char* hostString);
  static void SetOtherMsgSelection(const char* hostString);
  // "%02d%02d%04d" of the UTC hour, second and milliseconds, with its NUL.
  static void GetTimeVariant(char* out);

  // Tests answer MAC requests themselves (an empty function gives the service back).
  using Source = std::function<int(const char* data, int length, unsigned char* mac, int macSize)>;
  static void SetSourceForTest(Source source);
};

// The MAC trailer check of host messages whose MAC covers the whole text:
// 0 and the trailer cleared, -10 mismatch or no room, -1 no MAC obtained.
int CheckWholeMessageMac(char* msg, const char* function, const char* noMacText, const char* noMacEvent,
                         bool infoEntries);

// The 8 upper-case hexadecimal characters of the first 4 bytes of a MAC.
void MacToHex(const unsigned char* mac, char out[9]);
