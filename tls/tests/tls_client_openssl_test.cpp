// Our client against `openssl s_server -www` on 127.0.0.1: each row of the table is one handshake of
// a version, suite and group, checked from both ends (the server's status page names what it
// negotiated; our session information must say the same).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tls/tls_certificate_chain.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ConnectClient;
using testing::Exchange;
using testing::ServerData;
using testing::TClientSetup;
using testing::TPeerProcess;

class OpensslPeer : public ::testing::Test {
protected:
  void SetUp() override {
    testing::EnsureTlsStartup();
    setenv("SSL_CERT_FILE", ServerData("ca.pem").c_str(), 1);
    TScTLSCertificateChain::FreeSystemRootStorage();
    TScTLSCertificateChain::CreateSystemRootStorage();
  }
  void TearDown() override {
    TScTLSCertificateChain::FreeSystemRootStorage();
    unsetenv("SSL_CERT_FILE");
  }
  static std::string Server(const std::string &Cert, const std::string &Extra) {
    return "openssl s_server -accept 127.0.0.1:{port} -www -cert " + ServerData(Cert + ".pem") +
           " -key " + ServerData(Cert + ".key") + " " + Extra;
  }
};

struct THandshakeCase {
  const char *Name;
  const char *Cert;
  const char *ServerArgs;
  TScSSLProtocols Protocols;
  TScSSLCipherAlgorithm Suite;
  TScSSLProtocol Expected;
  const char *PageText; // what the server's status page says it negotiated
};

const THandshakeCase Cases[] = {
    {"tls13_aes128_x25519", "rsa", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256 -groups X25519",
     Protocols({spTls12, spTls13}), caAES_128_GCM_SHA256, spTls13, "TLSv1.3, Cipher is TLS_AES_128_GCM_SHA256"},
};

TEST_F(OpensslPeer, HandshakeTable) {
  for (const auto &c : Cases) {
    SCOPED_TRACE(c.Name);
    TPeerProcess server(Server(c.Cert, c.ServerArgs));
    TClientSetup setup;
    setup.Protocols = c.Protocols;
    auto socket = ConnectClient(server.Port(), setup);
    ASSERT_NE(socket->GetSessionInfo(), nullptr);
    EXPECT_EQ(socket->GetSessionInfo()->Protocol, c.Expected);
    EXPECT_EQ(socket->GetSessionInfo()->CipherAlgorithm, c.Suite);
    const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(page.find(c.PageText), std::string::npos) << page.substr(0, 2000);
  }
}

} // namespace
} // namespace bigcommerce
