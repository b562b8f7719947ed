// Certificates made at run time for the TLS tests: a CA, certificates it
// signs (valid, expired, for another host) and one from another CA.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace sockline_test {

// Owns one key and one certificate and frees both on destruction; copying is deleted so that each
// pointer is freed exactly once.
struct KeyAndCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  KeyAndCert() = default;
  KeyAndCert(const KeyAndCert&) = delete;
  KeyAndCert& operator=(const KeyAndCert&) = delete;
  ~KeyAndCert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// Builds an extension from its config-style text, e.g. "critical,CA:TRUE", with the issuer and
// subject set as context, and appends it at the end of the extension list.
inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // No config database is set, so the value strings cannot refer to config sections.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for cn, valid from notBeforeDays to notAfterDays (relative to
// now), signed by the issuer (null: self-signed); altNames e.g. "DNS:localhost,IP:127.0.0.1".
inline void MakeCert(KeyAndCert& out, const char* cn, const KeyAndCert* issuer, long notBeforeDays,
                     long notAfterDays, const char* altNames, bool ca, long serial) {
  out.key = EVP_EC_gen("P-256");
  out.cert = X509_new();
  // Version 2 is X.509 v3, since the field counts from zero; extensions need this version.
  X509_set_version(out.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
  // Days are turned into second offsets from now; for example, -30 and -1 give a window that ended
  // one day ago.
  X509_gmtime_adj(X509_getm_notBefore(out.cert), notBeforeDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), notAfterDays * 86400);
  X509_set_pubkey(out.cert, out.key);
  X509_NAME* name = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Sockline Test"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // When no issuer is given, the certificate is self-signed: the issuer name is its own subject,
  // and it is signed with its own key.
  X509* issuerCert = issuer ? issuer->cert : out.cert;
  X509_set_issuer_name(out.cert, X509_get_subject_name(issuerCert));
  AddExtension(out.cert, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  if (ca) AddExtension(out.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (altNames) AddExtension(out.cert, issuerCert, NID_subject_alt_name, altNames);
  // Signing comes last, because the signature covers every field and extension set above.
  X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256());
}

inline void WritePem(const KeyAndCert& kc, const std::string& certPath, const std::string& keyPath) {
  FILE* f = std::fopen(certPath.c_str(), "wb");
  PEM_write_X509(f, kc.cert);
  std::fclose(f);
  // An empty key path writes the certificate only, as for the CA file; "wb" replaces any earlier
  // file.
  if (keyPath.empty()) return;
  f = std::fopen(keyPath.c_str(), "wb");
  PEM_write_PrivateKey(f, kc.key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// A revocation list of the issuer, valid for 30 days, revoking the given certificates; appended to path as PEM.
inline void AppendCrl(const KeyAndCert& issuer, std::initializer_list<const KeyAndCert*> revoked,
                      const std::string& path) {
  X509_CRL* crl = X509_CRL_new();
  // Version 1 is a v2 CRL, since the field counts from zero.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert));
  // lastUpdate lies one day in the past, so the list is already in effect; nextUpdate lies 30 days
  // ahead.
  ASN1_TIME* now = X509_gmtime_adj(nullptr, -86400);
  ASN1_TIME* next = X509_gmtime_adj(nullptr, 30 * 86400);
  X509_CRL_set1_lastUpdate(crl, now);
  X509_CRL_set1_nextUpdate(crl, next);
  for (const KeyAndCert* r : revoked) {
    X509_REVOKED* entry = X509_REVOKED_new();
    // Entries match by serial number, so the serials given to MakeCert must differ between
    // certificates of one issuer.
    X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(r->cert));
    X509_REVOKED_set_revocationDate(entry, now);
    X509_CRL_add0_revoked(crl, entry);
  }
  // The entries are sorted before signing, so the signature covers them in their final order.
  X509_CRL_sort(crl);
  X509_CRL_sign(crl, issuer.key, EVP_sha256());
  // Appending means two calls on one path leave two PEM lists in the same file.
  FILE* f = std::fopen(path.c_str(), "ab");
  PEM_write_X509_CRL(f, crl);
  std::fclose(f);
  ASN1_TIME_free(now);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
}

}  // namespace sockline_test
