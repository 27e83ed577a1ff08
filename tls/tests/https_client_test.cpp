// https through the HTTP client of net/ over the TLS client component: GETs against openssl s_server
// -WWW and Python's http.server wrapped in ssl (TLS 1.2 and 1.3), and the refusals of a wrong host
// and of an untrusted certificate. Peers on 127.0.0.1; pages from tls/tests/data/www.
#include <gtest/gtest.h>

#include "net/http_request.h"
#include "net/http_response.h"
#include "net/secure_connection.h"
#include "tls/ssl_client.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::OpensslWww;
using testing::ServerData;
using testing::TPeerProcess;

const char *const Page = "Hello over TLS from the test page.\n";

std::string DataDir() {
  return std::string(BC_SOURCE_DIR) + "/tls/tests/data";
}

std::string PythonHttps(const std::string &Cert) {
  return std::string(BC_PYTHON) + " " + DataDir() + "/https_server.py {port} " + ServerData(Cert + ".pem") + " " +
         ServerData(Cert + ".key");
}

class HttpsClient : public testing::TTestRootsFixture {
protected:
  void SetUp() override {
    TTestRootsFixture::SetUp();
    TScSSLClient::Register();
  }

  // The body of a GET, or "error: <class>: <message>".
  static std::string Get(const std::string &Url, std::shared_ptr<TScSSLClientOptions> Options = nullptr) {
    try {
      TScHttpWebRequest request(Url);
      request.SSLOptions = Options;
      auto response = request.GetResponse();
      std::string body = response->ReadAsString();
      EXPECT_TRUE(request.IsSecure());
      return body;
    } catch (const Exception &e) {
      return std::string("error: ") + e.ClassName() + ": " + e.what();
    }
  }
};

std::shared_ptr<TScSSLClientOptions> Only(TScSSLProtocol P) {
  auto o = std::make_shared<TScSSLClientOptions>();
  o->Protocols = ProtocolBit(P);
  return o;
}

TEST_F(HttpsClient, GetFromOpensslAndPython) {
  for (bool python : {false, true}) {
    TPeerProcess server(python ? PythonHttps("rsa") : OpensslWww("rsa"));
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/hello.txt";
    SCOPED_TRACE(python ? "python" : "openssl");
    EXPECT_EQ(Get(url), Page); // default options: TLS 1.1 and 1.2
    EXPECT_EQ(Get(url, Only(spTls12)), Page);
    EXPECT_EQ(Get(url, Only(spTls13)), Page);
  }
  // An ECDSA certificate.
  TPeerProcess ecdsa(OpensslWww("ecdsa"));
  EXPECT_EQ(Get("https://127.0.0.1:" + std::to_string(ecdsa.Port()) + "/hello.txt", Only(spTls13)), Page);
}

// A certificate for another host and an untrusted one end the request with the chain check's error;
// the explicit switches of the options let them through.
TEST_F(HttpsClient, WrongHostAndUntrustedCertificateRefused) {
  for (bool python : {false, true}) {
    SCOPED_TRACE(python ? "python" : "openssl");
    TPeerProcess good(python ? PythonHttps("rsa") : OpensslWww("rsa"));
    const std::string wrongHost = "https://localhost:" + std::to_string(good.Port()) + "/hello.txt";
    EXPECT_EQ(Get(wrongHost, Only(spTls12)).substr(0, 22), "error: EScAlertError: ");
    EXPECT_NE(Get(wrongHost, Only(spTls12)).find("ubject"), std::string::npos) << Get(wrongHost);
    EXPECT_EQ(Get(wrongHost, Only(spTls13)).substr(0, 22), "error: EScAlertError: ");
    auto named = Only(spTls12);
    named->ServerNameIndication = "www.example.test";
    EXPECT_EQ(Get(wrongHost, named), Page);

    TPeerProcess untrusted(python ? PythonHttps("selfsigned") : OpensslWww("selfsigned"));
    const std::string url = "https://127.0.0.1:" + std::to_string(untrusted.Port()) + "/hello.txt";
    const std::string refused = Get(url, Only(spTls12));
    EXPECT_EQ(refused.substr(0, 22), "error: EScAlertError: ") << refused;
    EXPECT_NE(refused.find("trusted"), std::string::npos) << refused;
    EXPECT_EQ(Get(url, Only(spTls13)).substr(0, 22), "error: EScAlertError: ");
    auto trusting = Only(spTls12);
    trusting->TrustSelfSignedCertificate = true;
    EXPECT_EQ(Get(url, trusting), Page);
  }
}

// A pooled keep-alive GET reuses its TLS connection; connections opened with other certificate checks
// are not shared.
TEST_F(HttpsClient, PooledConnectionsKeepTheirOptions) {
  TPeerProcess server(PythonHttps("selfsigned"));
  const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/hello.txt";
  auto trusting = Only(spTls12);
  trusting->TrustSelfSignedCertificate = true;
  auto strict = Only(spTls12);
  for (int i = 0; i < 2; ++i) {
    TScHttpWebRequest request(url);
    request.ConnectionGroupName = "pool";
    request.SSLOptions = trusting;
    EXPECT_EQ(request.GetResponse()->ReadAsString(), Page);
  }
  TScHttpWebRequest request(url);
  request.ConnectionGroupName = "pool";
  request.SSLOptions = strict;
  EXPECT_THROW(request.GetResponse(), EScError);
}

} // namespace
} // namespace bigcommerce
