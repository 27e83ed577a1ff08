// Peer chain checks of our client against openssl s_server: each failing chain ends the handshake
// with the alert the server's -msg shows and the error text of its status; the ignore options let the
// same chains through exactly for the statuses they name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "certs/crl.h"
#include "certs/crl_list.h"
#include "net/tcp_transport.h"
#include "tls/tls_certificate_chain.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ConnectClient;
using testing::ServerData;
using testing::TClientSetup;
using testing::TPeerProcess;

struct TValidationCase {
  const char *Name;
  const char *Cert;
  const char *Version;     // s_server version switch
  const char *ServerName;  // what our client asks for
  const char *Roots;       // the trusted roots
  int Ignore;              // 1 validity, 2 trust server certificate, 4 trust self-signed
  TScErrorCode Expected;   // seSuccess: the handshake completes
  const char *Alert;       // the alert as the server's -msg prints it
};

std::string OtherRoot() {
  return std::string(BC_SOURCE_DIR) + "/tls/tests/data/chains/root.pem";
}

TEST(TlsClientValidation, FailingAndIgnoredChains) {
  testing::EnsureTlsStartup();
  // The CRL of revoked.pem is served over HTTP; the test's CRL source asks this server whatever
  // address the certificate names, so it takes a free port and is waited for.
  TPeerProcess crlServer("/usr/bin/python3 -m http.server {port} --bind 127.0.0.1 --directory " +
                         ServerData(""));
  const std::string crlUrl = "http://127.0.0.1:" + std::to_string(crlServer.Port()) + "/crl.pem";
  const TValidationCase cases[] = {
      {"untrusted_root", "rsa", "-tls1_3", "www.example.test", "other", 0, seCertNotTrusted,
       "fatal unknown_ca"},
      {"untrusted_root_tls12", "rsa", "-tls1_2", "www.example.test", "other", 0, seCertNotTrusted,
       "fatal unknown_ca"},
      {"untrusted_root_trusted", "rsa", "-tls1_3", "www.example.test", "other", 2, seSuccess, ""},
      {"expired", "expired", "-tls1_3", "www.example.test", "ca", 0, seCertNotValidityPeriod,
       "fatal certificate_expired"},
      {"expired_ignored", "expired", "-tls1_3", "www.example.test", "ca", 1, seSuccess, ""},
      {"wrong_host", "rsa", "-tls1_3", "wrong.example.test", "ca", 0, seInvalidSubjectName,
       "fatal bad_certificate"},
      {"wrong_host_validity_ignored", "rsa", "-tls1_3", "wrong.example.test", "ca", 1, seInvalidSubjectName,
       "fatal bad_certificate"},
      {"revoked", "revoked", "-tls1_3", "www.example.test", "ca", 0, seCertificateIsRevoked,
       "fatal certificate_revoked"},
      {"self_signed", "selfsigned", "-tls1_3", "www.example.test", "ca", 0, seCertNotTrusted,
       "fatal unknown_ca"},
      {"self_signed_trusted", "selfsigned", "-tls1_3", "www.example.test", "ca", 4, seSuccess, ""},
      {"good", "rsa", "-tls1_3", "www.example.test", "ca", 0, seSuccess, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    testing::TTestRoots roots(std::string(c.Roots) == "ca" ? ServerData("ca.pem") : OtherRoot());
    TPeerProcess server("openssl s_server -accept 127.0.0.1:{port} -www -msg " + std::string(c.Version) +
                        " -cert " + ServerData(std::string(c.Cert) + ".pem") + " -key " +
                        ServerData(std::string(c.Cert) + ".key"));
    TClientSetup setup;
    setup.ServerName = c.ServerName;
    setup.TrustServerCertificate = (c.Ignore & 2) != 0;
    TScErrorCode got = seSuccess;
    std::string text;
    try {
      auto vio = new TCRVioTcp(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
      TSecureSocket socket(vio, true);
      setup.Apply(socket.GetOptions());
      socket.GetOptions().IgnoreServerCertificateValidity = (c.Ignore & 1) != 0;
      socket.GetOptions().TrustSelfSignedCertificate = (c.Ignore & 4) != 0;
      socket.GetOptions().OnObtainCRL = [&crlUrl](TObject *, const TScGeneralNames &, bool,
                                                  std::shared_ptr<TScCRL> &CRL) {
        CRL = TScCRLList::LoadCRLByHttp(crlUrl, nullptr);
      };
      socket.SetTimeout(5);
      socket.Connect(nullptr);
      socket.SetIsSecure(true);
    } catch (const EScError &e) {
      got = e.ErrorCode;
      text = e.Message;
    }
    EXPECT_EQ(got, c.Expected) << text;
    if (c.Expected != seSuccess) {
      EXPECT_EQ(text, ScErrorMessage(c.Expected));
      bool seen = false;
      for (int i = 0; i < 100 && !seen; ++i) {
        seen = server.Output().find(std::string("Alert [length 0002], ") + c.Alert) != std::string::npos;
        if (!seen)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_TRUE(seen) << server.Output();
    }
  }
}

} // namespace
} // namespace bigcommerce
