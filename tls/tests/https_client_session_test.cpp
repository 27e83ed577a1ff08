// The HTTP client over the TLS client: a request that takes another request's TLS session resumes it
// (openssl s_server -www reports each connection as "New" or "Reused"), and how the end of a body is
// judged over TLS: a body that only the end of the connection delimits is whole only after the
// server's close_notify (a Python ssl peer, data/https_end_server.py, ends each answer as asked).
// Peers on 127.0.0.1. The https_get example keeps its memory whatever the size of the body, and the
// link probe shows that a program that never names the TLS engine can use https.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "net/http_request.h"
#include "net/http_response.h"
#include "rtl/streams.h"
#include "testing/oracle.h"
#include "tls/ssl_client.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ServerData;
using testing::TPeerProcess;

std::shared_ptr<TScSSLClientOptions> Only(TScSSLProtocol P) {
  auto o = std::make_shared<TScSSLClientOptions>();
  o->Protocols = ProtocolBit(P);
  return o;
}

class HttpsSession : public testing::TTestRootsFixture {
protected:
  void SetUp() override {
    TTestRootsFixture::SetUp();
    TScSSLClient::Register();
  }
};

// "New" or "Reused" as s_server -www reports the connection that served the page.
std::string SessionKind(const std::string &Page) {
  for (const char *kind : {"Reused, TLSv", "New, TLSv"})
    if (Page.find(kind) != std::string::npos)
      return std::string(kind).substr(0, std::string(kind).find(','));
  return "no session line in: " + Page.substr(0, 200);
}

// The session of a first request, handed to later ones: resumed by the same host, whatever the
// protocol; not offered to another host name (even one the certificate names); a request that never
// took a session starts a new one.
TEST_F(HttpsSession, AssignedSessionIsResumed) {
  for (TScSSLProtocol protocol : {spTls12, spTls13}) {
    SCOPED_TRACE(protocol == spTls12 ? "TLS 1.2" : "TLS 1.3");
    TPeerProcess server("openssl s_server -accept 127.0.0.1:{port} -www -num_tickets 1 -cert " +
                        ServerData("rsa.pem") + " -key " + ServerData("rsa.key"));
    const std::string port = std::to_string(server.Port());
    auto options = Only(protocol);
    options->ServerNameIndication = "www.example.test";
    TScHttpWebRequest first("https://127.0.0.1:" + port + "/");
    first.SSLOptions = options;
    EXPECT_EQ(SessionKind(first.GetResponse()->ReadAsString()), "New");

    const struct {
      const char *Name, *Host;
      bool Assign;
      const char *Kind;
    } rows[] = {
        {"same host, session assigned", "127.0.0.1", true, "Reused"},
        {"same host, again from the first", "127.0.0.1", true, "Reused"},
        {"same host, no session", "127.0.0.1", false, "New"},
        {"another host name", "localhost", true, "New"},
    };
    for (const auto &r : rows) {
      SCOPED_TRACE(r.Name);
      TScHttpWebRequest next(std::string("https://") + r.Host + ":" + port + "/");
      next.SSLOptions = options;
      if (r.Assign)
        next.AssignSessionInfo(&first);
      EXPECT_EQ(SessionKind(next.GetResponse()->ReadAsString()), r.Kind);
    }
  }
}

// Only a request that holds a connection with a TLS session has one to give.
TEST_F(HttpsSession, AssignSessionInfoNeedsAnExecutedTlsRequest) {
  TPeerProcess plain(std::string(BC_PYTHON) + " -m http.server --bind 127.0.0.1 {port} --directory " +
                     BC_SOURCE_DIR + "/tls/tests/data/www");
  TScHttpWebRequest overHttp("http://127.0.0.1:" + std::to_string(plain.Port()) + "/hello.txt");
  auto response = overHttp.GetResponse();
  TScHttpWebRequest notExecuted("https://127.0.0.1:1/");
  const TScHttpWebRequest *sources[] = {nullptr, &notExecuted, &overHttp};
  for (const TScHttpWebRequest *source : sources) {
    TScHttpWebRequest target("https://127.0.0.1:1/");
    try {
      target.AssignSessionInfo(source);
      ADD_FAILURE() << "no exception";
    } catch (const HttpException &e) {
      EXPECT_EQ(e.Message, "The operation is not allowed when the request is not executed");
    }
  }
}

std::string EndServer() {
  return std::string(BC_PYTHON) + " " + BC_SOURCE_DIR + "/tls/tests/data/https_end_server.py {port} " +
         ServerData("rsa.pem") + " " + ServerData("rsa.key");
}

// The body read whole (its length), or "error: " and the message; through ReadAsBytes or ReadToStream.
std::string Fetch(const std::string &Url, TScSSLProtocol Protocol, bool ToStream) {
  try {
    TScHttpWebRequest request(Url);
    request.SSLOptions = Only(Protocol);
    auto response = request.GetResponse();
    if (ToStream) {
      TMemoryStream stream;
      return std::to_string(response->ReadToStream(&stream));
    }
    return std::to_string(response->ReadAsBytes().Length());
  } catch (const Exception &e) {
    return "error: " + e.Message;
  }
}

TEST_F(HttpsSession, BodyEndOverTls) {
  const std::string cut =
      "error: Protocol error: the connection was closed without close_notify, the message may "
      "be truncated";
  const std::string shortBody = "error: Protocol error: message length is invalid";
  const struct {
    const char *Query;
    std::string Outcome;
  } rows[] = {
      {"framing=close&end=notify", "100000"},          {"framing=close&end=bare", cut},
      {"framing=close&end=bare&cut=1", cut},           {"framing=length&end=bare", "100000"},
      {"framing=length&end=notify&cut=1", shortBody},  {"framing=chunked&end=bare", "100000"},
      {"framing=chunked&end=notify&cut=1", shortBody},
  };
  TPeerProcess server(EndServer());
  for (TScSSLProtocol protocol : {spTls12, spTls13})
    for (bool toStream : {false, true})
      for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.Query) + (protocol == spTls12 ? " TLS 1.2" : " TLS 1.3") +
                     (toStream ? " stream" : " bytes"));
        EXPECT_EQ(Fetch("https://127.0.0.1:" + std::to_string(server.Port()) + "/body?" + r.Query, protocol,
                        toStream),
                  r.Outcome);
      }
}

// 64 MiB through https_get (to a pipe): the body is copied out as it comes, never held whole.
TEST(HttpsGetExample, MemoryDoesNotGrowWithTheBody) {
  char folder[] = "/tmp/bc_https_big_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/big.bin";
  {
    TFileStream out(file, fmCreate);
    TBytes block(1 << 20);
    for (size_t i = 0; i < block.Length(); ++i)
      block[i] = static_cast<uint8_t>(i * 7 + i / 251);
    for (int i = 0; i < 64; ++i)
      out.WriteBuffer(block.data(), static_cast<int64_t>(block.Length()));
  }
  {
    TPeerProcess server(std::string("sh -c 'cd ") + folder +
                        " && exec openssl s_server -accept 127.0.0.1:{port} -WWW -cert " +
                        ServerData("rsa.pem") + " -key " + ServerData("rsa.key") + "'");
    const std::string out = testing::RunCommand(
        std::string(BC_PYTHON) + " " + BC_SOURCE_DIR + "/tls/tests/data/peak_rss.py " + BC_BINARY_DIR +
        "/examples/https_get https://127.0.0.1:" + std::to_string(server.Port()) + "/big.bin --cafile " +
        ServerData("ca.pem"));
    long long bytes = -1, status = -1, peakKiB = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lld %lld %lld", &bytes, &status, &peakKiB), 3) << out;
    EXPECT_EQ(bytes, 64ll << 20);
    EXPECT_EQ(status, 0);
    // Under AddressSanitizer the resident size is mostly the sanitizer's quarantine of freed blocks, under
    // ThreadSanitizer its shadow memory, not what the program holds; the bound is checked in the
    // ordinary build.
    if (!testing::kSanitizerInflatesMemory)
      EXPECT_LT(peakKiB, 32 * 1024) << "KiB";
  }
  std::remove(file.c_str());
  rmdir(folder);
}

// The probe links tls and messaging but includes nothing of tls/: the start-up list must still
// register the TLS engine.
TEST(HttpsLinkProbe, HttpsWithoutNamingTheEngine) {
  TPeerProcess server("sh -c 'cd " + std::string(BC_SOURCE_DIR) +
                      "/tls/tests/data/www && exec openssl s_server -accept 127.0.0.1:{port} -WWW -cert " +
                      ServerData("rsa.pem") + " -key " + ServerData("rsa.key") + "'");
  const std::string out =
      testing::RunCommand(std::string(BC_BINARY_DIR) + "/tls/https_link_probe https://127.0.0.1:" +
                          std::to_string(server.Port()) + "/hello.txt " + ServerData("ca.pem"));
  EXPECT_EQ(out, "Hello over TLS from the test page.\n");
}

} // namespace
} // namespace bigcommerce
