/*
 * Implements password-based RC4 enciphering of buffers and files with OpenSSL. The key is the
 * 16-byte MD5 of the password's bytes. RC4 is fetched once from a private library context that
 * loads the legacy and default providers. The file variant reads the whole input into memory and
 * writes exactly as many bytes out. Failures are reported as one line on the debugger output.
 */
#include "aux/CryptographyExt.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>


namespace {

void TraceCryptError(const char* operation) {
  char line[160];
  snprintf(line, sizeof(line), "Crypt: %s failed\n", operation);
  OutputDebugStringA(line);
}

// RC4 lives in the legacy provider; it is loaded into a private library
// context so the process's default context stays unchanged.
EVP_CIPHER* Rc4Cipher() {
  // The fetch runs once, on the first call. If any load or the fetch fails, nullptr is cached and
  // every later EncryptBuffer fails. The context and cipher are kept for the whole process.
  static EVP_CIPHER* cipher = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (!ctx || !OSSL_PROVIDER_load(ctx, "legacy") || !OSSL_PROVIDER_load(ctx, "default")) return static_cast<EVP_CIPHER*>(nullptr);
    return EVP_CIPHER_fetch(ctx, "RC4", nullptr);
  }();
  return cipher;
}

}  // namespace

int EncryptBuffer(const unsigned char* in, size_t len, unsigned char* out, size_t outSize, uint32_t algorithm,
                  const char* password) {
  // Every argument error, including any algorithm other than kCalgRc4 or an output smaller than
  // the input, is traced under the same label.
  if (!in || !out || !password || outSize < len || algorithm != kCalgRc4) {
    TraceCryptError("CryptDeriveKey");
    return 0;
  }
  unsigned char key[EVP_MAX_MD_SIZE];
  unsigned int keySize = 0;
  // An MD5 value is 16 bytes, which RC4 here takes as its key length.
  if (EVP_Digest(password, strlen(password), key, &keySize, EVP_md5(), nullptr) != 1 || keySize != 16) {
    TraceCryptError("CryptHashData");
    return 0;
  }
  EVP_CIPHER* cipher = Rc4Cipher();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!cipher || !ctx) {
    TraceCryptError("CryptAcquireContext");
    return 0;
  }
  int done = 0;
  int last = 0;
  // RC4 is a stream cipher without padding, so Update writes exactly len bytes and Final adds
  // none. That is why outSize of at least len is enough.
  const bool ok = EVP_EncryptInit_ex2(ctx.get(), cipher, key, nullptr, nullptr) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), out, &done, in, static_cast<int>(len)) == 1 &&
                  EVP_EncryptFinal_ex(ctx.get(), out + done, &last) == 1;
  // The key is wiped on success and on failure alike.
  OPENSSL_cleanse(key, sizeof(key));
  if (!ok) TraceCryptError("CryptEncrypt");
  return ok ? 1 : 0;
}

bool bReadWholeFile(const char* path, std::vector<unsigned char>& data) {
  data.clear();
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  unsigned char chunk[16000];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) data.insert(data.end(), chunk, chunk + got);
  const bool ok = !ferror(file);
  fclose(file);
  return ok;
}

int EncryptFileToFile(const char* inPath, const char* outPath, uint32_t algorithm, const char* password) {
  std::vector<unsigned char> data;
  if (!bReadWholeFile(inPath, data)) {
    OutputDebugStringA("EncryptFileToFile: the input file cannot be read\n");
    return 0;
  }
  // The 4096 extra bytes are slack. Only data.size() bytes are written, since RC4 keeps the
  // length.
  std::vector<unsigned char> out(data.size() + 4096);
  if (!EncryptBuffer(data.data(), data.size(), out.data(), out.size(), algorithm, password)) return 0;
  FILE* file = fopen(outPath, "wb");
  if (!file) {
    OutputDebugStringA("EncryptFileToFile: the output file cannot be opened\n");
    return 0;
  }
  const bool written = fwrite(out.data(), 1, data.size(), file) == data.size();
  // A failed write or close still leaves the output file in place, partly written.
  const bool closed = fclose(file) == 0;
  return written && closed ? 1 : 0;
}
