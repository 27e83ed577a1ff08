// wss:// end to end: the WebSocket client over the library's TLS client against Node's ws served over
// Node's TLS, with TLS 1.2 and TLS 1.3 each, a certificate of the test root (trusted for the test) and a
// self-signed one (refused). Certificates from tls/tests/data/servers; peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "crypto/random_generator.h"
#include "keys/ec_cryptography.h"
#include "messaging/tests/websocket_peers.h"
#include "messaging/websocket_client.h"
#include "testing/oracle.h"
#include "tls/ssl_client.h"
#include "tls/tls_certificate_chain.h"

namespace bigcommerce {
namespace {

using testing::Has;
using testing::PythonPeer;

// Builds the path of a file in the TLS server test data under BC_SOURCE_DIR; for example, "ca.pem"
// names the test root and "rsa.key" names the key of the trusted server certificate.
std::string ServerFile(const std::string &name) {
  return std::string(BC_SOURCE_DIR) + "/tls/tests/data/servers/" + name;
}

// The TLS engine registered and the test root as the only trusted root, for one test.
class WebSocketTls : public ::testing::Test {
protected:
  // The random generators are started only if none is running, so tests that run in sequence share
  // them. SSL_CERT_FILE must point at ca.pem before the root storage is freed and rebuilt, so that
  // the rebuilt storage holds the test root as its only trusted root.
  void SetUp() override {
    if (!ScRandomGenerator)
      StartRandomGenerators();
    RegisterECCryptographyClasses();
    TScSSLClient::Register();
    setenv("SSL_CERT_FILE", ServerFile("ca.pem").c_str(), 1);
    TScTLSCertificateChain::FreeSystemRootStorage();
    TScTLSCertificateChain::CreateSystemRootStorage();
  }
  // The steps of SetUp run in reverse: the root storage is freed while SSL_CERT_FILE is still set.
  // The SSL client factory and the options key are then unregistered, so a later test starts
  // without the TLS engine.
  void TearDown() override {
    TScTLSCertificateChain::FreeSystemRootStorage();
    unsetenv("SSL_CERT_FILE");
    RegisterSSLClientFactory(nullptr);
    RegisterSSLOptionsKey(nullptr);
  }

  // Starts the Node relay with the server script in echo mode over TLS, passing <cert>.pem,
  // <cert>.key and the protocol name. For example, ("rsa", "TLSv1.2") passes rsa.pem, rsa.key and
  // TLSv1.2.
  static std::unique_ptr<PythonPeer> Server(const std::string &cert, const char *version) {
    return std::make_unique<PythonPeer>(testing::kNodeRelay, testing::NodeServerScript() + " echo --tls " +
                                                                 ServerFile(cert + ".pem") + " " +
                                                                 ServerFile(cert + ".key") + " " + version);
  }
  // Client options that allow a single protocol, so the handshake can only settle on the version
  // the server was started with.
  static std::shared_ptr<TScSSLClientOptions> Only(TScSSLProtocol protocol) {
    auto o = std::make_shared<TScSSLClientOptions>();
    o->Protocols = ProtocolBit(protocol);
    return o;
  }
  static std::string Url(const PythonPeer &peer) {
    return "wss://127.0.0.1:" + std::to_string(peer.Port()) + "/secure";
  }
};

// Each name goes to the server on its command line and is expected back in its log as "tls
// <name>"; the protocol value is the one bit the client allows.
const struct {
  const char *name;
  TScSSLProtocol protocol;
} kVersions[] = {{"TLSv1.2", spTls12}, {"TLSv1.3", spTls13}};

TEST_F(WebSocketTls, EchoesWithATrustedCertificate) {
  for (const auto &v : kVersions) {
    SCOPED_TRACE(v.name);
    auto peer = Server("rsa", v.name);
    TScWebSocketClient client(Url(*peer));
    client.SetSSLOptions(Only(v.protocol));
    client.Connect();
    EXPECT_TRUE(client.IsSecure());
    // 70000 bytes need more than one 16 KiB TLS record, so the echo has to be put together from
    // several records. Each byte is (i * 7) mod 256; for example, i = 40 gives 280, stored as 24.
    TBytes data(70000);
    for (size_t i = 0; i < data.Length(); ++i)
      data[i] = static_cast<uint8_t>(i * 7);
    client.Send(data, 0, static_cast<int32_t>(data.Length()), mtBinary);
    client.SendText("over TLS");
    TBytes echo;
    TScWebSocketMessageType type;
    // The echoes come back in the order they were sent, binary first and then text, each within
    // 10000 ms.
    client.ReceiveMessage(echo, 10000, type);
    EXPECT_EQ(type, mtBinary);
    EXPECT_TRUE(echo.Equals(data));
    client.ReceiveMessage(echo, 10000, type);
    EXPECT_EQ(type, mtText);
    EXPECT_EQ(StringOf(echo), "over TLS");
    client.Close(csNormalClosure, "done");
    EXPECT_EQ(client.State(), sClosed);
    // Finish returns the server's log, which the checks below search for the negotiated version,
    // the path, the binary size and the close status.
    std::string log = peer->Finish();
    EXPECT_TRUE(Has(log, std::string("tls ") + v.name)) << log;
    EXPECT_TRUE(Has(log, "connection /secure")) << log;
    EXPECT_TRUE(Has(log, "message binary 70000")) << log;
    EXPECT_TRUE(Has(log, "close 1000 done")) << log;
  }
}

TEST_F(WebSocketTls, UntrustedCertificateIsRefused) {
  for (const auto &v : kVersions) {
    SCOPED_TRACE(v.name);
    auto peer = Server("selfsigned", v.name);
    TScWebSocketClient client(Url(*peer));
    client.SetSSLOptions(Only(v.protocol));
    // The text starts as "connected", so a Connect that does not throw also fails the search for
    // "trusted".
    std::string error = "connected";
    try {
      client.Connect();
    } catch (const Exception &e) {
      error = e.what();
    }
    EXPECT_NE(error.find("trusted"), std::string::npos) << error;
    // A failed handshake leaves the client Aborted, which also allows it to connect again.
    EXPECT_EQ(client.State(), sAborted);
    // The same server is accepted once its certificate is trusted by the options.
    auto trusting = Only(v.protocol);
    // With this flag the same self-signed server is accepted on a second client, which shows that
    // the refusal came from trust alone.
    trusting->TrustSelfSignedCertificate = true;
    TScWebSocketClient second(Url(*peer));
    second.SetSSLOptions(trusting);
    second.Connect();
    second.SendText("trusted by the options");
    TBytes echo;
    TScWebSocketMessageType type;
    second.ReceiveMessage(echo, 10000, type);
    EXPECT_EQ(StringOf(echo), "trusted by the options");
    second.Close();
    std::string log = peer->Finish();
    EXPECT_TRUE(Has(log, std::string("tls ") + v.name)) << log;
    // Close() is called without arguments, and the log must show status 1000 followed by an empty
    // description.
    EXPECT_TRUE(Has(log, "close 1000 ")) << log;
  }
}

} // namespace
} // namespace bigcommerce
