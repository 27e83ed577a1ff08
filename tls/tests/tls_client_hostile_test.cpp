// Hostile servers: a Python fixture sends one flight with one field made hostile; our client must end
// the handshake with the right alert (which the fixture reads back, decrypting it where the keys are
// in force) and error, within the time-out and never hanging.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "net/tcp_transport.h"
#include "tls/tls_certificate_chain.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ServerData;
using testing::TClientSetup;
using testing::TPeerProcess;

struct THostileCase {
  const char *Mode;
  TScSSLProtocols Protocols;
  TScErrorCode Expected;
  const char *Alert; // what the fixture reports
};

TEST(TlsClientHostile, OneFieldChanged) {
  testing::EnsureTlsStartup();
  testing::TTestRoots roots;
  const THostileCase cases[] = {
      {"ys1", Protocols({spTls12}), seWrongExtensionData, "ALERT 2 47"},
      {"finished", Protocols({spTls12, spTls13}), seHashVerificationNotCorrespond, "ALERT 2 51"},
      {"length", Protocols({spTls12}), seInvalidMessage, "ALERT 2 50"},
      {"extension", Protocols({spTls12}), seUnsupportedExtension, "ALERT 2 110"},
      {"skesha1", Protocols({spTls12}), seInvalidSignatureSchemeAlgorithm, "ALERT 2 47"},
      {"cvpkcs1", Protocols({spTls12, spTls13}), seCertificateNotCorrespondToRequiredSignatureAlgorithms,
       "ALERT 2 47"},
      // Messages may run across records (the client then sends its Finished); only a key change ends
      // its record, so a whole flight in the ServerHello's record is refused.
      {"packed", Protocols({spTls12, spTls13}), seSuccess, "HANDSHAKE 20"},
      {"splitsh", Protocols({spTls12, spTls13}), seSuccess, "HANDSHAKE 20"},
      {"plainflight", Protocols({spTls12, spTls13}), seUnexpectedPacketType, "ALERT 2 10"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    TPeerProcess server("/usr/bin/python3 " + ServerData("../hostile_server.py") + " {port} " + c.Mode + " " +
                        ServerData(""));
    TClientSetup setup;
    setup.Protocols = c.Protocols;
    // The client offers no SHA-1 scheme, so a ServerKeyExchange signed with one is refused unread.
    setup.Schemes = {ssRSA_PSS_RSAE_SHA256, ssRSA_PKCS1_SHA256, ssECDSA_SECP256r1_SHA256};
    TScErrorCode got = seSuccess;
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    try {
      testing::ConnectClient(server.Port(), setup);
    } catch (const EScError &e) {
      got = e.ErrorCode;
      text = e.Message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(got, c.Expected) << text;
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
      seen = server.Output().find(c.Alert) != std::string::npos;
      if (!seen)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen) << server.Output();
  }
}

} // namespace
} // namespace bigcommerce
