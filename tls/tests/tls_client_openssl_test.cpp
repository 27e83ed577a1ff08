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

// Builds the s_server command for a row: -www answers with a status page, and Cert names both the
// .pem certificate and the .key file.
class OpensslPeer : public testing::TTestRootsFixture {
protected:
  static std::string Server(const std::string &Cert, const std::string &Extra) {
    return "openssl s_server -accept 127.0.0.1:{port} -www -cert " + ServerData(Cert + ".pem") +
           " -key " + ServerData(Cert + ".key") + " " + Extra;
  }
};

// Suite is the algorithm our session must report and PageText its openssl name; ServerArgs may
// hold DHPARAM, which is replaced with a file path before launch.
struct THandshakeCase {
  const char *Name;
  const char *Cert;
  const char *ServerArgs;
  TScSSLProtocols Protocols;
  TScSSLCipherAlgorithm Suite;
  TScSSLProtocol Expected;
  const char *PageText; // the suite's name on the server's status page
  // When non-empty these become both the key shares and the offered groups, so the two P-256 rows
  // differ only in whether the first hello already carries a P-256 share.
  std::vector<TScKExNamedGroupType> Shares = {};
};

// Offers TLS 1.2 and 1.3; the tls12_ecdhe_rsa_gcm row uses it to check that the client settles on
// 1.2 when the server allows only that.
constexpr TScSSLProtocols Tls13 = Protocols({spTls12, spTls13});
// Tls12 and Legacy each offer TLS 1.0 through 1.2, so the server's version flag decides which one
// is negotiated.
constexpr TScSSLProtocols Tls12 = Protocols({spTls1, spTls11, spTls12});
constexpr TScSSLProtocols Legacy = Protocols({spTls1, spTls11, spTls12});
// Spaces on both sides let it join a version flag: "-tls1_1" LEGACY_SERVER gives "-tls1_1 -cipher
// DEFAULT:@SECLEVEL=0 "; security level 0 lets openssl accept the old versions and SHA-1 suites.
#define LEGACY_SERVER " -cipher DEFAULT:@SECLEVEL=0 "


const THandshakeCase Cases[] = {
    {"tls13_aes128_x25519", "rsa", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256 -groups X25519", Tls13,
     caAES_128_GCM_SHA256, spTls13, "TLS_AES_128_GCM_SHA256"},
    {"tls13_aes256_x25519", "ecdsa", "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384 -groups X25519", Tls13,
     caAES_256_GCM_SHA384, spTls13, "TLS_AES_256_GCM_SHA384"},
    {"tls13_chacha_x25519", "rsa", "-tls1_3 -ciphersuites TLS_CHACHA20_POLY1305_SHA256 -groups X25519", Tls13,
     caCHACHA20_POLY1305_SHA256, spTls13, "TLS_CHACHA20_POLY1305_SHA256"},
    {"tls13_p256_share", "rsa", "-tls1_3 -groups P-256", Tls13, caAES_128_GCM_SHA256, spTls13,
     "TLS_AES_128_GCM_SHA256", {kex_secp256r1}},
    {"tls13_p256_retry", "rsa", "-tls1_3 -groups P-256", Tls13, caAES_128_GCM_SHA256, spTls13,
     "TLS_AES_128_GCM_SHA256"},
    {"tls13_p384_retry", "ecdsa", "-tls1_3 -groups P-384", Tls13, caAES_128_GCM_SHA256, spTls13,
     "TLS_AES_128_GCM_SHA256"},
    {"tls13_ffdhe2048_retry", "rsa", "-tls1_3 -groups ffdhe2048", Tls13, caAES_128_GCM_SHA256, spTls13,
     "TLS_AES_128_GCM_SHA256"},
    {"tls12_ecdhe_rsa_gcm", "rsa", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", Tls13,
     caECDHE_RSA_AES_128_GCM_SHA256, spTls12, "ECDHE-RSA-AES128-GCM-SHA256"},
    {"tls12_ecdhe_rsa_gcm256", "rsa", "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", Tls12,
     caECDHE_RSA_AES_256_GCM_SHA384, spTls12, "ECDHE-RSA-AES256-GCM-SHA384"},
    {"tls12_ecdhe_ecdsa_gcm", "ecdsa", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", Tls12,
     caECDHE_ECDSA_AES_128_GCM_SHA256, spTls12, "ECDHE-ECDSA-AES128-GCM-SHA256"},
    {"tls12_ecdhe_rsa_chacha", "rsa", "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", Tls12,
     caECDHE_RSA_CHACHA20_POLY1305_SHA256, spTls12, "ECDHE-RSA-CHACHA20-POLY1305"},
    {"tls12_ecdhe_ecdsa_chacha", "ecdsa", "-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305", Tls12,
     caECDHE_ECDSA_CHACHA20_POLY1305_SHA256, spTls12, "ECDHE-ECDSA-CHACHA20-POLY1305"},
    {"tls12_dhe_rsa_gcm", "rsa", "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256 -dhparam DHPARAM", Tls12,
     caDHE_RSA_AES_128_GCM_SHA256, spTls12, "DHE-RSA-AES128-GCM-SHA256"},
    {"tls12_rsa_gcm", "rsa", "-tls1_2 -cipher AES128-GCM-SHA256", Tls12, caRSA_AES_128_GCM_SHA256, spTls12,
     "AES128-GCM-SHA256"},
    {"tls12_ecdhe_rsa_cbc_sha", "rsa", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA", Tls12,
     caECDHE_RSA_AES_128_CBC_SHA, spTls12, "ECDHE-RSA-AES128-SHA"},
    {"tls12_rsa_cbc_sha256", "rsa", "-tls1_2 -cipher AES128-SHA256", Tls12, caRSA_AES_128_CBC_SHA256, spTls12,
     "AES128-SHA256"},
    {"tls11_ecdhe_rsa_cbc", "rsa", "-tls1_1" LEGACY_SERVER, Legacy, caECDHE_RSA_AES_128_CBC_SHA, spTls11,
     "ECDHE-RSA-AES128-SHA"},
    {"tls10_rsa_cbc", "rsa", "-tls1 -cipher AES128-SHA:@SECLEVEL=0", Legacy, caRSA_AES_128_CBC_SHA, spTls1,
     "AES128-SHA"},
    {"tls10_ecdhe_ecdsa_cbc", "ecdsa", "-tls1" LEGACY_SERVER, Legacy, caECDHE_ECDSA_AES_128_CBC_SHA, spTls1,
     "ECDHE-ECDSA-AES128-SHA"},
};

TEST_F(OpensslPeer, HandshakeTable) {
  for (const auto &c : Cases) {
    SCOPED_TRACE(c.Name);
    std::string args = c.ServerArgs;
    // 7 is the length of "DHPARAM", so only the placeholder is replaced by the dhparam.pem path.
    if (auto p = args.find("DHPARAM"); p != std::string::npos)
      args.replace(p, 7, ServerData("dhparam.pem"));
    TPeerProcess server(Server(c.Cert, args));
    TClientSetup setup;
    setup.Protocols = c.Protocols;
    setup.Shares = c.Shares;
    if (!c.Shares.empty())
      setup.Groups = c.Shares;
    std::unique_ptr<TSecureSocket> socket;
    // A failed handshake reports the server's output and moves on to the next row.
    try {
      socket = ConnectClient(server.Port(), setup);
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what() << "\n" << server.Output();
      continue;
    }
    // Without session information this ASSERT ends the whole test, not only this row.
    ASSERT_NE(socket->GetSessionInfo(), nullptr);
    EXPECT_EQ(socket->GetSessionInfo()->Protocol, c.Expected);
    EXPECT_EQ(socket->GetSessionInfo()->CipherAlgorithm, c.Suite);
    const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
    // Indexed by the expected protocol's value, so this list must follow that enum's order
    // starting at SSLv3; the trailing newline keeps "TLSv1" from matching a "TLSv1.2" line.
    const char *versions[] = {"SSLv3", "TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3"};
    EXPECT_NE(page.find(std::string("Protocol  : ") + versions[c.Expected] + "\n"), std::string::npos) << page;
    // The cipher's openssl name on the page must match the row, after our side has already
    // reported Suite.
    EXPECT_NE(page.find(std::string("Cipher    : ") + c.PageText + "\n"), std::string::npos) << page;
  }
}

} // namespace
} // namespace bigcommerce
