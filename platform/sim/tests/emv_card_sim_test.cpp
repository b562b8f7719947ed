// The simulated EMV card: its card file, its answers in the card slot and
// the control command that inserts it.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/card_slot.h"
#include "sim/control.h"
#include "sim/emv_card.h"
#include "sim/emv_crypto.h"

#include <openssl/evp.h>

namespace {

// ATM_SOURCE_DIR is a string literal macro, so it joins the path by plain literal concatenation.
const std::string kCardFile = ATM_SOURCE_DIR "/platform/sim/cards/emv_test_card.ini";

std::string Hex(const sim::Bytes& b) {
  std::string out;
  char two[3];
  for (auto x : b) {
    snprintf(two, sizeof two, "%02X", x);
    out += two;
  }
  return out;
}

// The command must be delivered, returning 1, and the answer includes the trailing status word.
sim::Bytes Apdu(sim::CardSlot& slot, const sim::Bytes& command) {
  sim::Bytes answer;
  EXPECT_EQ(1, slot.ChipApdu(command, &answer));
  return answer;
}

}  // namespace

// Each bad card file must fail to load and name the faulty item in the error text. A missing file
// must fail as well.
TEST(EmvCardSim, CardFileFaultsAreReported) {
  const std::string dir = testing::TempDir();
  struct Case {
    const char* name;
    const char* text;
    const char* reason;
  } cases[] = {
      {"no answer to reset", "[Card]\nATR=3B6\n", "ATR"},
      {"no application", "[Card]\nATR=3B00\n", "no [App1]"},
      {"bad key", "[Card]\nATR=3B00\n[App1]\nAID=A0000000031010\nPAN=4761\nExpiry=301231\nMasterKey=00\n", "MasterKey"},
      {"no CDOL", "[Card]\nATR=3B00\n[App1]\nAID=A0000000031010\nPAN=4761\nExpiry=301231\n"
                  "MasterKey=0123456789ABCDEFFEDCBA9876543210\n", "CDOL1"},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/bad_card.ini";
    // Every case overwrites the same file before loading it.
    std::ofstream(path) << c.text;
    std::string error;
    EXPECT_FALSE(sim::EmvCard::Load(path, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(sim::EmvCard::Load(dir + "/none.ini", &error));
}

TEST(EmvCardSim, AnswersInTheSlotAndThroughTheControlCommand) {
  sim::CardSlot& slot = sim::Terminal::Instance().Card();
  slot.Configure(sim::ReaderKind::Dip, 10);
  slot.Reset();
  // rfind with start position 0 checks only for the prefix, so the failing path may follow it.
  EXPECT_EQ(sim::ControlEndpoint::Execute("card insert emv=/no/such/file").rfind("ERR BAD CHIP CARD FILE", 0), 0u);
  ASSERT_EQ(sim::ControlEndpoint::Execute("card insert emv=" + kCardFile), "OK");
  std::string t1, t2, t3;
  ASSERT_TRUE(slot.ReadTracks(&t1, &t2, &t3));
  EXPECT_EQ(t2, "4761739001010010=30122011143878089") << "the file's track 2";
  sim::Bytes atr;
  ASSERT_EQ(1, slot.ChipPowerOn(&atr));
  EXPECT_EQ(Hex(atr), "3B6800000073C84013009000");
  // The payment system environment, its directory, the application.
  EXPECT_EQ(Hex(Apdu(slot, {0x00, 0xA4, 0x04, 0x00, 0x0E, '1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F',
                            '0', '1', 0x00})),
            "6F15840E315041592E5359532E4444463031A5038801019000");
  // P2 0x0C is (SFI 1 << 3) | 4, which reads record 1 of SFI 1. Record 2 does not exist, so it
  // returns 6A83.
  EXPECT_EQ(Hex(Apdu(slot, {0x00, 0xB2, 0x01, 0x0C, 0x00})).substr(0, 8), "701A6118");
  EXPECT_EQ(Hex(Apdu(slot, {0x00, 0xB2, 0x02, 0x0C, 0x00})), "6A83");
  // GET PROCESSING OPTIONS before any application is selected gives 6985.
  EXPECT_EQ(Hex(Apdu(slot, {0x80, 0xA8, 0x00, 0x00, 0x02, 0x83, 0x00, 0x00})), "6985") << "no application selected";
  EXPECT_EQ(Hex(Apdu(slot, {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0, 0, 0, 0x03, 0x10, 0x10, 0x00})).substr(0, 4), "6F1F");
  // The card rejects a tag 83 block carrying one data byte with 6700, while the empty block is
  // accepted below.
  EXPECT_EQ(Hex(Apdu(slot, {0x80, 0xA8, 0x00, 0x00, 0x03, 0x83, 0x01, 0x00, 0x00})), "6700") << "PDOL data length";
  // The answer is template 77 holding tag 82 (AIP) with value 1C00 and tag 94 (AFL) with value
  // 08010200, followed by 9000.
  EXPECT_EQ(Hex(Apdu(slot, {0x80, 0xA8, 0x00, 0x00, 0x02, 0x83, 0x00, 0x00})), "770A82021C00940408010200" "9000");
  // A first GENERATE AC asking for TC gets an ARQC the issuer can check.
  sim::Bytes genac = {0x80, 0xAE, 0x40, 0x00, 33};
  // The 33 bytes of CDOL1 data follow the header, whose Lc byte is 33, and Le 0 is added after
  // them.
  const sim::Bytes cdol = {0, 0, 0, 1, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x40, 0x80, 0, 0, 0x80, 0, 0x08, 0x40,
                           0x30, 0x12, 0x31, 0x01, 1, 2, 3, 4, 0x14, 0x42, 0x01, 0x00};
  genac.insert(genac.end(), cdol.begin(), cdol.end());
  genac.push_back(0);
  const sim::Bytes answer = Apdu(slot, genac);
  ASSERT_GE(answer.size(), 20u);
  // Tag 9F27 carries the value 80, an ARQC, although P1 0x40 asked for a TC, and tag 9F36 follows
  // it.
  EXPECT_EQ(Hex(answer).substr(0, 16), "77" + Hex({static_cast<uint8_t>(answer[1])}) + "9F270180" "9F36");
  EXPECT_EQ(Hex(sim::Bytes(answer.end() - 2, answer.end())), "9000");
  // Taking the card leaves the shared slot empty for other tests.
  EXPECT_EQ(sim::ControlEndpoint::Execute("card take"), "OK");
}

TEST(EmvCardSim, CryptographyAgainstTripleDesOfLibcrypto) {
  // Each result is one two-key triple-DES block, which libcrypto computes on its own here.
  auto tdes = [](const sim::Bytes& key, const sim::Bytes& block) {
    sim::Bytes out(16);
    int n = 0, m = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // EVP_des_ede_ecb takes a 16-byte two-key key. With padding off, exactly one 8-byte block is
    // encrypted, and Final adds no bytes.
    EVP_EncryptInit_ex(ctx, EVP_des_ede_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), 8);
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(8);
    return out;
  };
  const sim::Bytes mk = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  // The left half of the session key encrypts ATC 0x0011 followed by F0 and zeros, and the right
  // half encrypts the ATC followed by 0F and zeros.
  sim::Bytes sk = tdes(mk, {0x00, 0x11, 0xF0, 0, 0, 0, 0, 0});
  const sim::Bytes right = tdes(mk, {0x00, 0x11, 0x0F, 0, 0, 0, 0, 0});
  sk.insert(sk.end(), right.begin(), right.end());
  EXPECT_EQ(sim::emv::SessionKey(mk, 0x0011), sk);
  // A MAC of one block (seven bytes and the padding byte) is that block's triple-DES encryption.
  EXPECT_EQ(sim::emv::Mac(sk, {1, 2, 3, 4, 5, 6, 7}), tdes(sk, {1, 2, 3, 4, 5, 6, 7, 0x80}));
  const sim::Bytes arqc = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // The first two ARQC bytes are XORed with the two response code bytes, and the block is then
  // encrypted with the session key.
  EXPECT_EQ(sim::emv::Arpc(sk, arqc, {'0', '0'}), tdes(sk, {0x11 ^ '0', 0x22 ^ '0', 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  // A 7-byte ARQC or an 8-byte master key gives an empty result.
  EXPECT_TRUE(sim::emv::Arpc(sk, sim::Bytes(7, 0), {'0', '0'}).empty());
  EXPECT_TRUE(sim::emv::SessionKey(sim::Bytes(8, 0), 1).empty());
}
