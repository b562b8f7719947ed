// TLS between the client session and the server with certificates made at
// run time: a valid certificate connects; an expired one, one of another
// authority and one for another host are refused unless the settings allow.
#include <gtest/gtest.h>

#include <memory>

#include "Network.h"
#include "OSSL.h"
#include "sockline_fixture.h"
#include "tls_certs.h"

using namespace sockline_test;

namespace {

// The TLS settings name files below the program folder: a path from there.
std::string BelowProgramFolder(const std::string& nativePath) {
  // readlink does not add a terminating null, so only n bytes are used; if it fails, the folder
  // becomes empty.
  char exe[1024] = "";
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::filesystem::path bin = std::filesystem::path(std::string(exe, n > 0 ? static_cast<size_t>(n) : 0)).parent_path();
  std::string rel = std::filesystem::relative(nativePath, bin).string();
  for (char& c : rel)
    if (c == '/') c = '\\';
  // The path is made relative to the executable's folder, slashes become backslashes, and one
  // backslash is added in front: a file at bin/scratch/ca.pem becomes "\scratch\ca.pem".
  return "\\" + rel;
}

struct TlsCase : ::testing::Test {
  std::string dir = atm_test::MakeScratchDir("tls");
  std::string logs = dir + "/Log/";
  KeyAndCert ca, otherCa, valid, expired, foreign, otherHost;
  // Sessions are ended through Release rather than delete; reset() releases the previous session
  // before the next one is installed.
  std::unique_ptr<ONetwork, void (*)(ONetwork*)> server{nullptr, [](ONetwork* n) { n->Release(); }};
  std::unique_ptr<ONetwork, void (*)(ONetwork*)> client{nullptr, [](ONetwork* n) { n->Release(); }};
  int port = 0;

  TlsCase() {
    // Six certificates with serials 1 to 6; the two CAs are self-signed and valid from yesterday
    // for 30 days.
    MakeCert(ca, "Test CA", nullptr, -1, 30, nullptr, true, 1);
    MakeCert(otherCa, "Other CA", nullptr, -1, 30, nullptr, true, 2);
    MakeCert(valid, "localhost", &ca, -1, 30, "DNS:localhost,IP:127.0.0.1", false, 3);
    MakeCert(expired, "localhost", &ca, -30, -1, "DNS:localhost,IP:127.0.0.1", false, 4);
    MakeCert(foreign, "localhost", &otherCa, -1, 30, "DNS:localhost,IP:127.0.0.1", false, 5);
    MakeCert(otherHost, "other.example", &ca, -1, 30, "DNS:other.example", false, 6);
    WritePem(ca, dir + "/ca.pem", "");
    WritePem(valid, dir + "/valid.pem", dir + "/valid.key");
    WritePem(expired, dir + "/expired.pem", dir + "/expired.key");
    WritePem(foreign, dir + "/foreign.pem", dir + "/foreign.key");
    WritePem(otherHost, dir + "/otherhost.pem", dir + "/otherhost.key");
  }
  // Builds an SSLConfig section with the CA and the given own certificate and key; extra keys are
  // appended after it.
  std::string Ssl(const std::string& own, const std::string& extra) {
    return "[SSLConfig]\nUseSSL=1\nCA=" + BelowProgramFolder(dir + "/ca.pem") +
           "\nServerCA=" + BelowProgramFolder(dir + "/" + own + ".pem") +
           "\nServerKEY=" + BelowProgramFolder(dir + "/" + own + ".key") + "\n" + extra;
  }
  void StartServer(const std::string& cert, const std::string& extra = "") {
    // Port 0 lets the system choose; the chosen port is read back from the listening socket below.
    WriteFile(dir + "/server.ini", "[network]\ntcpipmode=1\n[TcpServerSession-0]\nport=0\nnetheader=1\n" +
                                       Ssl(cert, extra));
    server.reset(new ONetwork((dir + "/server.ini").c_str()));
    server->ExecuteCMD(nullptr, (logs + "server\\").c_str(), nullptr, 0);
    ASSERT_EQ(0, server->StartService(0, 0));
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(static_cast<int>(server->Server().GetSocketHandle()), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  void StartClient(const std::string& extra, const std::string& host = "127.0.0.1") {
    // The client always presents the valid certificate; with ConnectContinues and a 100 ms
    // ReconnInterval it keeps retrying, which Connected relies on.
    WriteFile(dir + "/client.ini", "[TcpClientSession-0]\nip=" + host + "\nport=" + std::to_string(port) +
                                       "\nnetheader=1\n[NetworkPara_client_0]\nConnectContinues=1\nReconnInterval=100\n" +
                                       Ssl("valid", extra));
    client.reset(new ONetwork((dir + "/client.ini").c_str()));
    client->ExecuteCMD(nullptr, (logs + "client\\").c_str(), nullptr, 0);
    ASSERT_EQ(0, client->StartService(0, 0));
  }
  // A network status of 0 counts as connected.
  bool Connected(int ms = 3000) { return WaitFor([&] { return client->GetNetworkStatus(0, 0) == 0; }, ms); }
  std::string Next(ONetwork& n) {
    std::vector<char> buf(MAX_DATA_LEN);
    int32_t len = -1;
    if (n.RecvData(0, 0, 0, buf.data(), &len, 3000) != 0) return "<none>";
    return std::string(buf.data(), static_cast<size_t>(len));
  }
  std::string ClientLog() { return ReadLogs(logs + "client"); }
};

TEST_F(TlsCase, ValidCertificateConnectsAndMessagesFlowBothWays) {
  StartServer("valid");
  StartClient("");
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(WaitFor([&] { return server->GetNetworkStatus(0, 0) == 0; }));
  EXPECT_GT(client->SendData(0, 0, 0, "ping", 4, 0), 0);
  EXPECT_EQ("ping", Next(*server));
  EXPECT_GT(server->SendData(0, 0, 0, "pong", 4, 0), 0);
  EXPECT_EQ("pong", Next(*client));
  std::string log = ClientLog();
  EXPECT_NE(std::string::npos, log.find("Peer server certificate valid!"));
  EXPECT_NE(std::string::npos, log.find("SSL Connect Success."));
  EXPECT_NE(std::string::npos, log.find("TLSv1.3"));
}

struct Refusal {
  const char* serverCert;
  const char* host;
  long verifyError;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.serverCert << " certificate, host " << r.host; }

class TlsRefusal : public TlsCase, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TlsRefusal, RefusedUnlessTheSettingsAllowAnInvalidPeer) {
  const Refusal& r = GetParam();
  StartServer(r.serverCert);
  StartClient("", r.host);
  // 600 ms is enough to tell that no connection is made while the client keeps retrying.
  EXPECT_FALSE(Connected(600));
  EXPECT_NE(std::string::npos, ClientLog().find("SSL Connect Failed."));
  // The refused session is released before a new one is started on the same files.
  client.reset();
  // With PeerCerMustBeValid=0 it connects, and the trace says why the certificate is invalid.
  StartClient("PeerCerMustBeValid=0\n", r.host);
  ASSERT_TRUE(Connected());
  std::string log = ClientLog();
  EXPECT_NE(std::string::npos,
            log.find("Peer server certificate invalid! Error code:" + std::to_string(r.verifyError)));
  EXPECT_NE(std::string::npos, log.find("PeerCerMustBeValid=0"));
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsRefusal,
                         ::testing::Values(Refusal{"expired", "127.0.0.1", X509_V_ERR_CERT_HAS_EXPIRED},
                                           Refusal{"foreign", "127.0.0.1", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
                                           Refusal{"otherhost", "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
                                           Refusal{"otherhost", "localhost", X509_V_ERR_HOSTNAME_MISMATCH}));

// Each peer leaves just as the next one comes: the close of the old TLS
// connection (and the end of its reading thread) meets the accept of the new.
TEST_F(TlsCase, PeersThatComeAndGoQuicklyLeaveTheLastOneConnected) {
  StartServer("valid");
  auto accepted = [&](size_t n) {
    // Accepted connections are counted by their "CServerClient Svc" lines in the server log.
    return WaitFor([&] { return CountOf(ReadLogs(logs + "server"), "CServerClient Svc") >= n; });
  };
  auto peer = std::make_unique<LoopbackClient>(port);
  // Each client is dropped only once it has been accepted, and the next one connects right after,
  // giving 21 accepts in all.
  for (size_t i = 1; i <= 20; ++i) {
    ASSERT_TRUE(accepted(i));
    peer.reset();
    peer = std::make_unique<LoopbackClient>(port);
  }
  ASSERT_TRUE(accepted(21));
  // The last client must still be open after 300 ms.
  EXPECT_FALSE(peer->Closed(300));
  server.reset();  // no reading thread outlives the server
  EXPECT_TRUE(peer->Closed());
}

TEST_F(TlsCase, OlderProtocolAndOtherCiphersOnlyWhenConfiguredAndTraced) {
  // The server allows only TLSv1.1, which the client refuses by default.
  StartServer("valid", "SSLMethod=TLSv1.1\n");
  StartClient("");  // TLS 1.2 or later by default
  EXPECT_FALSE(Connected(600));
  EXPECT_NE(std::string::npos, ClientLog().find("SSL Connect Failed."));
  client.reset();
  StartClient("SSLMethod=TLSv1.1\nEncryptionAlgorithm=ECDHE-ECDSA-AES256-SHA\n");
  ASSERT_TRUE(Connected());
  std::string log = ClientLog();
  EXPECT_NE(std::string::npos, log.find("SSLMethod TLSv1.1: an older protocol is allowed by the configuration"));
  EXPECT_NE(std::string::npos, log.find("Cipher list of the configuration: ECDHE-ECDSA-AES256-SHA"));
  EXPECT_NE(std::string::npos, log.find("SSL connection using ECDHE-ECDSA-AES256-SHA"));
  EXPECT_NE(std::string::npos, log.find(", TLSv1.1"));
  EXPECT_GT(client->SendData(0, 0, 0, "old", 3, 0), 0);
  EXPECT_EQ("old", Next(*server));
}

TEST_F(TlsCase, RevocationListIsCheckedWhenConfigured) {
  // revoked.crl revokes the valid certificate; two.crl holds two lists from the same issuer, one
  // after the other.
  AppendCrl(ca, {&valid}, dir + "/revoked.crl");
  AppendCrl(ca, {}, dir + "/none.crl");
  AppendCrl(ca, {}, dir + "/two.crl");
  AppendCrl(ca, {&expired}, dir + "/two.crl");
  auto crl = [&](const std::string& file) {
    return "UseCRLFile=1\nCRLFilePath=" + BelowProgramFolder(dir + "/" + file) + "\n";
  };
  struct Case {
    std::string file;
    int result;
  };
  // One list loads with result 1; two lists in one file, or a missing file, give -1.
  for (const Case& c : {Case{"none.crl", 1}, Case{"two.crl", -1}, Case{"missing.crl", -1}}) {
    SCOPED_TRACE(c.file);
    WriteFile(dir + "/load.ini", Ssl("valid", crl(c.file)));
    OSSL ssl;
    EXPECT_EQ(c.result, ssl.iLoadParameters((dir + "/load.ini").c_str(), 1));
  }
  StartServer("valid");
  // The CRL loads, but the handshake fails because the server's certificate is on the list.
  StartClient(crl("revoked.crl"));
  EXPECT_FALSE(Connected(600));
  EXPECT_NE(std::string::npos, ClientLog().find("Load CRL file success"));
  EXPECT_NE(std::string::npos, ClientLog().find("SSL Connect Failed."));
  client.reset();
  StartClient(crl("none.crl"));
  EXPECT_TRUE(Connected());
}

TEST_F(TlsCase, SubjectThatDiffersOnlyByCaseEndsTheConnection) {
  StartServer("valid");
  // The configured subject differs from the certificate's only in a lower-case "o", and that alone
  // ends the connection.
  StartClient("PeerCerSubject=/o=Sockline Test/CN=localhost\n");
  EXPECT_FALSE(Connected(600));
  EXPECT_NE(std::string::npos, ClientLog().find("Subject doesn't match!"));
}

TEST_F(TlsCase, LoadParametersCases) {
  struct Case {
    std::string keys;
    int result;
  };
  const Case cases[] = {
      {"", 1},                                     // no TLS
      {"UseSSL=0\nServerCA=\\nothing.pem\n", 1},   // nothing else is read
      {Ssl("valid", ""), 1},
      {"[SSLConfig]\nUseSSL=1\nServerCA=\n", -1},  // present but empty: no own certificate
      {"[SSLConfig]\nUseSSL=1\nServerCA=\\missing.pem\n", -1},
      {"[SSLConfig]\nUseSSL=1\nServerCA=" + BelowProgramFolder(dir + "/valid.pem") +
           "\nServerKEY=" + BelowProgramFolder(dir + "/expired.key") + "\n", -1},  // key of another certificate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::string ini = dir + "/load.ini";
    WriteFile(ini, c.keys.empty() ? "" : c.keys);
    OSSL ssl;
    EXPECT_EQ(c.result, ssl.iLoadParameters(ini.c_str(), 1));
    char buf[4];
    // Without a connection, receive and send return -2 whatever the load result was.
    EXPECT_EQ(-2, ssl.iSSLReceive(buf, 4));
    EXPECT_EQ(-2, ssl.iSSLSend("x", 1));
  }
}

TEST_F(TlsCase, KeyPasswordIsUsedAndNeverLogged) {
  FILE* f = std::fopen((dir + "/locked.key").c_str(), "wb");
  // The key is encrypted with AES-128-CBC under the passphrase; locked.pem is a copy of valid.pem,
  // so the certificate and key pair still match.
  PEM_write_PrivateKey(f, valid.key, EVP_aes_128_cbc(), nullptr, 0, nullptr, const_cast<char*>("s3cr3t-pass"));
  std::fclose(f);
  std::filesystem::copy_file(dir + "/valid.pem", dir + "/locked.pem");
  WriteFile(dir + "/server.ini", "[network]\ntcpipmode=1\n[TcpServerSession-0]\nport=0\nnetheader=1\n" +
                                     Ssl("locked", "KeyPassword=s3cr3t-pass\n"));
  server.reset(new ONetwork((dir + "/server.ini").c_str()));
  server->ExecuteCMD(nullptr, (logs + "server\\").c_str(), nullptr, 0);
  ASSERT_EQ(0, server->StartService(0, 0));
  std::string log = ReadLogs(logs + "server");
  EXPECT_NE(std::string::npos, log.find("SSL Load Certificate Success!"));
  // The certificate loads, and the passphrase appears nowhere in the server log.
  EXPECT_EQ(std::string::npos, log.find("s3cr3t-pass"));
}

}  // namespace
