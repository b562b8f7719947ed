// TLS layer over OpenSSL. The secure defaults of the library hold unless the
// configuration asks otherwise: TLS 1.2 or later, the library's cipher list,
// the server's certificate and host name verified; each relaxation is traced.
#include "OSSL.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <mutex>

#include "ConnectClient.h"
#include "FileUtil.h"
#include "Server.h"
#include "SessionLog.h"
#include "platform/path.h"

namespace {

// Every SSL setting is read from this INI section.
const char kSection[] = "SSLConfig";

// A BIO over the platform's socket calls, so that TLS reads re-enable the
// socket's read notifications as any other read does.
int SocketBioWrite(BIO* bio, const char* data, int length) {
  // AttachSocket stores the socket handle as the BIO's data pointer.
  SOCKET s = reinterpret_cast<uintptr_t>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  int n = send(s, data, length, 0);
  // WSAEWOULDBLOCK marks a retry, so SSL_write reports a want-write condition rather than a fatal
  // error; any other negative result passes through.
  if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) BIO_set_retry_write(bio);
  return n;
}

int SocketBioRead(BIO* bio, char* buffer, int length) {
  SOCKET s = reinterpret_cast<uintptr_t>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  int n = recv(s, buffer, length, 0);
  // Same retry rule for reads; a recv result of 0, meaning the peer closed, passes through
  // unchanged.
  if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) BIO_set_retry_read(bio);
  return n;
}

// Only a flush succeeds; every other control request gets 0.
long SocketBioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int SocketBioCreate(BIO* bio) {
  // Marks the BIO as ready at once, since its only state is the data pointer set later.
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  // call_once builds the method just once even under concurrent first calls; it is kept for the
  // life of the process and shared by all BIOs.
  std::call_once(once, [] {
    method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "winsock socket");
    BIO_meth_set_write(method, SocketBioWrite);
    BIO_meth_set_read(method, SocketBioRead);
    BIO_meth_set_ctrl(method, SocketBioCtrl);
    BIO_meth_set_create(method, SocketBioCreate);
  });
  return method;
}

bool AttachSocket(SSL* ssl, SOCKET s) {
  BIO* bio = BIO_new(SocketBioMethod());
  if (bio == nullptr) return false;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<uintptr_t>(s)));
  // One BIO serves both directions. SSL_set_bio hands it to the session, so SSL_free releases it;
  // none of these callbacks closes the socket.
  SSL_set_bio(ssl, bio, bio);
  return true;
}

std::string FirstError() {
  char text[256];
  // Only the oldest queued error is taken, and it is removed from the queue.
  ERR_error_string_n(ERR_get_error(), text, sizeof(text));
  return text;
}

std::string NameLine(X509_NAME* name) {
  // X509_NAME_oneline allocates the text, which is freed after copying; a null result yields an
  // empty string.
  char* text = X509_NAME_oneline(name, nullptr, 0);
  std::string line = text ? text : "";
  OPENSSL_free(text);
  return line;
}

// OpenSSL opens its files itself: the Windows path is mapped first.
std::string FilePath(const char* path) { return path[0] ? platform::MapPath(path) : std::string(); }

bool IsAddress(const char* host) {
  in_addr a4;
  in6_addr a6;
  // True for both dotted IPv4 and IPv6 text; iSSLConnect uses this to choose between an IP check
  // and a host-name check.
  return inet_pton(AF_INET, host, &a4) == 1 || inet_pton(AF_INET6, host, &a6) == 1;
}

}  // namespace

OSSL::OSSL() {
  // Each field starts empty, which the code treats as not configured until LoadParameters fills
  // it.
  memset(m_szOwnCert, 0, sizeof(m_szOwnCert));
  memset(m_szOwnKey, 0, sizeof(m_szOwnKey));
  memset(m_szKeyPassword, 0, sizeof(m_szKeyPassword));
  memset(m_szCRLPath, 0, sizeof(m_szCRLPath));
  memset(m_szPeerIssuer, 0, sizeof(m_szPeerIssuer));
  memset(m_szPeerSubject, 0, sizeof(m_szPeerSubject));
  memset(m_szTrustFile, 0, sizeof(m_szTrustFile));
  memset(m_szCipherList, 0, sizeof(m_szCipherList));
  memset(m_szMethod, 0, sizeof(m_szMethod));
}

OSSL::~OSSL() {
  iRelease();
  // OPENSSL_cleanse wipes the password in a way the compiler may not optimise away.
  OPENSSL_cleanse(m_szKeyPassword, sizeof(m_szKeyPassword));
}

void OSSL::OwnerTrace(const std::string& text) {
  // A client owner takes precedence when both owners are set; with neither, the text is dropped.
  if (m_pClientOwner != nullptr)
    m_pClientOwner->Log("%s", text.c_str());
  else if (m_pServerOwner != nullptr)
    m_pServerOwner->Trace("%s", text.c_str());
}

int OSSL::verify_callback_server(int preverify, X509_STORE_CTX*) {
  fprintf(stdout, "verify_callback_server \n");
  // Returns the library's own verdict unchanged, so a failed check ends the handshake only under
  // SSL_VERIFY_PEER.
  return preverify;
}

void OSSL::ReadPath(const char* ini, const char* key, const char* defaultValue, char* field) {
  char value[256] = "";
  GetPrivateProfileStringA(kSection, key, defaultValue, value, sizeof(value), ini);
  // An empty value leaves the field as it was.
  if (value[0] == 0) return;
  // The value is relative to the program folder, which has no trailing separator. Example: folder
  // C:\app and the CA default \certs\CACert.pem give C:\app\certs\CACert.pem.
  std::string path = m_strProgramFolder + value;
  // Longer paths are traced and the field is cleared rather than truncated.
  if (path.size() > 255) {
    OwnerTrace(FormatText("%s path too long, not used: %s", key, path.c_str()));
    field[0] = 0;
    return;
  }
  memcpy(field, path.c_str(), path.size() + 1);
}

int OSSL::Fail() {
  // Frees the half-built context so a later call reloads from scratch; always returns -1.
  if (m_pCtx != nullptr) SSL_CTX_free(m_pCtx);
  m_pCtx = nullptr;
  return -1;
}

int OSSL::iLoadParameters(const char* iniPath, int client) {
  try {
    // The context is replaced under the session lock: a close on another
    // thread may release it meanwhile.
    CSafeLock lock(m_csSession);
    return LoadParameters(iniPath, client);
  } catch (...) {
    OwnerTrace("iLoadParameters Exception !!!!!!!");
    return -1;
  }
}

int OSSL::LoadParameters(const char* iniPath, int client) {
  std::string exe = ModuleFileName();
  size_t cut = exe.rfind('\\');
  // The folder is the executable path up to its last backslash; the defaults below therefore begin
  // with a backslash.
  if (cut != std::string::npos) m_strProgramFolder = exe.substr(0, cut);
  std::string ini = iniPath ? iniPath : m_strProgramFolder + "\\Network.ini";
  m_iUseSSL = static_cast<int>(GetPrivateProfileIntA(kSection, "UseSSL", 0, ini.c_str()));
  // With UseSSL=0 this returns 1 before any context is made, leaving m_pCtx as it was.
  if (m_iUseSSL == 0) return 1;
  // A missing key defaults to 1, so server certificates must verify unless the file sets 0.
  m_iPeerMustBeValid = static_cast<int>(GetPrivateProfileIntA(kSection, "PeerCerMustBeValid", 1, ini.c_str()));
  m_iUseCRL = static_cast<int>(GetPrivateProfileIntA(kSection, "UseCRLFile", 0, ini.c_str()));
  if (m_iUseCRL) ReadPath(ini.c_str(), "CRLFilePath", "\\certs\\expired\\crl.crl", m_szCRLPath);
  ReadPath(ini.c_str(), "CA", "\\certs\\CACert.pem", m_szTrustFile);
  ReadPath(ini.c_str(), "ServerCA", "\\certs\\ServerCACert.pem", m_szOwnCert);
  ReadPath(ini.c_str(), "ServerKEY", "\\certs\\ServerKey.pem", m_szOwnKey);
  GetPrivateProfileStringA(kSection, "KeyPassword", "", m_szKeyPassword, sizeof(m_szKeyPassword), ini.c_str());
  GetPrivateProfileStringA(kSection, "PeerCerIssuer", "", m_szPeerIssuer, sizeof(m_szPeerIssuer), ini.c_str());
  GetPrivateProfileStringA(kSection, "PeerCerSubject", "", m_szPeerSubject, sizeof(m_szPeerSubject), ini.c_str());
  // Empty: the library's default cipher list.
  GetPrivateProfileStringA(kSection, "EncryptionAlgorithm", "", m_szCipherList, sizeof(m_szCipherList),
                           ini.c_str());
  GetPrivateProfileStringA(kSection, "SSLMethod", "TLSv1.2", m_szMethod, sizeof(m_szMethod), ini.c_str());

  OPENSSL_init_ssl(0, nullptr);
  std::string method = m_szMethod;
  // Only the exact value "DTLSv1.0" selects the datagram methods.
  bool datagram = method == "DTLSv1.0";
  const SSL_METHOD* meth = datagram ? (client ? DTLS_client_method() : DTLS_server_method())
                                    : (client ? TLS_client_method() : TLS_server_method());
  OwnerTrace(FormatText("Configuration File: %s", ini.c_str()));

  // The old context is freed before replacement; a session made from it keeps its own reference.
  if (m_pCtx != nullptr) SSL_CTX_free(m_pCtx);
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  m_pCtx = SSL_CTX_new(meth);
  if (m_pCtx == nullptr) {
    OwnerTrace("ssl ctx new err");
    return -1;
  }
  int older = 0;
  if (method == "TLSv1.3") {
    SSL_CTX_set_min_proto_version(m_pCtx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(m_pCtx, TLS1_3_VERSION);
  } else if (method == "TLSv1.1") {
    older = TLS1_1_VERSION;
  } else if (method == "TLSv1.0") {
    older = TLS1_VERSION;
  } else if (datagram) {
    older = DTLS1_VERSION;
  } else {
    // "TLSv1.2" and every other value: TLS 1.2 or later.
    SSL_CTX_set_min_proto_version(m_pCtx, TLS1_2_VERSION);
  }
  // Setting minimum and maximum to the same value pins the single older version; security level 0
  // lets it use the weaker algorithms it requires.
  if (older != 0) {
    SSL_CTX_set_min_proto_version(m_pCtx, older);
    SSL_CTX_set_max_proto_version(m_pCtx, older);
    SSL_CTX_set_security_level(m_pCtx, 0);
    OwnerTrace(FormatText("SSLMethod %s: an older protocol is allowed by the configuration", m_szMethod));
  }

  if (m_szOwnCert[0] != 0) {
    // The trust file and CRL load only when an own certificate path is set. An empty trust path
    // passes null, so no file is added.
    if (SSL_CTX_load_verify_locations(m_pCtx, m_szTrustFile[0] ? FilePath(m_szTrustFile).c_str() : nullptr, nullptr) != 1) {
      OwnerTrace(FormatText("Load Certificate file failed, file:%s, Error Code:%ld ", m_szTrustFile,
                            static_cast<long>(ERR_peek_last_error())));
      return Fail();
    }
    if (m_iUseCRL && m_szCRLPath[0] != 0) {
      X509_STORE* store = SSL_CTX_get_cert_store(m_pCtx);
      X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
      // The CRL is tried as DER first, then as PEM. On success, checking is turned on for every
      // certificate in the chain, not just the leaf.
      int loaded = lookup ? X509_load_crl_file(lookup, FilePath(m_szCRLPath).c_str(), X509_FILETYPE_ASN1) : 0;
      if (loaded != 1 && lookup) loaded = X509_load_crl_file(lookup, FilePath(m_szCRLPath).c_str(), X509_FILETYPE_PEM);
      if (loaded != 1) {
        OwnerTrace(FormatText("Load CRL file failed, file:%s, Error Code:%ld ", m_szCRLPath,
                              static_cast<long>(ERR_peek_last_error())));
        return Fail();
      }
      OwnerTrace("Load CRL file success");
      X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    }
  }
  if (SSL_CTX_use_certificate_file(m_pCtx, FilePath(m_szOwnCert).c_str(), SSL_FILETYPE_PEM) != 1) {
    ERR_print_errors_fp(stderr);
    return Fail();
  }
  // A configured password selects the encrypted-key loader; otherwise a plain PEM key is loaded
  // when a path is given.
  if (m_szKeyPassword[0] != 0) {
    if (iLoadEncryptedKey(m_pCtx, m_szOwnKey, m_szKeyPassword) != 1) {
      OwnerTrace(FormatText("Get Server Key file failed, file:%s, Error Code:%ld ", m_szOwnKey,
                            static_cast<long>(ERR_peek_last_error())));
      return Fail();
    }
  } else if (m_szOwnKey[0] != 0) {
    if (SSL_CTX_use_PrivateKey_file(m_pCtx, FilePath(m_szOwnKey).c_str(), SSL_FILETYPE_PEM) != 1) {
      ERR_print_errors_fp(stderr);
      return Fail();
    }
  }
  // The pairing is checked only when a key was loaded.
  if ((m_szKeyPassword[0] != 0 || m_szOwnKey[0] != 0) && SSL_CTX_check_private_key(m_pCtx) != 1) {
    fprintf(stderr, "Private key does not match the certificate public key\n");
    return Fail();
  }
  OwnerTrace("SSL Load Certificate Success!");
  if (client) {
    // Only a client context gets a verify mode; the server keeps the library default, which
    // requests no client certificate.
    SSL_CTX_set_verify(m_pCtx, m_iPeerMustBeValid ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, verify_callback_server);
    if (!m_iPeerMustBeValid)
      OwnerTrace("PeerCerMustBeValid=0: an invalid server certificate is only traced");
    if (m_szTrustFile[0] != 0) SSL_CTX_set_client_CA_list(m_pCtx, SSL_load_client_CA_file(FilePath(m_szTrustFile).c_str()));
  }
  return 1;
}

int OSSL::iLoadEncryptedKey(SSL_CTX* ctx, const char* keyPath, const char* password) {
  BIO* bio = BIO_new(BIO_s_file());
  if (bio == nullptr) return -1;
  EVP_PKEY* key = nullptr;
  if (keyPath != nullptr && BIO_read_filename(bio, FilePath(keyPath).c_str()) == 1)
    key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(password));
  BIO_free(bio);
  if (key == nullptr) {
    OwnerTrace("PEM_read_bio_PrivateKey err");
    return -1;
  }
  int used = SSL_CTX_use_PrivateKey(ctx, key);
  // SSL_CTX_use_PrivateKey keeps its own reference, so this copy is freed either way.
  EVP_PKEY_free(key);
  if (used != 1) {
    OwnerTrace("SSL_CTX_use_PrivateKey err\n");
    return -1;
  }
  return 1;
}

int OSSL::iSSLAccept(SOCKET s, const char* iniPath) {
  try {
    // Each accept starts from a fresh server context. The load result is not checked, so with
    // UseSSL=0 or a load error there is no context and 0 is returned.
    iRelease();
    iLoadParameters(iniPath, 0);
    CSafeLock lock(m_csSession);
    m_pSSL = m_pCtx ? SSL_new(m_pCtx) : nullptr;
    if (m_pSSL == nullptr || !AttachSocket(m_pSSL, s)) {
      OwnerTrace("OTCPSock::OnConnect New Failed.");
      return 0;
    }
    ERR_clear_error();
    SSL_accept(m_pSSL);  // completes inside the first reads of the non-blocking socket
    OwnerTrace(FormatText("SSL: %s, %s", SSL_state_string_long(m_pSSL), SSL_get_version(m_pSSL)));
    const SSL_CIPHER* cipher = SSL_get_current_cipher(m_pSSL);
    OwnerTrace(FormatText("SSL connection using %s\n", cipher ? SSL_CIPHER_get_name(cipher) : "(NONE)"));
    return 1;
  } catch (...) {
    OwnerTrace("iSSLAccept Exception !!!!!!!");
    return 0;
  }
}

int OSSL::iSSLConnect(SOCKET s, const char* iniPath, const char* host) {
  try {
    CSafeLock lock(m_csSession);
    // The client loads its context lazily and reuses it, along with any existing session, on later
    // connects.
    if (m_pCtx == nullptr) iLoadParameters(iniPath, 1);
    if (m_pSSL == nullptr) m_pSSL = m_pCtx ? SSL_new(m_pCtx) : nullptr;
    if (m_pSSL == nullptr) {
      OwnerTrace("OTCPSock::OnConnect New Failed.");
      return 0;
    }
    OwnerTrace("SSL_CTX_set_cipher_list.");
    // An empty list keeps the library default. A refusal is only traced, and the handshake goes on
    // with the default list.
    if (m_szCipherList[0] != 0) {
      int set = SSL_set_cipher_list(m_pSSL, m_szCipherList);
      OwnerTrace(FormatText("Cipher list of the configuration: %s%s", m_szCipherList, set == 1 ? "" : " (refused)"));
    }
    // An IP address is matched against the certificate's IP entries. A name is both checked
    // against the certificate and sent as SNI.
    if (host != nullptr && host[0] != 0) {
      // The certificate must be issued for the host that was dialled.
      if (IsAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSSL), host);
      } else {
        SSL_set1_host(m_pSSL, host);
        SSL_set_tlsext_host_name(m_pSSL, host);
      }
    }
    OwnerTrace("SSL_set_fd.");
    AttachSocket(m_pSSL, s);
    OwnerTrace("SSL_connect.");
    ERR_clear_error();
    int result = SSL_connect(m_pSSL);
    if (result <= 0) {
      OwnerTrace("OTCPSock::SSL_connect Failed.");
      OwnerTrace(FormatText("%s(%d)", FirstError().c_str(), result));
      // Only the session is freed; the context stays for the next attempt.
      SSL_free(m_pSSL);
      m_pSSL = nullptr;
      return 0;
    }
    OwnerTrace("SSL_get_peer_certificate.");
    // The get1 call takes a reference, released by X509_free below.
    X509* cert = SSL_get1_peer_certificate(m_pSSL);
    if (cert == nullptr) {
      // iRelease also frees the context, so the next connect rereads the configuration.
      iRelease();
      OwnerTrace("SSL_get_peer_certificate return null! Connection exit!");
      return 0;
    }
    OwnerTrace("X509_NAME_oneline. X509_get_subject_name");
    std::string subject = NameLine(X509_get_subject_name(cert));
    OwnerTrace("X509_NAME_oneline. X509_get_issuer_name");
    std::string issuer = NameLine(X509_get_issuer_name(cert));
    const SSL_CIPHER* cipher = SSL_get_current_cipher(m_pSSL);
    OwnerTrace(FormatText("SSL connection using %s\nServer certificate:\n\tsubject: %s\n\tissuer: %s\n",
                          cipher ? SSL_CIPHER_get_name(cipher) : "(NONE)", subject.c_str(), issuer.c_str()));
    bool mismatch = false;
    // The names are compared as exact one-line strings. The issuer is checked only when no subject
    // is configured or the subject matched.
    if (m_szPeerSubject[0] != 0 && subject != m_szPeerSubject) {
      OwnerTrace(FormatText("Subject doesn't match!\n\tSubject configured is:%s\n\tCertificate subject is:%s\n",
                            m_szPeerSubject, subject.c_str()));
      mismatch = true;
    } else if (m_szPeerIssuer[0] != 0 && issuer != m_szPeerIssuer) {
      OwnerTrace(FormatText("Issuer doesn't match!\n\tIssuer Configured is:%s\n\tCertificate Issuer is:%s\n",
                            m_szPeerIssuer, issuer.c_str()));
      mismatch = true;
    }
    // The result is read even under SSL_VERIFY_NONE, so an invalid certificate is at least traced.
    long verify = SSL_get_verify_result(m_pSSL);
    X509_free(cert);
    if (mismatch) {
      iRelease();
      OwnerTrace("Peer server certificate invalid! Connection exit!");
      return 0;
    }
    if (verify == X509_V_OK)
      OwnerTrace("Peer server certificate valid!");
    else
      OwnerTrace(FormatText("Peer server certificate invalid! Error code:%ld", verify));
    // With PeerCerMustBeValid=0, an unverified certificate is accepted after tracing.
    if (m_iPeerMustBeValid && verify != X509_V_OK) {
      iRelease();
      OwnerTrace("Peer certificate must be valid, connection exit!");
      return 0;
    }
    OwnerTrace(FormatText("SSL: %s, %s", SSL_state_string_long(m_pSSL), SSL_get_version(m_pSSL)));
    return 1;
  } catch (...) {
    OwnerTrace("iSSLConnect Exception !!!!!!!");
    return 0;
  }
}

int OSSL::iSSLReceive(char* buffer, int length) {
  try {
    CSafeLock lock(m_csSession);
    // -2 means there is no session, which sets it apart from the values SSL_read returns.
    if (m_pSSL == nullptr) return -2;
    ERR_clear_error();
    return SSL_read(m_pSSL, buffer, length);
  } catch (...) {
    OwnerTrace("iSSLReceive Exception !!!!!!!");
    return -2;
  }
}

int OSSL::iSSLSend(const char* data, int length) {
  try {
    CSafeLock lock(m_csSession);
    if (m_pSSL == nullptr) return -2;
    ERR_clear_error();
    int result = SSL_write(m_pSSL, data, length);
    // Only negative results are traced; 0 passes through silently.
    if (result < 0) OwnerTrace(FormatText("ssl write err=%d", result));
    return result;
  } catch (...) {
    OwnerTrace("iSSLSend Exception !!!!!!!");
    return -2;
  }
}

int OSSL::iRelease() {
  CSafeLock lock(m_csSession);
  // Frees both the context and the session and nulls them, so repeated calls are harmless.
  if (m_pCtx != nullptr) SSL_CTX_free(m_pCtx);
  m_pCtx = nullptr;
  if (m_pSSL != nullptr) {
    // SSL_shutdown sends a close notification without waiting for the peer's reply.
    SSL_shutdown(m_pSSL);
    SSL_free(m_pSSL);
  }
  m_pSSL = nullptr;
  return 1;
}
