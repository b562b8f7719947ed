// TLS under the library's TCP sessions, over OpenSSL.
#pragma once

#include <winsock2.h>

#include <string>

#include "XThread.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_ctx_st X509_STORE_CTX;

class CConnectClient;
class CServer;

class OSSL {
 public:
  OSSL();
  virtual ~OSSL();
  OSSL(const OSSL&) = delete;
  OSSL& operator=(const OSSL&) = delete;

  // 1 on success or when UseSSL is 0; -1 on failure.
  int iLoadParameters(const char* iniPath, int client);
  // 1 when the server handshake was started on the socket.
  int iSSLAccept(SOCKET s, const char* iniPath);
  // 1 when the client handshake succeeded and the server's certificate passed
  // the checks (host: the name or address the certificate must be issued for).
  int iSSLConnect(SOCKET s, const char* iniPath, const char* host = nullptr);
  int iSSLReceive(char* buffer, int length);
  int iSSLSend(const char* data, int length);
  int iRelease();
  int IsUseSSL() const { return m_iUseSSL; }
  void SetClientOwner(CConnectClient* owner) { m_pClientOwner = owner; }
  void SetServerOwner(CServer* owner) { m_pServerOwner = owner; }
  void OwnerTrace(const std::string& text);
  int iLoadEncryptedKey(SSL_CTX* ctx, const char* keyPath, const char* password);
  static int verify_callback_server(int preverify, X509_STORE_CTX* store);

 private:
  int LoadParameters(const char* iniPath, int client);
  int Fail();
  void ReadPath(const char* ini, const char* key, const char* defaultValue, char* field);

  SSL* m_pSSL = nullptr;
  SSL_CTX* m_pCtx = nullptr;
  char m_szOwnCert[256];
  char m_szOwnKey[256];
  char m_szKeyPassword[32];
  char m_szCRLPath[256];
  char m_szPeerIssuer[512];
  char m_szPeerSubject[512];
  char m_szTrustFile[256];
  char m_szCipherList[256];
  char m_szMethod[256];
  int m_iUseSSL = 0;
  int m_iPeerMustBeValid = 0;
  int m_iUseCRL = 0;
  std::string m_strProgramFolder;
  CConnectClient* m_pClientOwner = nullptr;
  CServer* m_pServerOwner = nullptr;
  CSafeCriticalSection m_csSession;  // one session call at a time
};
