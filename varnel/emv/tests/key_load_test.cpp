// Host key changes against the PIN pad stand-in: each queued command is
// answered to the host link; keys are deciphered inside the PIN pad and
// only their check values come back.
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "emv/OEPPKey.h"
#include "emv/ORKTHandler.h"
#include "generic/OGeneric.h"
#include "sim/devices.h"
#include "sim/pin_pad.h"
#include "sim/pin_pad_rsa.h"
#include "sim/rsa_crypto.h"
#include "trans/tests/trans_fixture.h"

using namespace transtest;

namespace {

using KeyBytes = std::vector<unsigned char>;

// kMasterKey starts in slot MK1, and kNewKey is what the host sends enciphered. The first eight
// bytes of each, as hex, must never appear in the logs.
const KeyBytes kMasterKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const KeyBytes kNewKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                          0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F};

class KeyLoad : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    // The journal switch _LOG_%KEY%_DATA_ is set to 1, so the no-key-bytes-in-logs checks run with
    // it on.
    Zep("[EJ_LOG]\n_LOG_%KEY%_DATA_=1\n");
    g_oJournal.bLoadSwitches(g_oConfiguration.m_szZEPConfigPath, 0, 0);
    // The queue's head node is made once and reused. The global EPP pointer is swapped for epp_
    // and restored in TearDown.
    if (!g_pKeyMsgHead) vInitHostBuffers();
    savedEpp_ = g_pEPPKey;
    g_pEPPKey = &epp_;
    g_oConfiguration.m_iKeyboardType = 2;
    sim::PinPadKeys::Instance().SetKey("MK1", kMasterKey);
  }
  void TearDown() override {
    // Every node after the head is freed, since failing commands can leave entries queued. The
    // tail is then pointed back at the head, so the next Queue appends to an empty list.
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
    // The last argument goes into iLength3. In these tests, 1 brings a message 13 key-loaded
    // answer and 0 a message 39 command result.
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
  // An RSA command as HLX queues it: two Base64 texts.
  void QueueRsa(char modifier, const std::string& first = "", const std::string& second = "") {
    // iLength3 keeps the value vClear gave it.
    auto* node = new tCntrKeyMsgNode();
    node->msg.vClear();
    node->pNext = nullptr;
    node->msg.cModifier = modifier;
    node->msg.iLength = static_cast<int32_t>(first.size());
    memcpy(node->msg.acData, first.data(), first.size());
    node->msg.iLength2 = static_cast<int32_t>(second.size());
    memcpy(node->msg.acData2, second.data(), second.size());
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
  // Stores the clear value under the scratch name CHECK and reads that slot's check value back,
  // giving the KVV to expect.
  std::string KvvOf(const KeyBytes& value) {
    sim::PinPadKeys::Instance().SetKey("CHECK", value);
    return Kvv("CHECK");
  }
  // The answers: 39 command result (code, status, text) or 13 key loaded (type, text).
  struct Reply {
    int message;
    // For message 39, the int32 result; for 13, the answer type character, such as '3'.
    int status;
    std::string text;
  };
  // Reads everything the window has received since it was made, so indices keep growing across
  // batches. A 39 of 1029 bytes has its status in bytes 1 to 4 and its text from byte 5. A 13 of
  // 2049 bytes has its type in byte 0 and its text from byte 1. Other messages are skipped.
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
  // Once loaded, the new key replaces MK1, whose check value then matches kNewKey's.
  Queue('1', Under("MK1", kNewKey), 1);  // a new master key, answered with its KVV
  // NEWMK only gives Under the new key's value. The pad deciphers the '2' key under the new master
  // key and stores its 8 bytes twice in W01.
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
    // With size 3, each snprintf writes two hex digits and a NUL; the next step overwrites the
    // NUL.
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
      {'B', 8, 0, 39, 1, "-60"},    // a host key too short to be one
      {'N', 8, 0, 39, 1, "-71"},    // the random-bound key: not offered by this PIN pad
      {'Q', 8, 0, 39, 4, ""},       // the capability query: no remote key loading
      {'~', 8, 0, 39, 3, "-60"},
  };
  for (const Case& c : cases) {
    // A new window per case means Answers sees only that case's reply. The 16-byte '8' command is
    // journalled as LENGTH=128, 16 times 8.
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
  // With the pad faulted, the first command fails with status 1 and "-60". iLoadKey then stops and
  // returns 0, so '2' stays queued and MK1 keeps the old key.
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

namespace {

using RsaBytes = sim::rsa::Bytes;

std::string RklBase64(const RsaBytes& data) {
  // Twice the size plus 8 leaves room for Base64 output and a trailing zero, so text.data() reads
  // as a C string.
  std::vector<char> text(data.size() * 2 + 8);
  OConfiguration::iBase64Encode(data.data(), static_cast<int>(data.size()), text.data());
  return text.data();
}

RsaBytes RklUnbase64(const std::string& text) {
  // Sized above any decoded length, then cut to the count the decoder returns.
  RsaBytes out(text.size() + 4);
  out.resize(static_cast<size_t>(OConfiguration::iBase64Decode(text.c_str(), static_cast<int>(text.size()), out.data())));
  return out;
}

std::string RklFixture(const char* name) { return std::string(ATM_SOURCE_DIR) + "/tools/testhost/fixtures/rkl/" + name; }

// The PIN pad certified by the maker's test issuer key; the host's test key.
class RemoteKeyLoad : public KeyLoad {
 protected:
  void SetUp() override {
    KeyLoad::SetUp();
    sim::PinPadRsa::Instance().Reset();
    // The pad is certified by the issuer test key, so its serial number and public key carry the
    // issuer's signature. The member initializers load issuer_ and host_ before SetUp, and the
    // ASSERT stops the test if either failed.
    ASSERT_EQ(sim::PinPadRsa::Instance().Certify(RklFixture("issuer_test_key.pem")), sim::RsaResult::Ok);
    ASSERT_TRUE(issuer_ && host_);
  }
  void TearDown() override {
    // Resetting both singletons drops any host key or master key loaded in this test.
    sim::PinPadRsa::Instance().Reset();
    sim::PinPadKeys::Instance().Reset();
    KeyLoad::TearDown();
  }
  sim::rsa::Key issuer_ = sim::rsa::FromPemFile(RklFixture("issuer_test_key.pem"));
  sim::rsa::Key host_ = sim::rsa::FromPemFile(RklFixture("hsm_test_key.pem"));
};

}  // namespace

TEST_F(RemoteKeyLoad, ThePinPadGivesItsSerialNumberAndPublicKeySignedByItsIssuer) {
  RecordingWindow hlx("Protocol Window");
  for (char m : {'C', 'I', 'P', 'K', 'V', 'X'}) QueueRsa(m);
  // C, I, P, K and V each answer message 39 with their own letter as status. The unknown X answers
  // 1, which is also the return value.
  EXPECT_EQ(g_oConfiguration.iSendEPPInfo(), 1) << "the last command, 'X', is unknown";
  const auto got = Answers();
  ASSERT_EQ(got.size(), 6u);
  for (const Reply& r : got) EXPECT_EQ(r.message, 39);
  struct {
    int status;
    const char* text;  // null: checked below
  } expected[] = {{'C', "109"}, {'I', nullptr}, {'P', nullptr}, {'K', ""}, {'V', ""}, {1, ""}};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].status, expected[i].status) << i;
    if (expected[i].text) {
      EXPECT_EQ(got[i].text, expected[i].text) << i;
    }
  }
  sim::rsa::Key issuerPublic = sim::rsa::FromModulus(sim::rsa::Modulus(issuer_.get()));
  for (size_t i : {1u, 2u}) {
    const size_t gs = got[i].text.find('\x1D');
    ASSERT_NE(gs, std::string::npos) << got[i].text;
    const std::string item = got[i].text.substr(0, gs);
    const RsaBytes value = i == 1 ? RsaBytes(item.begin(), item.end()) : RklUnbase64(item);
    EXPECT_EQ(value.size(), i == 1 ? 8u : 256u);
    EXPECT_TRUE(sim::rsa::Verify(issuerPublic.get(), value, RklUnbase64(got[i].text.substr(gs + 1)))) << i;
  }
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("encryptor support Signature"), std::string::npos);
  EXPECT_NE(trace.find("'P' - EPP public key and signature: SUCCESS"), std::string::npos);
  EXPECT_NE(trace.find("COMMAND FAILED."), std::string::npos);
}

TEST_F(RemoteKeyLoad, TheHostKeyAndAMasterKeyUnderThePadsPublicKeyAreLoadedWhenTheirSignaturesHold) {
  RecordingWindow hlx("Protocol Window");
  RsaBytes padModulus, padSignature;
  ASSERT_EQ(sim::PinPadRsa::Instance().ExportSignedItem(2, &padModulus, &padSignature), sim::RsaResult::Ok);
  sim::rsa::Key pad = sim::rsa::FromModulus(padModulus);
  const RsaBytes hostModulus = sim::rsa::Modulus(host_.get());
  const RsaBytes master(kNewKey.begin(), kNewKey.end());
  // The new master key is enciphered under the pad's modulus. forged is the issuer's signature,
  // which must fail because 'M' is checked against the host key.
  const RsaBytes enciphered = sim::rsa::Encrypt(pad.get(), master);
  RsaBytes forged = sim::rsa::Sign(issuer_.get(), enciphered);
  // The master key before the host key: no signer for it yet.
  QueueRsa('M', RklBase64(enciphered), RklBase64(sim::rsa::Sign(host_.get(), enciphered)));
  QueueRsa('P', RklBase64(hostModulus), RklBase64(sim::rsa::Sign(host_.get(), hostModulus)));  // self-signed
  QueueRsa('P', RklBase64(hostModulus), RklBase64(sim::rsa::Sign(issuer_.get(), hostModulus)));
  QueueRsa('M', RklBase64(enciphered), RklBase64(forged));                    // not the host's signature
  QueueRsa('M', RklBase64(enciphered), RklBase64(RsaBytes(8, 1)));            // not a 256-byte signature
  QueueRsa('M', RklBase64(enciphered), RklBase64(sim::rsa::Sign(host_.get(), enciphered)));
  QueueRsa('L', RklBase64(enciphered), RklBase64(sim::rsa::Sign(host_.get(), enciphered)));
  QueueRsa('Z', "", "");
  // Only the issuer-signed 'P' and the host-signed 'M' and 'L' succeed. 'P' answers with empty
  // text, 'M' and 'L' with the KVV and landing in MK1 and COMM B-KEY. Refusals get 1 with "-60",
  // and the unknown 'Z' gets "-1".
  EXPECT_EQ(g_oConfiguration.iLoadKeyByRSA(), 1);
  const auto got = Answers();
  ASSERT_EQ(got.size(), 8u);
  const std::string kvv = KvvOf(kNewKey);
  struct {
    int status;
    std::string text;
  } expected[] = {{1, "-60"}, {1, "-60"}, {'P', ""}, {1, "-60"}, {1, "-60"}, {'M', kvv}, {'L', kvv}, {1, "-1"}};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message, 39) << i;
    EXPECT_EQ(got[i].status, expected[i].status) << i;
    EXPECT_EQ(got[i].text, expected[i].text) << i;
  }
  EXPECT_EQ(Kvv("MK1"), kvv) << "deciphered inside the PIN pad";
  EXPECT_EQ(Kvv("COMM B-KEY"), kvv);
  EXPECT_NE(Journal().find("A KEY LOADED THROUGH RSA KEY, KVV:[" + kvv + "]"), std::string::npos);
  EXPECT_NE(Journal().find("B KEY LOADED THROUGH RSA KEY, KVV:[" + kvv + "]"), std::string::npos);
  const std::string logs = TraceText() + Journal();
  EXPECT_NE(logs.find("'P' - Load new Host Security Module (HSM) public key and signature: SUCCESS"),
            std::string::npos);
  EXPECT_NE(logs.find("'M' - Load new Initial Master key (A-key) and signature: FAILED!!!"), std::string::npos);
  char hex[40] = {};
  for (size_t i = 0; i < 8; ++i) snprintf(hex + 2 * i, 3, "%02X", kNewKey[i]);
  EXPECT_EQ(logs.find(hex), std::string::npos) << "no key value in the logs";

  // A PIN pad in error answers each command with "-60" and goes on with the next.
  sim::Devices::Instance().SetFault("OEPPUserKey", 3);
  // Unlike iLoadKey, a faulted command here is answered and the next one still runs. The new
  // replies sit at indices 8 and 9 of the window's list.
  QueueRsa('P', RklBase64(hostModulus), RklBase64(sim::rsa::Sign(issuer_.get(), hostModulus)));
  QueueRsa('I');
  EXPECT_EQ(g_oConfiguration.iLoadKeyByRSA(), 1);
  sim::Devices::Instance().SetFault("OEPPUserKey", 0);
  const auto after = Answers();
  ASSERT_EQ(after.size(), 10u);
  for (size_t i : {8u, 9u}) {
    EXPECT_EQ(after[i].status, 1);
    EXPECT_EQ(after[i].text, "-60");
  }
  EXPECT_NE(TraceText().find("HARDWARE ERROR, COMMAND FAILED."), std::string::npos);
}

namespace {

// Base-94 text of whole 4-byte groups, as the host sends key blocks.
std::string RklBase94(const RsaBytes& data) {
  // Four bytes become five characters, so 256 bytes become 320. The 8 extra zeroed bytes end the
  // text.
  std::vector<char> text(data.size() / 4 * 5 + 8);
  OGeneric::iEncodeKeyBlock(data.data(), static_cast<int>(data.size()), text.data());
  return text.data();
}

RsaBytes RklUnbase94(const std::string& text) {
  // 320 characters decode back to 256 bytes.
  RsaBytes out(text.size() / 5 * 4);
  OGeneric::iDecodeKeyBlock(text.c_str(), static_cast<int>(text.size()), out.data());
  return out;
}

KeyBytes RklFields(const RsaBytes& value, const RsaBytes& signature) {
  // Two 256-byte parts give a 640-character field.
  const std::string text = RklBase94(value) + RklBase94(signature);
  return KeyBytes(text.begin(), text.end());
}

}  // namespace

TEST_F(RemoteKeyLoad, TheExtendedKeyCommandsCarryKeysAndThePinPadsItemsInBase94) {
  RecordingWindow hlx("Protocol Window");
  RsaBytes padModulus, padSignature;
  ASSERT_EQ(sim::PinPadRsa::Instance().ExportSignedItem(2, &padModulus, &padSignature), sim::RsaResult::Ok);
  sim::rsa::Key pad = sim::rsa::FromModulus(padModulus);
  const RsaBytes hostModulus = sim::rsa::Modulus(host_.get());
  const RsaBytes enciphered = sim::rsa::Encrypt(pad.get(), RsaBytes(kNewKey.begin(), kNewKey.end()));
  const RsaBytes hostSigned = sim::rsa::Sign(host_.get(), enciphered);
  KeyBytes raw(enciphered.begin(), enciphered.end());
  raw.insert(raw.end(), hostSigned.begin(), hostSigned.end());
  // As the host link queues them: each with the key-loaded answer.
  Queue('Q', {}, 1);
  Queue('F', {}, 1);
  Queue('G', {}, 1);
  Queue('C', RklFields(enciphered, hostSigned), 1);  // no host key yet
  Queue('B', RklFields(hostModulus, sim::rsa::Sign(issuer_.get(), hostModulus)), 1);
  Queue('C', RklFields(enciphered, hostSigned), 1);
  Queue('D', raw, 1);  // digit triples: the bytes themselves
  // All replies are message 13: Q gives 'B' with "01000"; F the serial and signature (8 + 320); G
  // the modulus and signature (640). C before any host key gives '0' with "000000"; the
  // issuer-signed B gives '5'. Then C and raw D both give '3' with the KVV.
  EXPECT_EQ(g_oConfiguration.iLoadKey(), 0);
  const auto got = Answers();
  ASSERT_EQ(got.size(), 7u);
  for (const Reply& r : got) EXPECT_EQ(r.message, 13) << r.text;
  const std::string kvv = KvvOf(kNewKey);
  struct {
    int type;
    std::string text;  // empty: checked below
  } expected[] = {{'B', "01000"}, {'1', ""}, {'2', ""}, {'0', "000000"}, {'5', ""}, {'3', kvv}, {'3', kvv}};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].status, expected[i].type) << i;
    if (!expected[i].text.empty()) {
      EXPECT_EQ(got[i].text, expected[i].text) << i;
    }
  }
  sim::rsa::Key issuerPublic = sim::rsa::FromModulus(sim::rsa::Modulus(issuer_.get()));
  ASSERT_EQ(got[1].text.size(), 8u + 320u);
  const std::string serial = got[1].text.substr(0, 8);
  EXPECT_TRUE(sim::rsa::Verify(issuerPublic.get(), RsaBytes(serial.begin(), serial.end()),
                               RklUnbase94(got[1].text.substr(8))));
  ASSERT_EQ(got[2].text.size(), 640u);
  EXPECT_EQ(RklUnbase94(got[2].text.substr(0, 320)), padModulus);
  EXPECT_TRUE(sim::rsa::Verify(issuerPublic.get(), padModulus, RklUnbase94(got[2].text.substr(320))));
  EXPECT_EQ(Kvv("MK1"), kvv);
  EXPECT_EQ(Kvv("COMM B-KEY"), kvv);
  EXPECT_NE(TraceText().find("'C' - Load initial master key (A - key) with RSA key: return '3' New key KVV[" + kvv),
            std::string::npos);

  // A PIN pad without remote key loading refuses them.
  sim::PinPadKeys::Instance().SetCapsExtra({"REMOTE_KEY_SCHEME=0x0"});
  // With REMOTE_KEY_SCHEME=0x0 in the capabilities, F gets status 1 with "-71" and Q gets status
  // 4. These are replies 7 and 8.
  Queue('F', KeyBytes(8, 0), 0);
  Queue('Q', KeyBytes(8, 0), 0);
  g_oConfiguration.iLoadKey();
  const auto refused = Answers();
  ASSERT_EQ(refused.size(), 9u);
  EXPECT_EQ(refused[7].message, 39);
  EXPECT_EQ(refused[7].status, 1);
  EXPECT_EQ(refused[7].text, "-71");
  EXPECT_EQ(refused[8].status, 4);
  EXPECT_NE(TraceText().find("encryptor don't have RKL capability"), std::string::npos);
}

namespace {

// record is the COPYDATASTRUCT the handler fills to describe its answer.
struct RktReply {
  int result;
  std::string reply;
  COPYDATASTRUCT record;
};

template <class Op>
RktReply RktRun(Op op, const std::string& command, std::vector<char>* buffer) {
  // Refilling with 'x' stops the previous reply from passing as this one's. r{} zeroes the record.
  buffer->assign(ORKTHandler::kReplySize, 'x');
  RktReply r{};
  r.result = op(command.c_str(), static_cast<int>(command.size()), buffer->data(), &r.record);
  r.reply = buffer->data();
  return r;
}

}  // namespace

TEST_F(RemoteKeyLoad, RemoteKeyTransportRepliesCarryThePinPadsResultsWithTheCodeOfTheMode) {
  RsaBytes padModulus, padSignature;
  ASSERT_EQ(sim::PinPadRsa::Instance().ExportSignedItem(2, &padModulus, &padSignature), sim::RsaResult::Ok);
  sim::rsa::Key pad = sim::rsa::FromModulus(padModulus);
  sim::rsa::Key issuerPublic = sim::rsa::FromModulus(sim::rsa::Modulus(issuer_.get()));
  const RsaBytes hostModulus = sim::rsa::Modulus(host_.get());
  const RsaBytes enciphered = sim::rsa::Encrypt(pad.get(), RsaBytes(kNewKey.begin(), kNewKey.end()));
  // Each handler command is "28000" followed by the Base94 value and its signature.
  const std::string hostKeyCommand =
      "28000" + RklBase94(hostModulus) + RklBase94(sim::rsa::Sign(issuer_.get(), hostModulus));
  const std::string masterKeyCommand =
      "28000" + RklBase94(enciphered) + RklBase94(sim::rsa::Sign(host_.get(), enciphered));
  const std::string kvv = KvvOf(kNewKey);

  struct {
    int mode;
    char hostKey, serial, publicKey;
  } modes[] = {{0, '5', '1', '2'}, {1, '5', '1', '2'}, {2, '9', 'I', 'P'}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    // Each mode starts from a freshly certified pad with the old MK1. The previous mode's host key
    // therefore cannot sign this one's master key.
    sim::PinPadRsa::Instance().Reset();
    ASSERT_EQ(sim::PinPadRsa::Instance().Certify(RklFixture("issuer_test_key.pem")), sim::RsaResult::Ok);
    sim::PinPadKeys::Instance().SetKey("MK1", kMasterKey);
    ORKTHandler handler(m.mode);
    EXPECT_EQ(handler.iGetMode(), m.mode);
    using namespace std::placeholders;
    // Binding all four members to the same parameters lets RktRun treat them alike.
    auto loadHost = std::bind(&ORKTHandler::iLoadHsmPublicKey, &handler, _1, _2, _3, _4);
    auto loadMaster = std::bind(&ORKTHandler::iLoadInitialMasterKey, &handler, _1, _2, _3, _4);
    auto serial = std::bind(&ORKTHandler::iSendEppSerialNumber, &handler, _1, _2, _3, _4);
    auto publicKey = std::bind(&ORKTHandler::iSendEppPublicKey, &handler, _1, _2, _3, _4);
    std::vector<char> buffer;

    // The master key before the host key: nothing signs it yet.
    RktReply r = RktRun(loadMaster, masterKeyCommand, &buffer);
    EXPECT_EQ(r.result, 0);
    // A refusal returns 0 with "0-60". The record describes a 2049-byte message 13 in the caller's
    // buffer, the shape Answers reads.
    EXPECT_EQ(r.reply, "0-60");
    EXPECT_EQ(Kvv("MK1"), KvvOf(kMasterKey));
    EXPECT_EQ(r.record.dwData, 13u);
    EXPECT_EQ(r.record.cbData, 2049u);
    EXPECT_EQ(r.record.lpData, buffer.data());

    // A host key signed by the host itself is refused.
    r = RktRun(loadHost, "28000" + RklBase94(hostModulus) + RklBase94(sim::rsa::Sign(host_.get(), hostModulus)),
               &buffer);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.reply, "0-60");

    r = RktRun(loadHost, hostKeyCommand, &buffer);
    EXPECT_EQ(r.result, 1);
    // Modes 0 and 1 answer '5', '1' and '2'; mode 2 answers '9', 'I' and 'P'. Every mode loads the
    // master key with '3' and its KVV.
    EXPECT_EQ(r.reply, std::string(1, m.hostKey));
    r = RktRun(loadMaster, masterKeyCommand, &buffer);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.reply, "3" + kvv);
    EXPECT_EQ(Kvv("MK1"), kvv);

    r = RktRun(serial, "", &buffer);
    EXPECT_EQ(r.result, 1);
    // One code character, the 8-character serial and its 320-character signature.
    ASSERT_EQ(r.reply.size(), 1u + 8u + 320u);
    EXPECT_EQ(r.reply[0], m.serial);
    const std::string number = r.reply.substr(1, 8);
    EXPECT_TRUE(sim::rsa::Verify(issuerPublic.get(), RsaBytes(number.begin(), number.end()),
                                 RklUnbase94(r.reply.substr(9))));
    EXPECT_EQ(r.record.dwData, 13u);
    EXPECT_EQ(r.record.cbData, 2049u);

    r = RktRun(publicKey, "", &buffer);
    EXPECT_EQ(r.result, 1);
    // One code character, the 320-character modulus and its 320-character signature.
    ASSERT_EQ(r.reply.size(), 1u + 640u);
    EXPECT_EQ(r.reply[0], m.publicKey);
    EXPECT_EQ(RklUnbase94(r.reply.substr(1, 320)), padModulus);
    EXPECT_TRUE(sim::rsa::Verify(issuerPublic.get(), padModulus, RklUnbase94(r.reply.substr(321))));

    // A PIN pad in error: no item, a failure code.
    sim::Devices::Instance().SetFault("OEPPUserKey", 3);
    // Both items fail with "0-60" while faulted. The fault is cleared before the next mode.
    for (auto op : {serial, publicKey}) {
      r = RktRun(op, "", &buffer);
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.reply, "0-60");
    }
    sim::Devices::Instance().SetFault("OEPPUserKey", 0);
  }
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("'I' - Send EPP serial number and signature(RSA)"), std::string::npos);
  EXPECT_NE(trace.find("'0' - Load initial master key(A-key) with RSA key: FAILED!!!"), std::string::npos);
  EXPECT_NE(trace.find("The serial-NO:"), std::string::npos);
  char hex[40] = {};
  for (size_t i = 0; i < 8; ++i) snprintf(hex + 2 * i, 3, "%02X", kNewKey[i]);
  EXPECT_EQ(trace.find(hex), std::string::npos) << "no key value in the trace";
}

TEST_F(RemoteKeyLoad, RemoteKeyTransportReadsItsModeOnceFromThePinPadSettings) {
  const std::string saved = g_oConfiguration.strRunFolder();
  const std::string run = atm_test::MakeScratchDir("rktmode");
  std::ofstream(run + "/PIN_KEY_Config.ini") << "[PIN_COMMON]\nRKTMode=2\n";
  g_oConfiguration.vSetRunFolder(run.c_str());
  // iReadMode rereads RKTMode from [PIN_COMMON] of PIN_KEY_Config.ini in the run folder on each
  // call. Without the file it returns 0.
  EXPECT_EQ(ORKTHandler::iReadMode(), 2);
  EXPECT_EQ(ORKTHandler::oGetInstance().iGetMode(), 2);
  std::ofstream(run + "/PIN_KEY_Config.ini") << "[PIN_COMMON]\nRKTMode=1\n";
  // The instance keeps the 2 it read and does not follow the file's change to 1.
  EXPECT_EQ(ORKTHandler::oGetInstance().iGetMode(), 2);
  std::filesystem::remove(run + "/PIN_KEY_Config.ini");
  EXPECT_EQ(ORKTHandler::iReadMode(), 0);
  g_oConfiguration.vSetRunFolder(saved.c_str());
}
