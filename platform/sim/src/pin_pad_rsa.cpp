/*
 * Gives the simulated PIN pad an RSA identity kept in an owner-only runtime folder. That identity
 * is its key pair, an eight-digit serial and, once certified, the issuer modulus with issuer
 * signatures over the pad's modulus and serial. Calls that need this data take m_ and get it
 * through pStoreLocked, which loads or creates the store on first use. ImportPublicKey adds
 * in-memory keys checked against the issuer or an earlier import, which forms a chain.
 * ImportSignedKey decrypts a signed RSA block with the pad's own key and passes the symmetric key
 * to PinPadKeys.
 */
#include "sim/pin_pad_rsa.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/runtime.h"
#include "sim/pin_pad.h"
#include "sim/rsa_crypto.h"

namespace sim {

namespace {

using Bytes = PinPadRsa::Bytes;

// Writes a file of the store, readable by the owner only; replaced whole.
bool WriteOwnerOnly(const std::string& path, const void* data, size_t size) {
  // Writing a side file and renaming it over path means readers see either the old file or the
  // whole new one.
  const std::string temp = path + ".new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The open mode applies only on creation and is reduced by the umask, so fchmod sets 0600 on a
  // reused side file as well.
  bool ok = fchmod(fd, 0600) == 0;
  const char* at = static_cast<const char*>(data);
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = write(fd, at + done, size - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // A failing close also counts as failure, and on any failure the side file is removed.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool WriteOwnerOnly(const std::string& path, const Bytes& data) { return WriteOwnerOnly(path, data.data(), data.size()); }

// A missing or unreadable file yields empty bytes, which the store treats as absent.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

struct PinPadRsa::Store {
  std::string folder;
  rsa::Key own;
  std::string serial;
  Bytes issuer;  // the issuer's modulus
  Bytes keySignature, serialSignature;
  std::map<std::string, Bytes> publicKeys;  // imported since start-up

  std::string File(const char* name) const { return folder + "/" + name; }
  bool Certified() const { return !issuer.empty() && !keySignature.empty() && !serialSignature.empty(); }
};

PinPadRsa& PinPadRsa::Instance() {
  static PinPadRsa* rsa = new PinPadRsa();
  return *rsa;
}

std::string PinPadRsa::StoreFolder() { return platform::RuntimeDir() + "/sim/pinpad"; }

// The caller must hold m_. Stores are cached by folder, so a different RuntimeDir gives a separate
// store; a failure caches nothing, and the next call tries again.
PinPadRsa::Store* PinPadRsa::pStoreLocked() {
  const std::string folder = StoreFolder();
  auto it = stores_.find(folder);
  if (it != stores_.end()) return it->second;
  mkdir((platform::RuntimeDir() + "/sim").c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  chmod(folder.c_str(), 0700);
  auto store = std::make_unique<Store>();
  store->folder = folder;
  const std::string keyFile = store->File("epp_key.pem");
  // The key file marks an existing store. It is written after the serial, so a save that stops
  // part way is done again next time.
  if (access(keyFile.c_str(), F_OK) == 0) {
    // A store that cannot be read is a broken device, never a new one.
    store->own = rsa::FromPemFile(keyFile);
    if (!store->own) return nullptr;
    const Bytes serial = ReadFile(store->File("epp_serial"));
    store->serial.assign(serial.begin(), serial.end());
  } else {
    // The pad's first start in this runtime folder: its key pair and serial
    // number; signatures of an earlier key no longer hold.
    unlink(store->File("epp_key.sig").c_str());
    unlink(store->File("epp_serial.sig").c_str());
    store->own = rsa::Generate();
    unsigned char random[4];
    if (!store->own || RAND_bytes(random, sizeof random) != 1) return nullptr;
    char serial[16];
    // The 32-bit random value is reduced below 100000000 and printed zero-padded, so 256 becomes
    // 00000256 and the serial always has 8 digits.
    snprintf(serial, sizeof serial, "%08u",
             (static_cast<unsigned>(random[0]) << 24 | random[1] << 16 | random[2] << 8 | random[3]) % 100000000u);
    store->serial = serial;
    std::string pem = rsa::ToPem(store->own.get());
    const bool saved = !pem.empty() && WriteOwnerOnly(store->File("epp_serial"), serial, 8) &&
                       WriteOwnerOnly(keyFile, pem.data(), pem.size());
    if (!pem.empty()) OPENSSL_cleanse(&pem[0], pem.size());
    if (!saved) return nullptr;
  }
  // A serial file of the wrong length, including a missing one, makes the store unusable.
  if (store->serial.size() != 8) return nullptr;
  store->issuer = ReadFile(store->File("issuer.pub"));
  store->keySignature = ReadFile(store->File("epp_key.sig"));
  store->serialSignature = ReadFile(store->File("epp_serial.sig"));
  Store* made = store.release();
  stores_[folder] = made;
  return made;
}

RsaResult PinPadRsa::Certify(const std::string& issuerPrivatePem) {
  std::lock_guard<std::mutex> lock(m_);
  Store* store = pStoreLocked();
  if (!store) return RsaResult::Store;
  // issuerPrivatePem names a PEM file, not PEM text.
  rsa::Key issuer = rsa::FromPemFile(issuerPrivatePem);
  if (!issuer) return RsaResult::NoKey;
  const Bytes modulus = rsa::Modulus(store->own.get());
  const Bytes serial(store->serial.begin(), store->serial.end());
  Bytes keySignature = rsa::Sign(issuer.get(), modulus);
  Bytes serialSignature = rsa::Sign(issuer.get(), serial);
  Bytes issuerModulus = rsa::Modulus(issuer.get());
  if (keySignature.empty() || serialSignature.empty() || issuerModulus.empty()) return RsaResult::BadValue;
  // Memory takes the new values only after all three files are written.
  if (!WriteOwnerOnly(store->File("issuer.pub"), issuerModulus) ||
      !WriteOwnerOnly(store->File("epp_key.sig"), keySignature) ||
      !WriteOwnerOnly(store->File("epp_serial.sig"), serialSignature))
    return RsaResult::Store;
  store->issuer = std::move(issuerModulus);
  store->keySignature = std::move(keySignature);
  store->serialSignature = std::move(serialSignature);
  return RsaResult::Ok;
}

namespace {

// The public key that checks a signature: the issuer's or an imported one.
RsaResult SignerOf(const std::string& name, const Bytes& issuer, const std::map<std::string, Bytes>& imported,
                   rsa::Key* out) {
  // An empty name or the reserved issuer name selects the issuer modulus; any other name must
  // already have been imported.
  if (name.empty() || name == PinPadRsa::kIssuerKey) {
    if (issuer.empty()) return RsaResult::NotCertified;
    *out = rsa::FromModulus(issuer);
  } else {
    auto it = imported.find(name);
    if (it == imported.end()) return RsaResult::NoKey;
    *out = rsa::FromModulus(it->second);
  }
  return *out ? RsaResult::Ok : RsaResult::BadValue;
}

}  // namespace

RsaResult PinPadRsa::ImportPublicKey(const std::string& name, const Bytes& modulus, const std::string& signatureKey,
                                     int algorithm, const Bytes& signature) {
  std::lock_guard<std::mutex> lock(m_);
  Store* store = pStoreLocked();
  if (!store) return RsaResult::Store;
  // No import can take the issuer's reserved name, so the issuer cannot be replaced as signer; an
  // import under an existing name replaces that entry.
  if (algorithm != 1 || name.empty() || name == kIssuerKey || !rsa::FromModulus(modulus)) return RsaResult::BadValue;
  rsa::Key signer;
  const RsaResult found = SignerOf(signatureKey, store->issuer, store->publicKeys, &signer);
  if (found != RsaResult::Ok) return found;
  if (!rsa::Verify(signer.get(), modulus, signature)) return RsaResult::Signature;
  store->publicKeys[name] = modulus;
  return RsaResult::Ok;
}

RsaResult PinPadRsa::ImportSignedKey(const std::string& name, const std::string& signatureKey, int algorithm,
                                     const Bytes& enciphered, const Bytes& signature) {
  std::lock_guard<std::mutex> lock(m_);
  Store* store = pStoreLocked();
  if (!store) return RsaResult::Store;
  if (algorithm != 1 || name.empty() || enciphered.size() != kBlock) return RsaResult::BadValue;
  rsa::Key signer;
  const RsaResult found = SignerOf(signatureKey, store->issuer, store->publicKeys, &signer);
  if (found != RsaResult::Ok) return found;
  // The signature covers the enciphered block and is checked before decryption.
  if (!rsa::Verify(signer.get(), enciphered, signature)) return RsaResult::Signature;
  Bytes clear = rsa::Decrypt(store->own.get(), enciphered);
  // SetKey takes the PinPadKeys mutex while m_ is still held here.
  const bool ok = (clear.size() == 8 || clear.size() == 16 || clear.size() == 24) &&
                  PinPadKeys::Instance().SetKey(name, std::vector<unsigned char>(clear.begin(), clear.end()));
  if (!clear.empty()) OPENSSL_cleanse(clear.data(), clear.size());
  return ok ? RsaResult::Ok : RsaResult::BadValue;
}

RsaResult PinPadRsa::ExportSignedItem(int item, Bytes* value, Bytes* signature) {
  std::lock_guard<std::mutex> lock(m_);
  Store* store = pStoreLocked();
  if (!store) return RsaResult::Store;
  if (item != 1 && item != 2) return RsaResult::BadValue;
  if (!store->Certified()) return RsaResult::NotCertified;
  // Item 1 is the serial and item 2 is the pad's modulus.
  if (item == 1) {
    *value = Bytes(store->serial.begin(), store->serial.end());
    *signature = store->serialSignature;
  } else {
    *value = rsa::Modulus(store->own.get());
    *signature = store->keySignature;
  }
  return value->empty() ? RsaResult::BadValue : RsaResult::Ok;
}

RsaResult PinPadRsa::StartKeyChange(Bytes* random) {
  // Uses neither the lock nor the store, and keeps no copy of the random bytes.
  random->assign(8, 0);
  return RAND_bytes(random->data(), static_cast<int>(random->size())) == 1 ? RsaResult::Ok : RsaResult::BadValue;
}

bool PinPadRsa::HasPublicKey(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_);
  Store* store = pStoreLocked();
  return store && store->publicKeys.count(name) != 0;
}

void PinPadRsa::Reset() {
  std::lock_guard<std::mutex> lock(m_);
  // Drops only the imported public keys; the key pair, serial and certification stay.
  for (auto& entry : stores_) entry.second->publicKeys.clear();
}

}  // namespace sim
