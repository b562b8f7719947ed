// The local MAC service as the host link program asks it, the key-block text
// encoding, the stored-password cipher, key files and the operator key sequence.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <platform/clock.h>

#include <filesystem>
#include <fstream>

#include "../../../hlx/Mac.h"
#include "KIB_PIN.h"
#include "emv/ODesEncry.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "states/OKey.h"
#include "platform/path.h"
#include "test_support.h"
#include "base/tests/trace_text.h"

// The test builds tMacRequest while the service reads tMacServiceRequest. Equal sizes keep the
// fixed-size record the test sends matched to what the service reads.
static_assert(sizeof(tMacRequest) == sizeof(tMacServiceRequest));

namespace {

// The client side as the host link program speaks it: one whole record, then
// one answer read.
int AskMac(uint16_t port, const char* data, int length, unsigned char* answer, const char* fromAddress = nullptr,
           bool sendNothing = false, int32_t lengthField = INT32_MIN) {
  // Connects to the service on loopback, optionally from a chosen local address, sends one
  // fixed-size record and reads until the service closes. It returns -1 if the connection fails
  // and otherwise the total bytes received, so 0 means the service closed without answering.
  SOCKET s = static_cast<SOCKET>(socket(AF_INET, SOCK_STREAM, 0));
  // Binding first lets the connection come from a loopback address other than the default one.
  if (fromAddress) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, fromAddress, &local.sin_addr);
    bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    closesocket(s);
    return -1;
  }
  int got = 0;
  if (!sendNothing) {
    tMacRequest req;
    memset(&req, 0, sizeof req);
    // INT32_MIN means no override. Any other lengthField goes into the record as is, so a length
    // that disagrees with the data can be sent.
    req.length = lengthField != INT32_MIN ? lengthField : length;
    req.command = 2;
    memcpy(req.data, data, static_cast<size_t>(length));
    const char* p = reinterpret_cast<const char*>(&req);
    // The whole record is sent whatever the length says. A partial send continues from where the
    // last one stopped, and a failed send just stops sending.
    size_t left = sizeof req;
    while (left > 0) {
      int n = send(s, p, static_cast<int>(left), 0);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    char buf[4096];
    int n;
    // Reading ends when the service closes or fails. Each read copies at most 64 bytes into answer
    // but counts everything it received.
    while ((n = recv(s, buf, static_cast<int>(sizeof buf), 0)) > 0) {
      memcpy(answer + got, buf, static_cast<size_t>(n) > 64 ? 64 : static_cast<size_t>(n));
      got += static_cast<int>(n);
    }
  }
  closesocket(s);
  return got;
}

// SetUp selects keyboard type 2, puts a local, never-opened EPP key object in g_pEPPKey and sets
// port 0 so the service binds a free port. TearDown closes the listening socket if one was made,
// and restores the pointer, the keyboard type and port 6018.
class MacService : public ::testing::Test {
 protected:
  void SetUp() override {
    g_oConfiguration.m_iKeyboardType = 2;
    savedEpp_ = g_pEPPKey;
    g_pEPPKey = &epp_;
    g_oGeneric.m_usMacPort = 0;
  }
  void TearDown() override {
    if (server >= 0) g_oGeneric.iCloseMacServerSocket(server);
    g_pEPPKey = savedEpp_;
    g_oConfiguration.m_iKeyboardType = 0;
    g_oGeneric.m_usMacPort = 6018;
  }
  // The listening socket on a free port; the port, 0 when none.
  uint16_t Start() {
    // server is -1 when creation fails; m_usMacBoundPort holds the port actually bound.
    server = g_oGeneric.iCreateMacServerSocket();
    return server < 0 ? 0 : g_oGeneric.m_usMacBoundPort;
  }
  // Serves count connections on a thread of its own; the results in order.
  std::thread Serve(int count) {
    // Each bDealMacCal call takes one connection. results is read only after the thread is joined,
    // so it is never read while the thread is still appending.
    return std::thread([this, count] {
      for (int i = 0; i < count; ++i) results.push_back(g_oGeneric.bDealMacCal(server));
    });
  }
  int server = -1;
  std::vector<int> results;
  OEPPKey epp_;
  OEPPKey* savedEpp_ = nullptr;
};

// The PIN pad here is never opened, so it computes no MAC: every request,
// whatever its length field, gets no answer, never 8 zero
// bytes that the host link program would send as a MAC.
TEST_F(MacService, WithoutThePinPadMacNothingIsAnswered) {
  const uint16_t port = Start();
  ASSERT_NE(port, 0);
  // Only trace written after this point is searched, so lines from earlier tests cannot satisfy
  // the check.
  const size_t before = TraceText().size();
  std::thread t = Serve(3);
  unsigned char answer[64] = {};
  EXPECT_EQ(AskMac(port, "12345", 5, answer), 0);
  std::string big(4096, 'x');
  // A length field of 100000, far beyond the 4096 bytes sent, and one of -5 are both answered with
  // nothing, and each result is 0.
  EXPECT_EQ(AskMac(port, big.data(), 4096, answer, nullptr, false, 100000), 0);
  EXPECT_EQ(AskMac(port, "abc", 3, answer, nullptr, false, -5), 0);
  t.join();
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
  const std::string trace = TraceText().substr(before);
  EXPECT_NE(trace.find("MAC NOT COMPUTED, NO ANSWER TO HLX."), std::string::npos);
}

TEST_F(MacService, OtherAddressAndEmptyRequestGetNoAnswerAndTheNextIsServed) {
  const uint16_t port = Start();
  ASSERT_NE(port, 0);
  std::thread t = Serve(3);
  unsigned char answer[64] = {};
  // The service accepts only the one local address. This request is closed with its trace line,
  // and the thread moves on to the next connection.
  EXPECT_EQ(AskMac(port, "1", 1, answer, "127.0.0.2"), 0) << "not from 127.0.0.1: closed without an answer";
  // sendNothing closes right after connecting, so the service's receive fails and is traced.
  EXPECT_EQ(AskMac(port, "", 0, answer, nullptr, true), 0) << "connects and closes without a request";
  // Taken after the first two requests, so the third request's trace is checked on its own.
  const size_t before = TraceText().size();
  EXPECT_EQ(AskMac(port, "12345678", 8, answer), 0);
  t.join();
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("ONLY LOCAL ADDRESS CAN ACCEPT !!!"), std::string::npos);
  EXPECT_NE(trace.find("FAILED TO RECV MAC DATA."), std::string::npos);
  EXPECT_NE(trace.substr(before).find("MAC NOT COMPUTED, NO ANSWER TO HLX."), std::string::npos)
      << "the third is served";
}

TEST_F(MacService, PortInUseEndsTheServiceWithItsTraceLine) {
  // Binds port 0 on loopback and listens, so the port the system picked is busy, then points the
  // MAC service at it. Creation fails with -1, and MacServiceThread returns 0 at once.
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  listen(busy, 1);
  socklen_t len = sizeof addr;
  getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);
  g_oGeneric.m_usMacPort = ntohs(addr.sin_port);
  EXPECT_EQ(g_oGeneric.iCreateMacServerSocket(), -1);
  EXPECT_EQ(OGeneric::MacServiceThread(&g_oGeneric), 0u) << "the service ends at once";
  // The trace text names 6018 even though the port tried was a different one.
  EXPECT_NE(TraceText().find("CREATE SERVER TO CALUCALATE MAC FAIL, CHECK PORT 6018..."), std::string::npos);
  close(busy);
}

TEST_F(MacService, ServesTheHostLinkProgramOnPort6018OfLoopback) {
  // Uses the real port 6018 and skips the test when something else holds it.
  g_oGeneric.m_usMacPort = 6018;
  server = g_oGeneric.iCreateMacServerSocket();
  if (server < 0) GTEST_SKIP() << "port 6018 is taken on this machine";
  std::thread t = Serve(1);
  unsigned char answer[64] = {};
  // The host link program's own request: no MAC, so no bytes come back.
  EXPECT_EQ(AskMac(6018, "MSG", 3, answer), 0);
  t.join();
  EXPECT_EQ(results, (std::vector<int>{0}));
}

TEST(KeyBlock, EncodesFourBytesAsFiveCharactersLeastSignificantFirst) {
  const unsigned char zeros[4] = {};
  char text[32];
  // Four zero bytes encode as five spaces, so each character is a digit plus 32.
  OGeneric::iEncodeKeyBlock(zeros, 4, text);
  EXPECT_STREQ(text, "     ");
  unsigned char back[8] = {1, 1, 1, 1, 9, 9, 9, 9};
  // Decoding five characters writes only four bytes; the last four entries of back keep their 9s.
  OGeneric::iDecodeKeyBlock("     ", 5, back);
  EXPECT_EQ(std::vector<unsigned char>(back, back + 8), (std::vector<unsigned char>{0, 0, 0, 0, 9, 9, 9, 9}));
  // 95 = 1 * 94 + 1; a remainder of 1-3 bytes is not encoded.
  const unsigned char data[11] = {95, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 7, 7};
  OGeneric::iEncodeKeyBlock(data, 11, text);
  ASSERT_EQ(strlen(text), 10u);
  EXPECT_EQ(std::string(text, 5), "!!   ");
  // Even an all-0xFF group stays within 32 to 125, the range that digits 0 to 93 map to.
  for (char c : std::string(text)) {
    EXPECT_GE(c, 32);
    EXPECT_LE(c, 125);
  }
  unsigned char round[8] = {};
  // Twelve characters hold two whole groups plus two left over. Only the 10 characters of whole
  // groups are decoded, giving 8 bytes.
  OGeneric::iDecodeKeyBlock(text, 12, round);  // whole groups only
  EXPECT_EQ(memcmp(round, data, 8), 0);
}

TEST(KeyBlock, TextCipherRoundTripsStoredPasswords) {
  char enc[32], dec[32];
  // Mode 0 turns "1234" into 16 uppercase hexadecimal characters, and mode 1 turns them back.
  g_oGeneric.iCipherText("1234", enc, 0, 0);
  EXPECT_EQ(strlen(enc), 16u);
  EXPECT_EQ(std::string(enc).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  g_oGeneric.iCipherText(enc, dec, 1, 0);
  EXPECT_STREQ(dec, "1234");
  g_oGeneric.iCipherText(enc, dec, 1, 1);
  EXPECT_STREQ(dec, "12344") << "zeros stripped: the text and its length digit";
  // A stored text shorter than 16 characters is padded with '0' in front.
  char shortEnc[32];
  // A two-character text round-trips in the same way.
  g_oGeneric.iCipherText("98", shortEnc, 0, 0);
  g_oGeneric.iCipherText(shortEnc, dec, 1, 0);
  EXPECT_STREQ(dec, "98");
}

}  // namespace

// The fixture points this global at its own OUserKey and clears it in TearDown.
extern OUserKey* g_pUserKey;

// Key files and the operator key sequence.
namespace {

// Each test gets a scratch run folder with a LOG subfolder for the key files, plus config paths
// set from that folder.
class KeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = atm_test::MakeScratchDir("keyfile");
    std::filesystem::create_directories(run_ + "/LOG");
    g_oConfiguration.vSetRunFolder(run_.c_str());
    g_oConfiguration.vSetConfigPaths();
    g_pUserKey = &key_;
  }
  void TearDown() override { g_pUserKey = nullptr; }
  // Encrypts 16 hexadecimal characters with single DES under a fixed key. The result is the
  // 16-character form in which a key file part is stored.
  std::string Encrypted(const char* plain) {
    char out[17] = {};
    ODesEncry().vSingleDes("E", "E5A1C9F03B7D2846", plain, out);
    return out;
  }
  // Writes a marker line through the trace object, then returns the whole trace file read from its
  // mapped path.
  std::string Journal() {
    g_oTrace.vPrintRaw("--\n");
    return atm_test::ReadWhole(platform::MapPath(g_oTrace.GetFullPath()));
  }
  std::string run_;
  OUserKey key_;
};

TEST_F(KeyFile, PartsAreDecryptedIntoTheirKeysAndTheFileDeleted) {
  // For file B, two encrypted parts decrypt into one 32-character key held in slots 2 and 4, and
  // the file is removed afterwards.
  std::ofstream(run_ + "/LOG/B.TXT") << Encrypted("0123456789ABCDEF") << Encrypted("FEDCBA9876543210");
  EXPECT_EQ(g_oGeneric.vLoadABKeyFromFile('B', 7), 0);
  EXPECT_EQ(key_.strHeldKey(2), "0123456789ABCDEFFEDCBA9876543210");
  EXPECT_EQ(key_.strHeldKey(4), "0123456789ABCDEFFEDCBA9876543210");
  EXPECT_FALSE(std::filesystem::exists(run_ + "/LOG/B.TXT"));
  // A single part in file A fills slot 1.
  std::ofstream(run_ + "/LOG/A.TXT") << Encrypted("1111222233334444");
  EXPECT_EQ(g_oGeneric.vLoadABKeyFromFile('A', 7), 0);
  EXPECT_EQ(key_.strHeldKey(1), "1111222233334444");
  // The decrypted key text must not appear anywhere in the trace file.
  EXPECT_EQ(Journal().find("1111222233334444"), std::string::npos) << "no key value in the logs";
  EXPECT_EQ(g_oGeneric.vLoadABKeyFromFile('A', 7), -1) << "the file is gone";
}

TEST_F(KeyFile, WrongLengthIsReportedAndTheFileDeleted) {
  // Twenty plain characters are neither one nor two 16-character parts. The load still returns 0,
  // no key is held, and the file is deleted anyway.
  std::ofstream(run_ + "/LOG/A.TXT") << "01234567890123456789";
  EXPECT_EQ(g_oGeneric.vLoadABKeyFromFile('A', 7), 0);
  EXPECT_TRUE(key_.strHeldKey(1).empty());
  EXPECT_FALSE(std::filesystem::exists(run_ + "/LOG/A.TXT"));
}

TEST_F(KeyFile, OperatorSequenceStartsAnewAfterThreeSeconds) {
  // IsSupportPressKeyToDoorOpen=1 turns on the door-open key sequence.
  std::ofstream(run_ + "/PIN_KEY_Config.ini") << "[PIN_COMMON]\nIsSupportPressKeyToDoorOpen=1\n";
  platform::FakeClock clock;
  platform::SetClock(&clock);
  tKeySequence progress;
  auto press = [&](char k) { return g_oGeneric.iSequenceStep(k, progress); };
  // A press returns 1 only when it completes A, B, C, so three presses sum to 1.
  EXPECT_EQ(press('A') + press('B') + press('C'), 1);
  EXPECT_EQ(press('A') + press('X') + press('B') + press('C'), 0) << "a wrong key starts anew";
  press('A');
  press('B');
  // A 3000 ms gap before the third key restarts the sequence. That C then counts as a first key
  // and gives 0, and a fresh A, B, C completes it.
  clock.Advance(3000);
  EXPECT_EQ(press('C'), 0) << "three seconds after the previous key";
  EXPECT_EQ(press('A') + press('B') + press('C'), 1);
  platform::SetClock(nullptr);
}

// The keys come from the EPP key object with the encrypting PIN pad, else
// from the keyboard key reader. The PIN pad here is never opened and gives no
// key; the keyboard reader takes the screen keys.
TEST_F(KeyFile, SequenceKeysAreReadFromThePinPadKind) {
  std::ofstream(run_ + "/PIN_KEY_Config.ini") << "[PIN_COMMON]\nIsSupportPressKeyToDoorOpen=1\n";
  OEPPKey epp;
  OEPPKey* saved = g_pEPPKey;
  g_pEPPKey = &epp;
  const int savedKind = g_oConfiguration.m_iPinPadKind;
  // Kind 2 reads the keys from the EPP object. With no key the result is 0, and the call enables
  // the EPP keys, leaving mode 6 and its trace line.
  g_oConfiguration.m_iPinPadKind = 2;
  const size_t before = TraceText().size();
  EXPECT_EQ(g_oGeneric.bCheckDoorOpenKeySequence(), 0) << "no key";
  EXPECT_NE(TraceText().substr(before).find("Support DoorOpen EPPKey bEnablzeKey"), std::string::npos);
  EXPECT_EQ(epp.iGetMode(), 6) << "the EPP keys enabled for the sequence";
  // Kind 1 with keyboard type 0 takes keys from the keyboard reader once g_bScreenKeyArrived is
  // set; each injected key counts as one step.
  g_oConfiguration.m_iPinPadKind = 1;
  const int savedKeyboard = g_oConfiguration.m_iKeyboardType;
  g_oConfiguration.m_iKeyboardType = 0;
  const int32_t savedArrived = g_bScreenKeyArrived;
  g_bScreenKeyArrived = 1;
  std::vector<int> steps;
  for (char k : std::string("ABC")) {
    OKey::vInjectKey(k);
    steps.push_back(g_oGeneric.bCheckDoorOpenKeySequence());
  }
  EXPECT_EQ(steps, (std::vector<int>{0, 0, 1})) << "the sequence typed on the screen keys";
  // Every global changed above is put back so later tests see the values they started with.
  g_bScreenKeyArrived = savedArrived;
  g_oConfiguration.m_iKeyboardType = savedKeyboard;
  g_oConfiguration.m_iPinPadKind = savedKind;
  g_pEPPKey = saved;
}

TEST_F(KeyFile, CardlessKeysAreEnabledOnceOnThePinPad) {
  std::ofstream(run_ + "/PIN_KEY_Config.ini") << "[PIN_COMMON]\nIsSupportPressKeyToDoorOpen=1\n";
  // Cardless use is turned on with a key string, a card number for it and IsMapState.
  std::ofstream(run_ + "/CommonConfig.ini") << "[IDC]\nKeyStringForNoCard=!*\n";
  g_oConfiguration.m_iNoCard = 1;
  strcpy(g_oConfiguration.CardNumerForNoCard, "99");
  g_oConfiguration.IsMapState = 1;
  OEPPKey epp;
  OEPPKey* saved = g_pEPPKey;
  g_pEPPKey = &epp;
  int on = 0, cardless = -1;
  // With cardless support, the call enables the EPP keys (mode 6) and sets on to 1. With no key
  // pressed, it returns 0 and leaves cardless at -1.
  EXPECT_EQ(g_oGeneric.bCheckNoCardKey(&on, &cardless), 0) << "no key";
  EXPECT_EQ(on, 1);
  EXPECT_EQ(epp.iGetMode(), 6);
  EXPECT_EQ(cardless, -1);
  // With cardless support off, the call leaves on at 0.
  g_oConfiguration.m_iNoCard = 0;
  on = 0;
  EXPECT_EQ(g_oGeneric.bCheckNoCardKey(&on, &cardless), 0) << "cardless transactions not supported";
  EXPECT_EQ(on, 0);
  // m_iNoCard is already 0 at this point; IsMapState and the EPP pointer are restored here.
  g_oConfiguration.IsMapState = 0;
  g_pEPPKey = saved;
}

}  // namespace
