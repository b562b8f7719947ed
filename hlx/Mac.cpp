// The MAC of host messages, asked of Varnel's MAC service.
#include "Mac.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "Global.h"
#include "Helper.h"

namespace {

const unsigned short kMacPort = 6018;
const int kConnectTries = 3;
const int kAnswerWaitMs = 8000;

CMac::Source& TestSource() {
  static CMac::Source s;
  return s;
}

void ZepIni(char* out, int size) {
  snprintf(out, static_cast<size_t>(size), "%s\\HLXConfig\\ZEPConfig.ini", CGlobal::AppPath());
}

}  // namespace

void CMac::SetSourceForTest(Source source) { TestSource() = std::move(source); }

int CMac::GetMac(unsigned char* out, int outSize, const char* data, int length) {
  if (!out || outSize <= 0 || !data || length < 0) return 0;
  if (TestSource()) return TestSource()(data, length, out, outSize);
  tMacRequest req;
  memset(&req, 0, sizeof(req));
  if (length > static_cast<int>(sizeof(req.data))) length = static_cast<int>(sizeof(req.data));
  req.length = length;
  req.command = 2;
  memcpy(req.data, data, static_cast<size_t>(length));
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = INVALID_SOCKET;
  for (int i = 0; i < kConnectTries && s == INVALID_SOCKET; ++i) {
    s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) continue;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kMacPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  if (s == INVALID_SOCKET) return 0;
  int got = 0;
  if (send(s, reinterpret_cast<const char*>(&req), static_cast<int>(sizeof(req)), 0) == static_cast<int>(sizeof(req))) {
    int wait = kAnswerWaitMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof(wait));
    char answer[4096];
    int n = recv(s, answer, static_cast<int>(sizeof(answer)), 0);
    if (n > 0) {
      got = n < outSize ? n : outSize;
      memcpy(out, answer, static_cast<size_t>(got));
    }
  }
  closesocket(s);
  return got;
}

int CMac::Macing() {
  char ini[400];
  ZepIni(ini, sizeof(ini));
  return static_cast<int>(GetPrivateProfileIntA("encryption", "macing", 0, ini));
}

int CMac::IgnoreSelectiveMacMsg() {
  char ini[400];
  ZepIni(ini, sizeof(ini));
  return static_cast<int>(GetPrivateProfileIntA("Encryption", "IgnoreSelectiveMacMsg", 0, ini));
}

int CMac::OtherMsg(const char* key) {
  char ini[400];
  ZepIni(ini, sizeof(ini));
  return static_cast<int>(GetPrivateProfileIntA("OTHER_MSG", key, 0, ini));
}

int CMac::TransReply(const char* key, int def) {
  char ini[400];
  ZepIni(ini, sizeof(ini));
  return static_cast<int>(GetPrivateProfileIntA("TRANS_RPL", key, def, ini));
}

int CMac::TransReq(const char* key) {
  static const char* const kOn[] = {"FullMacing", "e", "h", "k", "l", "bd"};
  int def = 0;
  for (const char* k : kOn)
    if (strcmp(k, key) == 0) def = 1;
  char ini[400];
  ZepIni(ini, sizeof(ini));
  return static_cast<int>(GetPrivateProfileIntA("TRANS_REQ", key, def, ini));
}

int CMac::Solicited(const char* key) {
  char ini[400];
  ZepIni(ini, sizeof(ini));
  return static_cast<int>(GetPrivateProfileIntA("SOLICITED", key, 0, ini));
}

void CMac::GetTimeVariant(char* out) {
  SYSTEMTIME st;
  GetSystemTime(&st);
  snprintf(out, 9, "%02d%02d%04d", st.wHour % 100, st.wSecond % 100, st.wMilliseconds % 10000);
}

void MacToHex(const unsigned char* mac, char out[9]) {
  CHelper::BinToHex(mac, out, 4);
  out[8] = 0;
}
