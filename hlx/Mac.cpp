// The MAC of host messages, asked of Varnel's MAC service.
#include "Mac.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Global.h"
#include "Helper.h"

namespace {

// The MAC service is reached on this port of the loopback address.
const unsigned short kMacPort = 6018;
const int kConnectTries = 3;
const int kAnswerWaitMs = 8000;

// A function-local static, so the test hook exists before first use; an empty function means the
// service is used.
CMac::Source& TestSource() {
  static CMac::Source s;
  return s;
}

void ZepIni(char* out, int size) {
  snprintf(out, static_cast<size_t>(size), "%s\\HLXConfig\\ZEPConfig.ini", CGlobal::AppPath());
}

}  // namespace

void CMac::SetSourceForTest(Source source) { TestSource() = std::move(source); }

// Returns the number of MAC bytes placed in out; invalid arguments or no answer give 0. When a
// test source is set, it answers instead of the socket.
int CMac::GetMac(unsigned char* out, int outSize, const char* data, int length) {
  if (!out || outSize <= 0 || !data || length < 0) return 0;
  if (TestSource()) return TestSource()(data, length, out, outSize);
  tMacRequest req;
  memset(&req, 0, sizeof(req));
  // Data beyond 4096 bytes is not sent. The whole fixed-size request goes out whatever the length,
  // with its unused tail zeroed.
  if (length > static_cast<int>(sizeof(req.data))) length = static_cast<int>(sizeof(req.data));
  req.length = length;
  req.command = 2;
  memcpy(req.data, data, static_cast<size_t>(length));
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = INVALID_SOCKET;
  // Makes up to three connection attempts, one right after another with no pause; each failed
  // socket is closed before the next.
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
  // A partial send counts as failure and the call returns 0.
  if (send(s, reinterpret_cast<const char*>(&req), static_cast<int>(sizeof(req)), 0) == static_cast<int>(sizeof(req))) {
    int wait = kAnswerWaitMs;
    // recv then gives up after eight seconds. Only one recv is made, so an answer arriving in
    // pieces is cut to its first piece.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof(wait));
    char answer[4096];
    int n = recv(s, answer, static_cast<int>(sizeof(answer)), 0);
    if (n > 0) {
      // An answer longer than outSize is cut: 8 bytes received with outSize 4 give 4.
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
  // These keys default to 1 when the file lacks them; every other key defaults to 0.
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

namespace {

struct SelectionKey {
  const char* key;
  int position;
};

// FullMacing: '0' whole message (1), '1' selective (2), else none; other flags '1' on.
void SetSelection(const char* section, const SelectionKey* keys, size_t count, bool hasMode, const char* host) {
  // Each key reads the host character at its position. A position at or past the string's end
  // writes nothing, so the file keeps its earlier value. For example, a host string starting with
  // '1' sets FullMacing to 2 in a section that has a mode.
  if (!host) return;
  char ini[400];
  ZepIni(ini, sizeof(ini));
  size_t length = strlen(host);
  for (size_t i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(keys[i].position);
    if (at >= length) continue;
    char c = host[at];
    int flag = hasMode && i == 0 ? (c == '0' ? 1 : c == '1' ? 2 : 0) : (c == '1' ? 1 : 0);
    char value[8];
    snprintf(value, sizeof(value), "%d", flag);
    WritePrivateProfileStringA(section, keys[i].key, value, ini);
  }
}

}  // namespace

void CMac::SetTransReqSelection(const char* host) {
  static const char* const kMiddle[] = {"e",  "f",  "g",  "h",  "i",  "j",  "k",  "l",  "m",  "n",  "o",
                                        "p",  "q_r", "aa", "ab", "ac", "ad", "ae", "af", "ag", "ah", "ai",
                                        "aj", "ak", "al", "am", "an", "ao", "ap", "aq", "ar", "as", "at",
                                        "au", "av", "aw", "ax", "ay", "az", "ba", "bb", "bc", "bd"};
  // Positions 0 to 2 come first, then kMiddle at 4 to 46, then ce at 51; host characters 3 and 47
  // to 50 are not read.
  std::vector<SelectionKey> keys = {{"FullMacing", 0}, {"b_c", 1}, {"d", 2}};
  for (size_t i = 0; i < sizeof(kMiddle) / sizeof(kMiddle[0]); ++i)
    keys.push_back({kMiddle[i], static_cast<int>(4 + i)});
  keys.push_back({"ce", 51});
  SetSelection("TRANS_REQ", keys.data(), keys.size(), true, host);
}

void CMac::SetTransRplSelection(const char* host) {
  static const char* const kKeys[] = {"FullMacing", "b_c", "d",  "e",  "f",  "ghij", "k",  "l",  "m",  "n",
                                      "o",          "p",   "q_r", "s_t", "u_v", "w",  "x",  "aa", "ab", "ac",
                                      "ad",         "ae",  "af", "ag", "ah", "ai",   "aj", "ak", "al", "am",
                                      "an",         "ao",  "ap", "aq", "ar", "as",   "at"};
  std::vector<SelectionKey> keys;
  // Each key's position is its index, 0 to 36.
  for (size_t i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i) keys.push_back({kKeys[i], static_cast<int>(i)});
  SetSelection("TRANS_RPL", keys.data(), keys.size(), true, host);
}

void CMac::SetSolicitedSelection(const char* host) {
  // Character 3 is not read; g1 to g5 take characters 6 to 10.
  static const SelectionKey kKeys[] = {{"FullMacing", 0}, {"b_c", 1}, {"d", 2},  {"e", 4},  {"f", 5},
                                       {"g1", 6},         {"g2", 7},  {"g3", 8}, {"g4", 9}, {"g5", 10}};
  SetSelection("SOLICITED", kKeys, sizeof(kKeys) / sizeof(kKeys[0]), true, host);
}

void CMac::SetOtherMsgSelection(const char* host) {
  static const SelectionKey kKeys[] = {{"Fit", 0}, {"StateLoad", 1}, {"Cmds", 2}};
  // There is no mode key here: each of the three characters sets its flag to 1 for '1' and to 0
  // otherwise.
  SetSelection("OTHER_MSG", kKeys, sizeof(kKeys) / sizeof(kKeys[0]), false, host);
}

void CMac::GetTimeVariant(char* out) {
  SYSTEMTIME st;
  GetSystemTime(&st);
  // Writes 8 digits and the NUL, so out needs 9 bytes. Hour 9, second 5 and 42 milliseconds UTC
  // give 09050042.
  snprintf(out, 9, "%02d%02d%04d", st.wHour % 100, st.wSecond % 100, st.wMilliseconds % 10000);
}

// Only the first 4 MAC bytes are converted; out[8] ends the string.
void MacToHex(const unsigned char* mac, char out[9]) {
  CHelper::BinToHex(mac, out, 4);
  out[8] = 0;
}
