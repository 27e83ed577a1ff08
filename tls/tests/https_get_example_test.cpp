// The https_get example against our tls_server example and against openssl s_server -WWW: the body on
// standard output and exit status 0; an untrusted certificate and a certificate for another host give
// a non-zero status and the error on standard error.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tls_peer_support.h"

namespace bigcommerce {
namespace {

using testing::OpensslWww;
using testing::ServerData;
using testing::TPeerProcess;

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

TRun RunHttpsGet(const std::string &Arguments) {
  const std::string base = "/tmp/bc_https_get_" + std::to_string(getpid());
  const std::string cmd = std::string(BC_BINARY_DIR) + "/examples/https_get " + Arguments + " >" + base +
                          ".out 2>" + base + ".err";
  TRun r;
  const int raw = std::system(cmd.c_str());
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  for (auto [name, target] : {std::pair{".out", &r.Out}, std::pair{".err", &r.Err}}) {
    std::ifstream f(base + name);
    std::stringstream s;
    s << f.rdbuf();
    *target = s.str();
    std::remove((base + name).c_str());
  }
  return r;
}

std::string TlsServerExample(const std::string &Cert) {
  return std::string(BC_BINARY_DIR) + "/examples/tls_server --host 127.0.0.1 --port {port} --cert " +
         ServerData(Cert + ".pem") + " --key " + ServerData(Cert + ".key");
}

TEST(HttpsGetExample, AgainstOurServerAndOpenssl) {
  const std::string ca = " --cafile " + ServerData("ca.pem");
  {
    // TLS 1.0 and 1.1 only when the server names them (its default is TLS 1.2 and 1.3).
    TPeerProcess server(TlsServerExample("rsa") + " --protocols tls1.0,tls1.1,tls1.2,tls1.3");
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    for (const char *protocols : {"", " --protocols tls1.2", " --protocols tls1.3", " --protocols tls1.0,tls1.1"}) {
      SCOPED_TRACE(protocols);
      TRun r = RunHttpsGet(url + ca + protocols);
      EXPECT_EQ(r.Status, 0) << r.Err;
      EXPECT_NE(r.Out.find("Hello from tls_server over "), std::string::npos) << r.Out;
      EXPECT_EQ(r.Err, "");
    }
    // A certificate for another host, and one no trusted root vouches for (the system roots).
    TRun wrong = RunHttpsGet("https://localhost:" + std::to_string(server.Port()) + "/" + ca);
    EXPECT_EQ(wrong.Status, 1);
    EXPECT_EQ(wrong.Out, "");
    EXPECT_EQ(wrong.Err, "https_get: The certificate subject name is not complies the server DNS name\n");
    TRun untrusted = RunHttpsGet(url);
    EXPECT_EQ(untrusted.Status, 1);
    EXPECT_EQ(untrusted.Err, "https_get: The certificate is not trusted by the trust provider\n");
  }
  {
    TPeerProcess server(OpensslWww("ecdsa"));
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/hello.txt";
    TRun r = RunHttpsGet(url + ca);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Hello over TLS from the test page.\n");
  }
  {
    TPeerProcess selfSigned(OpensslWww("selfsigned"));
    TRun r = RunHttpsGet("https://127.0.0.1:" + std::to_string(selfSigned.Port()) + "/hello.txt" + ca);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "https_get: The certificate is not trusted by the trust provider\n");
  }
  TRun usage = RunHttpsGet("--protocols tls9");
  EXPECT_EQ(usage.Status, 2);
}

} // namespace
} // namespace bigcommerce
