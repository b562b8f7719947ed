// The hub's key services: the key-block text encoding, the stored-password
// cipher and the local MAC service of the host link program.
#include <windows.h>
#include <winsock2.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "Hardware/CCardReader.h"
#include "KIB_PIN.h"
#include "platform/path.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "emv/ODesEncry.h"
#include "generic/OGeneric.h"
#include "maint/OMaintenance.h"
#include "screen/OScreen.h"
#include "states/OInService.h"
#include "states/OKey.h"

// Held by bDealMacCal while the MAC is computed, so MAC requests from the service thread use the
// PIN pad one at a time with any other holder of this mutex.
std::mutex g_mtxPinPad;

// Packs each 4 bytes, little-endian, into 5 base-94 characters offset by 32, least significant
// digit first, so every character lies in 32..125. The output needs 5 characters per whole 4-byte
// group plus a terminator, and 1 to 3 trailing bytes are not encoded. Example: bytes 01 00 00 00
// give v = 1, which encodes as "!" followed by four spaces. The function returns 0 in every case,
// null input included.
int OGeneric::iEncodeKeyBlock(const unsigned char* data, int length, char* out) {
  if (!data || !out || length < 0) return 0;
  int pos = 0;
  for (int i = 0; i + 4 <= length; i += 4) {
    uint32_t v = static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                 static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
    for (int k = 0; k < 5; ++k) {
      out[pos++] = static_cast<char>(v % 94 + 32);
      v /= 94;
    }
  }
  out[pos] = 0;
  return 0;
}

// Reverses iEncodeKeyBlock: each 5-character group is read as base-94 digits and written out as 4
// little-endian bytes. No terminator is written, and a trailing group of fewer than 5 characters
// is ignored, so 10 characters give 8 bytes.
int OGeneric::iDecodeKeyBlock(const char* text, int length, unsigned char* out) {
  if (!text || !out || length < 0) return 0;
  int pos = 0;
  for (int i = 0; i + 5 <= length; i += 5) {
    uint32_t v = 0;
    // k runs from 4 down to 0 because the encoder wrote the least significant digit first.
    for (int k = 4; k >= 0; --k) v = v * 94 + static_cast<uint32_t>(static_cast<unsigned char>(text[i + k]) - 32);
    for (int b = 0; b < 4; ++b) out[pos++] = static_cast<unsigned char>(v >> (8 * b));
  }
  return 0;
}

// Reads the DES key for key files and stored passwords from PIN_KEY_Config.ini the first time
// only. Later calls return the cached buffer without reading the file again, as long as its first
// byte is non-zero.
const char* OGeneric::pszKeyFileKey() {
  if (!m_szKeyFileKey[0]) {
    const std::string ini = g_oConfiguration.strRunFolder() + "\\PIN_KEY_Config.ini";
    GetPrivateProfileStringA("PIN_COMMON", "KeyFileKey", "E5A1C9F03B7D2846", m_szKeyFileKey, sizeof m_szKeyFileKey,
                             ini.c_str());
  }
  return m_szKeyFileKey;
}

// Encrypts (decrypt 0) or decrypts with single DES under pszKeyFileKey(). Both directions return
// 0, so a failure shows only as an empty out.
int OGeneric::iCipherText(const char* text, char* out, int decrypt, int stripZeros) {
  if (!text || !out) return 0;
  out[0] = 0;
  ODesEncry des;
  char block[17];
  char result[17] = {};
  if (!decrypt) {
    char plain[40];
    // The text's length is appended in decimal so that decryption can recover it: "1234" becomes
    // "12344".
    snprintf(plain, sizeof plain, "%.15s%d", text, static_cast<int>(strnlen(text, 15)));
    const size_t n = strlen(plain);
    // A 15-character text gives 15 + 2 = 17 characters, which cannot fit the 16-character block,
    // so out stays empty.
    if (n > 16) return 0;
    // Left-pads to 16 characters with '0': "12344" becomes eleven zeros and then "12344". The copy
    // also moves the terminator into block[16].
    memset(block, '0', 16 - n);
    memcpy(block + 16 - n, plain, n + 1);
    des.vSingleDes("E", pszKeyFileKey(), block, result);
    memcpy(out, result, 17);
    return 0;
  }
  // The cipher text is left-padded with '0' in the same way when it is shorter than 16 characters.
  const size_t n = strnlen(text, 16);
  memset(block, '0', 16 - n);
  memcpy(block + 16 - n, text, n);
  block[16] = 0;
  des.vSingleDes("D", pszKeyFileKey(), block, result);
  result[16] = 0;
  // stripZeros returns the decrypted block without its leading zeros, length suffix included; for
  // the example above this gives "12344".
  if (stripZeros) {
    const char* p = result;
    while (*p == '0') ++p;
    strcpy(out, p);
    return 0;
  }
  // The last character is taken as the length written on encryption. For a block ending "12344",
  // count is 4 and the four characters before it, "1234", are copied. A non-digit gives an empty
  // result.
  const int count = result[15] >= '0' && result[15] <= '9' ? result[15] - '0' : 0;
  memcpy(out, result + 15 - count, static_cast<size_t>(count));
  out[count] = 0;
  return 0;
}

// ---- key sequences and key files ------------------------------------------------

int OGeneric::iSequenceStep(char key, tKeySequence& progress) {
  // Advances a three-key sequence read from DoorOpenKeySequence (default "ABC") and returns 1 when
  // its third key arrives, with progress reset for the next run. A gap of 3000 ms or more restarts
  // it, and the unsigned DWORD difference stays correct across a GetTickCount wrap.
  const DWORD now = GetTickCount();
  if (progress.bStarted && now - progress.dwLastKey >= 3000) progress.iProgress = 0;
  progress.bStarted = true;
  progress.dwLastKey = now;
  char sequence[8] = {};
  GetPrivateProfileStringA("PIN_COMMON", "DoorOpenKeySequence", "ABC", sequence, sizeof sequence,
                           (g_oConfiguration.strRunFolder() + "\\PIN_KEY_Config.ini").c_str());
  // A wrong key resets progress to 0 without being tested as a new first key. With "ABC", the keys
  // A, A, B, C return 0 every time, because the second A fails at position 1 and B then fails at
  // position 0.
  if (progress.iProgress < 3 && key == sequence[progress.iProgress])
    ++progress.iProgress;
  else
    progress.iProgress = 0;
  if (progress.iProgress == 3) {
    progress.iProgress = 0;
    return 1;
  }
  return 0;
}

namespace {
// The ten digit keys and the six function keys, as the PIN pad reports them.
constexpr const char* kOperatorKeys = "0123456789ABCDEF";

// One key: from the EPP key object (0.1 s) or the keyboard key reader (1 s).
char cReadOperatorKey(const char* keys) {
  // Pin pad kind 2 reads through g_pEPPKey with a 0.1 s wait, and returns '?' (meaning no key)
  // when g_pEPPKey is null. Other kinds read through OKey::cUserGetKey with a 1 s wait.
  if (g_oConfiguration.m_iPinPadKind == 2) return g_pEPPKey ? g_pEPPKey->cGetKey(keys, 0.1, 3, 0) : '?';
  return OKey::cUserGetKey(1, 1.0, keys, 3);
}

// The PIN pad takes the keys as a 30-byte field, unused bytes zero.
struct tKeyField {
  // At most 29 bytes are copied, so the last of the 30 bytes always stays zero.
  explicit tKeyField(const std::string& keys) { memcpy(text, keys.data(), std::min(keys.size(), sizeof text - 1)); }
  char text[30] = {};
  static constexpr int kSize = static_cast<int>(sizeof text);
};

void vEnableEppKeys(const std::string& keys) { g_pEPPKey->iEnableKey(tKeyField(keys).text, tKeyField::kSize); }

void vStopEppKeys() {
  if (!g_pEPPKey) return;
  g_pEPPKey->vSetStatus(4);
  g_pEPPKey->iStopKeyInput();
}
}  // namespace

// Clearing the reader flag also drops any completed sequence not yet taken, so it cannot be
// reported after the idle worker stops.
void OGeneric::vSetIdleKeyReader(bool reading) {
  m_bIdleKeyReader = reading ? 1 : 0;
  if (!reading) m_bIdleKeySequenceDone = 0;
}

int OGeneric::bCheckDoorOpenKeySequence() {
  const std::string ini = g_oConfiguration.strRunFolder() + "\\PIN_KEY_Config.ini";
  if (!GetPrivateProfileIntA("PIN_COMMON", "IsSupportPressKeyToDoorOpen", 0, ini.c_str())) return 0;
  // The idle worker reads the keys now; its card-less check follows the sequence.
  if (m_bIdleKeyReader) return m_bIdleKeySequenceDone.exchange(0) ? 1 : 0;
  // Mode 6 alone does not say the keys are still enabled: a state that set it
  // may have stopped its input since.
  const tKeyField field(kOperatorKeys);
  // Mode 6, the operator keys and status 1 are set only when the pad is not already in that mode
  // with those keys enabled, so a normal poll sends nothing.
  if (g_pEPPKey && (g_pEPPKey->iGetMode() != 6 || !g_pEPPKey->bKeysEnabled(field.text, tKeyField::kSize))) {
    g_pEPPKey->vSetMode(6);
    g_pEPPKey->iEnableKey(field.text, tKeyField::kSize);
    g_pEPPKey->vSetStatus(1);
    g_oTrace.vPrint("Support DoorOpen EPPKey bEnablzeKey\n");
  }
  const char key = cReadOperatorKey(kOperatorKeys);
  if (key == '?') return 0;
  return iSequenceStep(key, m_tDoorOpenSequence);
}

// Reads one key and checks it for either a no-card start or the door-open sequence.
// *keyInputEnabled records whether an earlier call enabled the pad keys, and *noCardStarted
// reports which of the two fired. Either pointer may be null.
int OGeneric::bCheckNoCardKey(int* keyInputEnabled, int* noCardStarted) {
  const std::string ini = g_oConfiguration.strRunFolder() + "\\PIN_KEY_Config.ini";
  if (!g_oConfiguration.bSupportNoCard() ||
      !GetPrivateProfileIntA("PIN_COMMON", "IsSupportPressKeyToDoorOpen", 0, ini.c_str()))
    return 0;
  char noCardKeys[32] = {};
  GetPrivateProfileStringA("IDC", "KeyStringForNoCard", "!", noCardKeys, sizeof noCardKeys,
                           g_oConfiguration.m_szCommonConfigPath);
  std::string keys = std::string(kOperatorKeys) + noCardKeys;
  // Cut to 29 characters, the most a tKeyField carries; no-card keys beyond that point are not
  // offered to the pad.
  if (keys.size() > 29) keys.resize(29);
  if (keyInputEnabled && *keyInputEnabled == 0) {
    if (g_pEPPKey) {
      g_pEPPKey->vSetMode(6);
      vEnableEppKeys(keys);
      g_pEPPKey->vSetStatus(1);
      g_oTrace.vPrint("Support NoCard EPPKey And DoorOpen EPPKey bEnableKey\n");
    }
    *keyInputEnabled = 1;
  }
  const char key = cReadOperatorKey(keys.c_str());
  if (key == '?') return 0;
  // A no-card key stops key input before the state change. If the no-card state is accepted and a
  // card reader is configured, card intake stops and any card is returned.
  if (strchr(noCardKeys, key)) {
    vStopEppKeys();
    if (OInService::GetInstance().bSelectNoCardState(key)) {
      if (g_oConfiguration.m_iCardReaderType && g_pCardReader) {
        g_pCardReader->iStopIntakeCard();
        g_pCardReader->iReturn();
      }
      vJournalMsg(18, "----> TRANSACTION START NOCARD\n");
      m_tNoCardSequence.iProgress = 0;
      if (noCardStarted) *noCardStarted = 1;
      return 1;
    }
    return 0;
  }
  if (!iSequenceStep(key, m_tNoCardSequence)) return 0;
  if (noCardStarted) *noCardStarted = 0;
  vStopEppKeys();
  // The key input is stopped: the next check enables it again. The
  // supervisor-request check takes the completed sequence.
  if (keyInputEnabled) *keyInputEnabled = 0;
  // Taken by bCheckDoorOpenKeySequence while the idle reader flag is set; bCheckSupervisorRequest
  // calls that check first.
  m_bIdleKeySequenceDone = 1;
  return 1;
}

// Returns -1 when <run folder>\LOG\<part>.TXT is absent and 0 in every other case, so the outcome
// of a load shows only in the journal. Only parts 'A' and 'B' are loaded; any other part leaves
// its file in place.
int OGeneric::vLoadABKeyFromFile(char part, int screen) {
  char path[400];
  snprintf(path, sizeof path, "%s\\LOG\\%c.TXT", g_oConfiguration.strRunFolder().c_str(), part);
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return -1;
  if (part != 'A' && part != 'B') return 0;
  try {
    FILE* f = fopen(platform::MapPath(path).c_str(), "rb");
    if (!f) {
      vJournalError(2, "LOAD %c KEY FAILED, CODE: %d\n", part, errno);
      return 0;
    }
    char text[34] = {};
    // Up to 33 bytes are read, so a file longer than 32 characters measures 33 and is rejected.
    // strlen stops at the first zero byte.
    const size_t got = fread(text, 1, 33, f);
    if (got == 0) {
      fclose(f);
      vJournalError(2, "LOAD %c KEY FAILED\n", part);
      return 0;
    }
    text[got] = 0;
    const size_t length = strlen(text);
    if (length != 16 && length != 32) {
      vJournalError(2, "LOAD %c KEY FAILED, INCORRECT KEY LENGTH\n", part);
    } else {
      // Screen 3 and the maintenance-entry message bracket the load; the exit message and the
      // caller's screen follow whatever the result.
      OScreen::GetInstance().iShowScreen(3, -1, 0);
      COPYDATASTRUCT enter{TERM_MAINTENANCE, 0, nullptr};
      iSendIPCMsg(HOST_LINK_WINDOW, &enter);
      ODesEncry des;
      char plain[33] = {};
      // A 16-character key is decrypted as one block, and a 32-character key as two independent
      // 16-character halves.
      for (size_t half = 0; half < length; half += 16) {
        char in[17] = {};
        char out[17] = {};
        memcpy(in, text + half, 16);
        des.vSingleDes("D", pszKeyFileKey(), in, out);
        memcpy(plain + half, out, 16);
      }
      int loaded = -1;
      if (g_pUserKey) {
        g_pUserKey->iStopCryptState();
        g_pUserKey->iInitalSam();
        // Part A goes to key slot 1. Part B goes to slot 2 and, only if that succeeds, also to
        // slot 4. loaded stays -1 when there is no user key object.
        loaded = g_pUserKey->iLoadCryptKey(part == 'A' ? 1 : 2, 0, 0, 1, plain);
        if (loaded == 0 && part == 'B') loaded = g_pUserKey->iLoadCryptKey(4, 0, 0, 1, plain);
      }
      OPENSSL_cleanse(plain, sizeof plain);
      if (loaded != 0)
        vJournalError(2, "LOAD %c KEY TO EPP FAILED\n", part);
      else
        vJournalMsg(2, "LOAD %c KEY TO EPP SUCCESS\n", part);
      COPYDATASTRUCT leave{TERM_EXITMAINTENANCE, 0, nullptr};
      iSendIPCMsg(HOST_LINK_WINDOW, &leave);
      OScreen::GetInstance().iShowScreen(screen, -1, 0);
    }
    // The key file is deleted whenever it was opened, even after a length error, so a rejected
    // file is not read again.
    OPENSSL_cleanse(text, sizeof text);
    fclose(f);
    DeleteFileA(path);
    return 0;
  } catch (...) {
    vJournalError(2, "LOAD %c KEY FAILED, EXCEPTION OCCURS CODE: %d\n", part, -1);
    g_oTrace.vPrintError("EXCEPTION WHILE vLoadABKeyFromFile('%c').\n", part);
    return 0;
  }
}

// ---- MAC service ----------------------------------------------------------------

void OGeneric::vStartMacService() {
  // The thread gets this object and serves requests until m_iMacServiceStop is set.
  m_hMacThread = CreateThread(nullptr, 0, &OGeneric::MacServiceThread, this, 0, nullptr);
}

DWORD WINAPI OGeneric::MacServiceThread(LPVOID param) {
  OGeneric* hub = static_cast<OGeneric*>(param);
  const int server = hub->iCreateMacServerSocket();
  if (server == -1) {
    g_oTrace.vPrint("CREATE SERVER TO CALUCALATE MAC FAIL, CHECK PORT 6018...\n");
    return 0;
  }
  hub->m_iMacServerSocket = server;
  while (!hub->m_iMacServiceStop) hub->bDealMacCal(server);
  return 0;
}

// Returns the listening socket as an int, or -1 after undoing WSAStartup. With m_usMacPort 0 the
// system picks the port, and getsockname records it in m_usMacBoundPort.
int OGeneric::iCreateMacServerSocket() {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) {
    WSACleanup();
    return -1;
  }
  if (LOBYTE(wsa.wVersion) != 1 || HIBYTE(wsa.wVersion) != 1) {
    WSACleanup();
    return -1;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    WSACleanup();
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_usMacPort);
  // Loopback only: the host link program is the one client.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 20) != 0) {
    closesocket(s);
    WSACleanup();
    return -1;
  }
  if (m_usMacPort == 0) {
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) == 0) m_usMacBoundPort = ntohs(bound.sin_port);
  } else {
    m_usMacBoundPort = m_usMacPort;
  }
  return static_cast<int>(s);
}

// Serves one connection with a single recv of a tMacServiceRequest (an 8-byte header before the
// data) and answers with at most 8 MAC bytes. Returns 1 only when the whole answer was sent.
int OGeneric::bDealMacCal(int server) {
  SOCKET conn = INVALID_SOCKET;
  try {
    sockaddr_in peer{};
    int len = sizeof peer;
    conn = accept(static_cast<SOCKET>(server), reinterpret_cast<sockaddr*>(&peer), &len);
    if (conn == INVALID_SOCKET) return 0;
    if (peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
      g_oTrace.vPrintError("ONLY LOCAL ADDRESS CAN ACCEPT !!!");
      closesocket(conn);
      return 0;
    }
    DWORD wait = 8000;
    // An 8000 ms receive timeout keeps a silent client from holding the one service thread
    // indefinitely.
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    tMacServiceRequest request;
    memset(&request, 0, sizeof request);
    const int got = recv(conn, reinterpret_cast<char*>(&request), static_cast<int>(sizeof request), 0);
    if (got <= 0) {
      g_oTrace.vPrint("FAILED TO RECV MAC DATA.\n");
      closesocket(conn);
      return 0;
    }
    // The length field comes from the peer: never past the data received.
    int length = request.length;
    // Example: 20 bytes received with a length field of 100 gives received 12, so length becomes
    // 12. A length field of 5 stays 5, and a receive shorter than the header gives 0.
    const int received = got - 8;
    if (length < 0) length = 0;
    if (length > received) length = received < 0 ? 0 : received;
    if (length > static_cast<int>(sizeof request.data)) length = static_cast<int>(sizeof request.data);
    unsigned char answer[8] = {};
    int toSend;
    {
      std::lock_guard<std::mutex> lock(g_mtxPinPad);
      toSend = g_oConfiguration.iGetMacValue(answer, reinterpret_cast<unsigned char*>(request.data), length);
    }
    if (toSend <= 0) {
      // No MAC was computed: HLX sees the connection close without an answer.
      g_oTrace.vPrintError("MAC NOT COMPUTED, NO ANSWER TO HLX.\n");
      closesocket(conn);
      return 0;
    }
    if (toSend > static_cast<int>(sizeof answer)) toSend = sizeof answer;
    if (send(conn, reinterpret_cast<const char*>(answer), toSend, 0) != toSend) {
      g_oTrace.vPrint("FAILED TO SEND MAC RESULT TO HLX.\n");
      closesocket(conn);
      return 0;
    }
    closesocket(conn);
    // In terminal mode 5, with rear screen mode 1 and IsSupportSingalScreenKey set, the
    // maintenance keys are enabled again after each answered request.
    if (g_iTerminalMode == 5 && g_oConfiguration.m_iRearScreenMode == 1 &&
        GetPrivateProfileIntA("CUSTOMIZE", "IsSupportSingalScreenKey", 0, g_oConfiguration.m_szCommonConfigPath)) {
      g_oTrace.vPrintWarning("OGeneric::bDealMacCal, ReEnablekey\n");
      OMaintenance::GetInstance().iEnableMaintKeys(1);
    }
    return 1;
  } catch (...) {
    if (conn != INVALID_SOCKET) closesocket(conn);
    return 0;
  }
}

// Closes the listening socket and undoes the WSAStartup of iCreateMacServerSocket.
int OGeneric::iCloseMacServerSocket(int socketId) {
  closesocket(static_cast<SOCKET>(socketId));
  WSACleanup();
  return 0;
}
