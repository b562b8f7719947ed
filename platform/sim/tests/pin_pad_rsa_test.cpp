// The RSA side of the simulated PIN pad: its store in the runtime folder,
// the factory's certification, host keys checked by their signatures and
// keys that come in enciphered under the pad's public key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/runtime.h"
#include "sim/pin_pad.h"
#include "sim/pin_pad_rsa.h"
#include "sim/rsa_crypto.h"
#include "test_support.h"

namespace {

using sim::RsaResult;
using RsaBytes = sim::rsa::Bytes;

// Key pairs that both tests share. The issuer certifies the pad and signs host keys, and the host
// signs enciphered key blocks. The constructor writes the issuer's private key to a PEM file in a
// scratch folder because Certify takes a file path.
struct RsaPadTestKeys {
  sim::rsa::Key issuer = sim::rsa::Generate();
  sim::rsa::Key host = sim::rsa::Generate();
  std::string issuerPem;
  RsaPadTestKeys() {
    issuerPem = atm_test::MakeScratchDir("pin_rsa") + "/issuer_test_key.pem";
    std::ofstream(issuerPem) << sim::rsa::ToPem(issuer.get());
  }
};

// A function-local static, so the keys are made on the first call and every test after that gets
// the same ones.
RsaPadTestKeys& RsaPadKeys() {
  static RsaPadTestKeys keys;
  return keys;
}

// Points the runtime folder elsewhere for a while.
struct RsaPadRuntimeSwitch {
  // Taken at construction, before any call to To, so the destructor puts back the folder the test
  // started with.
  std::string original = atm_test::RuntimeDir();
  void To(const std::string& folder) {
    setenv("ATM_RUNTIME_DIR", folder.c_str(), 1);
    // RuntimeDir caches its folder. Without this reset, the new ATM_RUNTIME_DIR would not be seen
    // and the pad would keep its old store.
    platform::ResetRuntimeDir();
  }
  ~RsaPadRuntimeSwitch() { To(original); }
};

// Only the permission bits are kept, so results compare directly with 0700 or 0600. A failed stat
// gives 0, which matches neither value, so a missing file fails the check.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class PinPadRsaTest : public ::testing::Test {
 protected:
  // Both singletons are reset so each test starts with an uncertified pad and no held keys.
  // PinPadKeys is reset too because ImportSignedKey puts its result there.
  void SetUp() override {
    sim::PinPadRsa::Instance().Reset();
    sim::PinPadKeys::Instance().Reset();
  }
  sim::PinPadRsa& pad_ = sim::PinPadRsa::Instance();
};

TEST_F(PinPadRsaTest, TheFactoryCertifiesThePadWhoseKeyPairStaysInItsOwnerOnlyStore) {
  RsaBytes value, signature;
  RsaPadRuntimeSwitch runtime;
  // Before the factory's step the pad has nothing signed to give.
  const std::string before = atm_test::MakeScratchDir("pin_rsa_uncertified");
  const std::string other = atm_test::MakeScratchDir("pin_rsa_other");
  runtime.To(before);
  // Item 2 is the pad's public modulus. The checks below verify it against the issuer's key.
  EXPECT_EQ(pad_.ExportSignedItem(2, &value, &signature), RsaResult::NotCertified);
  const RsaBytes someModulus = sim::rsa::Modulus(RsaPadKeys().host.get());
  // A host key correctly signed by the issuer is still refused while the pad is uncertified.
  EXPECT_EQ(pad_.ImportPublicKey("PK_HSM", someModulus, "", 1, sim::rsa::Sign(RsaPadKeys().issuer.get(), someModulus)),
            RsaResult::NotCertified);
  ASSERT_EQ(pad_.Certify(RsaPadKeys().issuerPem), RsaResult::Ok);
  ASSERT_EQ(pad_.ExportSignedItem(2, &value, &signature), RsaResult::Ok);
  // Kept to compare with after the folder changes back.
  const RsaBytes firstKey = value;

  // Another runtime folder is another pad with its own key pair.
  runtime.To(other);
  ASSERT_EQ(pad_.Certify(RsaPadKeys().issuerPem), RsaResult::Ok);
  ASSERT_EQ(pad_.ExportSignedItem(2, &value, &signature), RsaResult::Ok);
  // A fresh folder yields a freshly generated key pair, not the first one.
  EXPECT_NE(value, firstKey);
  const std::string store = sim::PinPadRsa::StoreFolder();
  // The store folder must be owner-only (0700), and each of the five store files must be 0600.
  EXPECT_EQ(ModeOf(store), 0700u);
  for (const char* file : {"epp_key.pem", "epp_serial", "issuer.pub", "epp_key.sig", "epp_serial.sig"})
    EXPECT_EQ(ModeOf(store + "/" + file), 0600u) << file;

  // Back in the first folder: the same pad, its key read from its store.
  runtime.To(before);
  ASSERT_EQ(pad_.ExportSignedItem(2, &value, &signature), RsaResult::Ok);
  // Reading the store back in the first folder gives the key pair certified there, not the one
  // from the second folder.
  EXPECT_EQ(value, firstKey);
  // A public-only key built from the issuer's modulus, enough to verify what the pad exports.
  sim::rsa::Key issuerPublic = sim::rsa::FromModulus(sim::rsa::Modulus(RsaPadKeys().issuer.get()));
  EXPECT_TRUE(sim::rsa::Verify(issuerPublic.get(), value, signature)) << "the issuer signed the pad's public key";
  ASSERT_EQ(pad_.ExportSignedItem(1, &value, &signature), RsaResult::Ok);
  // Item 1 is the serial number: eight ASCII digits.
  ASSERT_EQ(value.size(), 8u);
  for (uint8_t c : value) EXPECT_TRUE(c >= '0' && c <= '9');
  EXPECT_TRUE(sim::rsa::Verify(issuerPublic.get(), value, signature)) << "and its serial number";
  // There is no item 3.
  EXPECT_EQ(pad_.ExportSignedItem(3, &value, &signature), RsaResult::BadValue);
  // A missing issuer key file gives NoKey.
  EXPECT_EQ(pad_.Certify("/nonexistent/issuer.pem"), RsaResult::NoKey);

  // A damaged store is a broken pad: refused, never replaced by a new key pair.
  const std::string damaged = atm_test::MakeScratchDir("pin_rsa_damaged");
  runtime.To(damaged);
  const std::string keyFile = sim::PinPadRsa::StoreFolder() + "/epp_key.pem";
  // The store folder may not exist yet in a new runtime folder, so it is created before the bad
  // key file is written.
  std::filesystem::create_directories(sim::PinPadRsa::StoreFolder());
  std::ofstream(keyFile) << "not a key";
  // An unreadable key file gives Store for both export and certification.
  EXPECT_EQ(pad_.ExportSignedItem(2, &value, &signature), RsaResult::Store);
  EXPECT_EQ(pad_.Certify(RsaPadKeys().issuerPem), RsaResult::Store);
  // The file still holds its junk, which shows no new key pair was written over it.
  EXPECT_EQ(atm_test::ReadWhole(keyFile), "not a key");
}

TEST_F(PinPadRsaTest, HostKeyAndKeysUnderThePadsKeyAreTakenOnlyWithGoodSignatures) {
  // The pad must be certified before any host key can be imported.
  ASSERT_EQ(pad_.Certify(RsaPadKeys().issuerPem), RsaResult::Ok);
  EVP_PKEY* issuer = RsaPadKeys().issuer.get();
  EVP_PKEY* host = RsaPadKeys().host.get();
  const RsaBytes hostModulus = sim::rsa::Modulus(host);
  RsaBytes badSignature = sim::rsa::Sign(issuer, hostModulus);
  // Flipping one bit of an otherwise valid issuer signature.
  badSignature[10] ^= 1;
  // Each case must fail with its own result and leave PK_HSM unloaded.
  struct {
    const char* what;
    std::string signer;
    int algorithm;
    RsaBytes signature;
    RsaResult result;
  } publicCases[] = {
      {"a changed signature", "", 1, badSignature, RsaResult::Signature},
      {"signed by the host itself", "", 1, sim::rsa::Sign(host, hostModulus), RsaResult::Signature},
      {"an unknown signature key", "PK_OTHER", 1, sim::rsa::Sign(issuer, hostModulus), RsaResult::NoKey},
      {"another algorithm", "", 2, sim::rsa::Sign(issuer, hostModulus), RsaResult::BadValue},
  };
  for (const auto& c : publicCases) {
    EXPECT_EQ(pad_.ImportPublicKey("PK_HSM", hostModulus, c.signer, c.algorithm, c.signature), c.result) << c.what;
    EXPECT_FALSE(pad_.HasPublicKey("PK_HSM")) << c.what;
  }
  // "SN" is refused as a target name. The message shows it names the issuer's key.
  EXPECT_EQ(pad_.ImportPublicKey("SN", hostModulus, "", 1, sim::rsa::Sign(issuer, hostModulus)), RsaResult::BadValue)
      << "the issuer's key is not replaced";
  // "SN" as the signer checks the host modulus against the issuer's key.
  ASSERT_EQ(pad_.ImportPublicKey("PK_HSM", hostModulus, "SN", 1, sim::rsa::Sign(issuer, hostModulus)), RsaResult::Ok);

  // A master key enciphered under the pad's public key, signed by the host.
  RsaBytes padModulus, padSignature;
  // The exported modulus lets the test encipher under the pad's own public key.
  ASSERT_EQ(pad_.ExportSignedItem(2, &padModulus, &padSignature), RsaResult::Ok);
  sim::rsa::Key padKey = sim::rsa::FromModulus(padModulus);
  const RsaBytes masterKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  const RsaBytes enciphered = sim::rsa::Encrypt(padKey.get(), masterKey);
  // A 2048-bit modulus gives 256-byte ciphertext blocks.
  ASSERT_EQ(enciphered.size(), 256u);
  // A valid RSA public key that is not the pad's. The pad cannot decipher blocks made with it.
  sim::rsa::Key strangerKey = sim::rsa::FromModulus(sim::rsa::Modulus(issuer));
  const RsaBytes underStranger = sim::rsa::Encrypt(strangerKey.get(), masterKey);
  // It deciphers correctly, but 12 bytes is a length the pad refuses as a key.
  const RsaBytes twelve = sim::rsa::Encrypt(padKey.get(), RsaBytes(12, 0x5A));
  RsaBytes changed = enciphered;
  // The signature below is made over the unchanged block, so it no longer matches the changed one.
  changed[0] ^= 1;
  // Each case must fail and leave MK1 unset. The signer is the host key loaded above, except in
  // the NoKey case.
  struct {
    const char* what;
    RsaBytes block;
    RsaBytes signature;
    std::string signer;
    RsaResult result;
  } keyCases[] = {
      {"a changed block", changed, sim::rsa::Sign(host, enciphered), "PK_HSM", RsaResult::Signature},
      {"signed by another key", enciphered, sim::rsa::Sign(issuer, enciphered), "PK_HSM", RsaResult::Signature},
      {"a signer not loaded", enciphered, sim::rsa::Sign(host, enciphered), "PK_NONE", RsaResult::NoKey},
      {"under another public key", underStranger, sim::rsa::Sign(host, underStranger), "PK_HSM", RsaResult::BadValue},
      {"a 12-byte key", twelve, sim::rsa::Sign(host, twelve), "PK_HSM", RsaResult::BadValue},
      {"a short block", RsaBytes(128, 1), sim::rsa::Sign(host, RsaBytes(128, 1)), "PK_HSM", RsaResult::BadValue},
  };
  for (const auto& c : keyCases) {
    EXPECT_EQ(pad_.ImportSignedKey("MK1", c.signer, 1, c.block, c.signature), c.result) << c.what;
    EXPECT_FALSE(sim::PinPadKeys::Instance().HasKey("MK1")) << c.what;
  }
  ASSERT_EQ(pad_.ImportSignedKey("MK1", "PK_HSM", 1, enciphered, sim::rsa::Sign(host, enciphered)), RsaResult::Ok);
  std::vector<unsigned char> held;
  // UseKey hands the key to a callback. It is copied out here to compare.
  sim::PinPadKeys::Instance().UseKey("MK1", [&](const std::vector<unsigned char>& k) { held = k; });
  // The block deciphered under the pad's private key gives back the same 16 bytes.
  EXPECT_EQ(held, std::vector<unsigned char>(masterKey.begin(), masterKey.end()));
}

}  // namespace
