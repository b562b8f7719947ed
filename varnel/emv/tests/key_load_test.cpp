// Host key changes against the PIN pad stand-in: each queued command is
// answered to the host link; keys are deciphered inside the PIN pad and
// only their check values come back.
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "emv/OEPPKey.h"
#include "sim/devices.h"
#include "sim/pin_pad.h"
#include "trans/tests/trans_fixture.h"

using namespace transtest;

namespace {

using KeyBytes = std::vector<unsigned char>;

const KeyBytes kMasterKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const KeyBytes kNewKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                          0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F};

class KeyLoad : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    Zep("[EJ_LOG]\n_LOG_%KEY%_DATA_=1\n");
    g_oJournal.bLoadSwitches(g_oConfiguration.m_szZEPConfigPath, 0, 0);
    if (!g_pKeyMsgHead) vInitHostBuffers();
    savedEpp_ = g_pEPPKey;
    g_pEPPKey = &epp_;
    g_oConfiguration.m_iKeyboardType = 2;
    sim::PinPadKeys::Instance().SetKey("MK1", kMasterKey);
  }
  void TearDown() override {
    while (g_pKeyMsgHead->pNext) {
      tCntrKeyMsgNode* n = g_pKeyMsgHead->pNext;
      g_pKeyMsgHead->pNext = n->pNext;
      delete n;
    }
    g_pKeyMsgTail = g_pKeyMsgHead;
    sim::Devices::Instance().SetFault("OEPPUserKey", 0);
    g_pEPPKey = savedEpp_;
    g_oConfiguration.m_iKeyboardType = 0;
    TransTest::TearDown();
  }
  // A key command as HLX queues it.
  void Queue(char modifier, const KeyBytes& data, int answerFlag) {
    auto* node = new tCntrKeyMsgNode();
    node->msg.vClear();
    node->pNext = nullptr;
    node->msg.cModifier = modifier;
    node->msg.iLength = static_cast<int32_t>(data.size());
    if (!data.empty()) memcpy(node->msg.acData, data.data(), data.size());
    node->msg.iLength3 = answerFlag;
    g_pKeyMsgTail->pNext = node;
    g_pKeyMsgTail = node;
  }
  // The key enciphered under a key of the PIN pad, as the host sends it.
  KeyBytes Under(const char* key, const KeyBytes& clear) {
    unsigned char out[64] = {};
    int length = 0;
    EXPECT_EQ(0, epp_.iCryptData(key, 1, clear.data(), static_cast<uint16_t>(clear.size()), out, &length, nullptr));
    return KeyBytes(out, out + length);
  }
  std::string Kvv(const char* key) {
    char kcv[16] = {};
    epp_.iGetKVV(key, kcv, nullptr);
    return kcv;
  }
  std::string KvvOf(const KeyBytes& value) {
    sim::PinPadKeys::Instance().SetKey("CHECK", value);
    return Kvv("CHECK");
  }
  // The answers: 39 command result (code, status, text) or 13 key loaded (type, text).
  struct Reply {
    int message;
    int status;
    std::string text;
  };
  std::vector<Reply> Answers() {
    std::vector<Reply> out;
    for (const auto& got : RecordingWindow::Received()) {
      if (got.code == 39 && got.data.size() == 1029) {
        int32_t status = 0;
        memcpy(&status, got.data.data() + 1, 4);
        out.push_back({39, status, got.data.c_str() + 5});
      } else if (got.code == 13 && got.data.size() == 2049) {
        out.push_back({13, got.data[0], got.data.c_str() + 1});
      }
    }
    return out;
  }
  OEPPKey epp_;
  OEPPKey* savedEpp_ = nullptr;
};

}  // namespace

TEST_F(KeyLoad, KeysAreDecipheredInThePinPadAndAnsweredWithTheirCheckValues) {
  RecordingWindow hlx("Protocol Window");
  const KeyBytes comm8(kNewKey.begin(), kNewKey.begin() + 8);
  Queue('1', Under("MK1", kNewKey), 1);  // a new master key, answered with its KVV
  sim::PinPadKeys::Instance().SetKey("NEWMK", kNewKey);
  Queue('2', Under("NEWMK", comm8), 0);  // an 8-byte communications key under the new one: the result only
  Queue('H', {}, 0);                     // the check values of the keys
  EXPECT_EQ(g_oConfiguration.iLoadKey(), 1) << "the last command's status was 3";
  const auto got = Answers();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, 13);
  EXPECT_EQ(got[0].status, '3');
  EXPECT_EQ(got[0].text, KvvOf(kNewKey)) << "the new master key, deciphered under the old one";
  EXPECT_EQ(Kvv("MK1"), KvvOf(kNewKey));
  EXPECT_EQ(got[1].message, 39);
  EXPECT_EQ(got[1].status, 0);
  KeyBytes doubled = comm8;
  doubled.insert(doubled.end(), comm8.begin(), comm8.end());
  EXPECT_EQ(Kvv("W01"), KvvOf(doubled)) << "an 8-byte key goes into the EPP twice, under the new master key";
  EXPECT_EQ(got[2].message, 39) << "an 'H' of a key length 8 answers with the command result";
  EXPECT_EQ(got[2].status, 3);
  EXPECT_EQ(got[2].text, "-60");
  // No key value in the trace or the journal.
  const std::string logs = TraceText() + Journal();
  for (const KeyBytes* key : {&kNewKey, &kMasterKey}) {
    char hex[40] = {};
    for (size_t i = 0; i < 8; ++i) snprintf(hex + 2 * i, 3, "%02X", (*key)[i]);
    EXPECT_EQ(logs.find(hex), std::string::npos);
  }
  EXPECT_NE(Journal().find("DECIPHER NEW MASTERKEY WITH CURRENT MASTERKEY"), std::string::npos);
}

TEST_F(KeyLoad, RefusedCommandsAndAPinPadThatIsNotReady) {
  struct Case {
    char modifier;
    size_t length;
    int flag;
    int message;
    int status;
    const char* text;
  } cases[] = {
      {'2', 12, 0, 39, 1, "-60"},   // a key of 12 bytes is refused, not answered with 000000
      {'8', 16, 1, 13, '0', ""},    // not supported: a failed key-loaded answer
      {'8', 8, 0, 39, 2, "-60"},
      {'B', 8, 0, 39, 1, "-71"},    // remote key loading: the PIN pad has no RSA
      {'Q', 8, 0, 39, 4, ""},       // the capability query: no remote key loading
      {'~', 8, 0, 39, 3, "-60"},
  };
  for (const Case& c : cases) {
    RecordingWindow hlx("Protocol Window");
    Queue(c.modifier, KeyBytes(c.length, 0x5A), c.flag);
    g_oConfiguration.iLoadKey();
    const auto got = Answers();
    ASSERT_EQ(got.size(), 1u) << c.modifier;
    EXPECT_EQ(got[0].message, c.message) << c.modifier;
    EXPECT_EQ(got[0].status, c.status) << c.modifier;
    if (c.message == 39) {
      EXPECT_EQ(got[0].text, c.text) << c.modifier;
    }
  }
  EXPECT_NE(Journal().find("LOAD KEY FAILED: MODIFIER='8', LENGTH=128"), std::string::npos);

  // A PIN pad in error: "-60", and the commands after it stay queued.
  RecordingWindow hlx("Protocol Window");
  const KeyBytes enciphered = Under("MK1", kNewKey);
  Queue('1', enciphered, 1);
  Queue('2', enciphered, 1);
  sim::Devices::Instance().SetFault("OEPPUserKey", 3);
  EXPECT_EQ(g_oConfiguration.iLoadKey(), 0);
  sim::Devices::Instance().SetFault("OEPPUserKey", 0);
  const auto got = Answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 1);
  EXPECT_EQ(got[0].text, "-60");
  ASSERT_NE(g_pKeyMsgHead->pNext, nullptr);
  EXPECT_EQ(g_pKeyMsgHead->pNext->msg.cModifier, '2');
  EXPECT_EQ(Kvv("MK1"), KvvOf(kMasterKey));
}
