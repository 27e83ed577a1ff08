// Our client against gnutls-serv --http (a second, independent server implementation), one row per
// protocol version and key exchange; the server's page names the version and suite it negotiated.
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

// One handshake row: gnutls-serv is started with the Cert key pair and the Priority string, which
// removes every version but one and narrows the ciphers or groups, so the server alone decides
// what is negotiated.
struct TGnutlsCase {
  const char *Name;
  const char *Cert;
  const char *Priority;
  TScSSLProtocols Protocols;
  // Expected is the version our session information must report; Version and Suite are then looked
  // for in the page the server sends back.
  TScSSLProtocol Expected;
  const char *Version;   // as the page prints it
  const char *Suite;     // as the page prints it (the suite up to TLS 1.2, the description in TLS 1.3)
};

TEST(TlsClientGnutls, HandshakeTable) {
  testing::EnsureTlsStartup();
  testing::TTestRoots roots;
  // Every row offers all four versions, so a row fails if the client ends up with any version
  // other than the one the server's priority leaves.
  const TScSSLProtocols all = Protocols({spTls1, spTls11, spTls12, spTls13});
  // In tls13_p256_retry the server allows only SECP256R1, so the description it prints must name
  // that group; tls12_rsa_cbc also drops every key exchange but RSA.
  const TGnutlsCase cases[] = {
      {"tls13_aes128", "rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM", all, spTls13, "TLS1.3",
       "(ECDHE-X25519)-(RSA-PSS-RSAE-SHA256)-(AES-128-GCM)"},
      {"tls13_chacha_ecdsa", "ecdsa", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+CHACHA20-POLY1305", all, spTls13,
       "TLS1.3", "(ECDHE-X25519)-(ECDSA-SECP256R1-SHA256)-(CHACHA20-POLY1305)"},
      {"tls13_p256_retry", "rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-SECP256R1", all, spTls13, "TLS1.3",
       "(ECDHE-SECP256R1)-(RSA-PSS-RSAE-SHA256)-(AES-128-GCM)"},
      {"tls12_ecdhe_rsa_gcm", "rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM", all, spTls12, "TLS1.2",
       "ECDHE_RSA_AES_128_GCM_SHA256"},
      {"tls12_ecdhe_ecdsa_chacha", "ecdsa", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305", all,
       spTls12, "TLS1.2", "ECDHE_ECDSA_CHACHA20_POLY1305"},
      {"tls12_rsa_cbc", "rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA:-CIPHER-ALL:+AES-128-CBC", all, spTls12,
       "TLS1.2", "RSA_AES_128_CBC_SHA1"},
      {"tls11_ecdhe_cbc", "rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.1:-CIPHER-ALL:+AES-128-CBC", all, spTls11, "TLS1.1",
       "ECDHE_RSA_AES_128_CBC_SHA1"},
      {"tls10_ecdhe_cbc", "rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.0:-CIPHER-ALL:+AES-128-CBC", all, spTls1, "TLS1.0",
       "ECDHE_RSA_AES_128_CBC_SHA1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TPeerProcess server("gnutls-serv --http -p {port} --x509certfile " + ServerData(std::string(c.Cert) + ".pem") +
                        " --x509keyfile " + ServerData(std::string(c.Cert) + ".key") + " --priority '" + c.Priority +
                        "'");
    TClientSetup setup;
    setup.Protocols = c.Protocols;
    std::string page;
    try {
      auto socket = ConnectClient(server.Port(), setup);
      // The version is checked from our side before any data moves; the page then confirms it from
      // the server's side.
      EXPECT_EQ(socket->GetSessionInfo()->Protocol, c.Expected);
      page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
    } catch (const std::exception &e) {
      // A failed connect or exchange records the server's output and moves on, so one broken row
      // doesn't hide the rest.
      ADD_FAILURE() << e.what() << "\n" << server.Output();
      continue;
    }
    // The version is matched together with its table cells, so stray text elsewhere on the page
    // can't satisfy it.
    EXPECT_NE(page.find(std::string("<TD>Protocol version:</TD><TD>") + c.Version + "</TD>"), std::string::npos)
        << page;
    EXPECT_NE(page.find(c.Suite), std::string::npos) << page;
  }
}

} // namespace
} // namespace bigcommerce
