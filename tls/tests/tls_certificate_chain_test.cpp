// Peer chain verdicts on chains made with `openssl ca`, the test root given as the system's roots
// through SSL_CERT_FILE; `openssl verify` judges each case too and must agree on accept or refuse.
#include <gtest/gtest.h>

#include <cstdlib>

#include "certs/certificate_chain.h"
#include "testing/oracle.h"
#include "tls/tls_certificate_chain.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

// Joins BC_SOURCE_DIR, the chains data directory and a ".pem" suffix, so "root" becomes
// "<source>/tls/tests/data/chains/root.pem".
std::string DataFile(const std::string &Name) {
  return std::string(BC_SOURCE_DIR) + "/tls/tests/data/chains/" + Name + ".pem";
}

class PeerChain : public ::testing::Test {
protected:
  void SetUp() override {
    testing::EnsureTlsStartup();
    // The variable is set before the root storage is freed and created again, so the new system
    // root store is built while it points at the test root.
    setenv("SSL_CERT_FILE", DataFile("root").c_str(), 1);
    TScTLSCertificateChain::FreeSystemRootStorage();
    TScTLSCertificateChain::CreateSystemRootStorage();
    Options.CertificateChainChecked = true;
    Options.CertificateHostName = "www.example.test";
  }
  void TearDown() override {
    // Frees the root storage built from the test root before clearing the variable.
    TScTLSCertificateChain::FreeSystemRootStorage();
    unsetenv("SSL_CERT_FILE");
  }
  // Loaded owns each certificate, so the raw pointer returned here lives as long as the fixture;
  // Options.CACertificate relies on that when it holds a loaded certificate.
  TScCertificate *Load(const std::string &Name) {
    auto c = std::make_unique<TScCertificate>();
    c->ImportFromFile(DataFile(Name));
    Loaded.push_back(std::move(c));
    return Loaded.back().get();
  }
  // Names are loaded in the given order and passed as one list, so the first name is the leaf and
  // the rest follow in whatever order the case lists them.
  TScCertificateStatusSet Verify(const std::vector<std::string> &Names) {
    std::vector<TScCertificate *> list;
    for (const auto &n : Names)
      list.push_back(Load(n));
    return TScTLSCertificateChain::VerifyServerCertificate(list, Options);
  }
  // openssl's verdict with the same root, the other certificates as untrusted, the same host name.
  static bool OpensslAccepts(const std::vector<std::string> &Names, const std::string &Host,
                             const std::string &Purpose = "sslserver") {
    // Names[0] is the certificate to verify and goes last on the command line; every later name is
    // added as an -untrusted certificate.
    std::string untrusted;
    for (size_t i = 1; i < Names.size(); ++i)
      untrusted += " -untrusted " + DataFile(Names[i]);
    // Any exception from RunCommand counts as a refusal, and a normal return counts as acceptance.
    try {
      testing::RunCommand("openssl verify -CAfile " + DataFile("root") + untrusted + " -purpose " + Purpose +
                          " -verify_hostname " + Host + " " + DataFile(Names[0]) + " 2>&1");
      return true;
    } catch (const std::exception &) {
      return false;
    }
  }
  TScSecurityOptions Options;
  std::vector<std::unique_ptr<TScCertificate>> Loaded;
};

TEST_F(PeerChain, VerdictsAgreeWithOpenssl) {
  struct TCase {
    std::vector<std::string> Chain;
    std::string Host;
    TScCertificateStatusSet Expected;
  };
  // Starts from an empty set (0) and adds each listed status, so flags({}) would equal 0, the
  // accepted verdict.
  auto flags = [](std::initializer_list<TScCertificateStatus> F) {
    TScCertificateStatusSet s = 0;
    for (auto f : F)
      AddStatus(s, f);
    return s;
  };
  const TCase cases[] = {
      {{"good", "inter"}, "www.example.test", 0},
      {{"good", "root", "inter"}, "www.example.test", 0}, // leaf, root, intermediate: reordered
      {{"good", "inter"}, "x.api.example.test", 0},
      {{"good", "inter"}, "other.example.test", flags({csInvalidSubjectName})},
      {{"good", "inter"}, "a.b.api.example.test", flags({csInvalidSubjectName})},
      {{"expired", "inter"}, "www.example.test", flags({csExpired})},
      {{"other_leaf"}, "www.example.test", flags({csUntrustedRoot})},
      {{"other_leaf", "other_root"}, "www.example.test", flags({csUntrustedRoot})},
      {{"undernoca", "noca"}, "www.example.test", flags({csInvalidBasicConstraints})},
      {{"client", "inter"}, "www.example.test", flags({csInvalidKeyUsage})},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Chain[0] + " for " + c.Host);
    Options.CertificateHostName = c.Host;
    TScCertificateStatusSet status = Verify(c.Chain);
    // Comparing the text of the two sets makes a failure print the status names rather than two
    // bare numbers.
    EXPECT_EQ(StatusSetText(status), StatusSetText(c.Expected));
    // openssl is only asked to accept or refuse, so it is compared with whether the status set is
    // empty.
    EXPECT_EQ(status == 0, OpensslAccepts(c.Chain, c.Host));
  }
}

// The steps change Options one after another, so each verdict depends on the settings left by the
// steps before it.
TEST_F(PeerChain, PeerRootsAreNeverTrustedAndExplicitIssuersAre) {
  // Without ordering the received root stays in the chain, and still is no anchor.
  Options.CertificateChainChecked = false;
  EXPECT_TRUE(HasStatus(Verify({"other_leaf", "other_root"}), csUntrustedRoot));
  // The options' CA certificate is an anchor.
  Options.CACertificate = Load("other_root");
  EXPECT_EQ(Verify({"other_leaf"}), 0);
  // A lone self-signed certificate.
  Options.CACertificate = nullptr;
  Options.CertificateHostName.clear();
  TScCertificateStatusSet alone = Verify({"other_root"});
  EXPECT_TRUE(HasStatus(alone, csOtherError) && HasStatus(alone, csUntrustedRoot));
  Options.TrustSelfSignedCertificate = true;
  // Trusted now; only its key usage (certificate signing, no digital signature) is not a server's.
  EXPECT_EQ(StatusSetText(Verify({"other_root"})), "csInvalidKeyUsage");
  // With an empty list, verification throws seCertificateNotExists instead of returning a status
  // set.
  std::vector<TScCertificate *> none;
  EXPECT_EQ(testing::ErrorCodeOf([&] { TScTLSCertificateChain::VerifyServerCertificate(none, Options); }),
            seCertificateNotExists);
}

TEST_F(PeerChain, ClientCertificatesAreCheckedForClientUseOnAServer) {
  // With ceServer, client leaves are expected to pass and the server leaf "good" fails on key
  // usage; the openssl check uses the sslclient purpose to match.
  Options.ConnectionEnd = ceServer; // the peer is a client
  EXPECT_EQ(Verify({"client", "inter"}), 0);
  EXPECT_TRUE(OpensslAccepts({"client", "inter"}, "www.example.test", "sslclient"));
  EXPECT_TRUE(HasStatus(Verify({"good", "inter"}), csInvalidKeyUsage));
}

// Errors is passed by reference, so clearing it here turns the host name mismatch into an accepted
// verdict, and the counter shows the callback ran exactly once.
TEST_F(PeerChain, ApplicationCallbackSeesAndChangesTheVerdict) {
  int calls = 0;
  Options.OnRemoteCertificateValidation = [&](TObject *, TScCertificate *Leaf,
                                              const std::vector<TScCertificate *> &,
                                              TScCertificateStatusSet &Errors) {
    ++calls;
    EXPECT_EQ(Leaf->GetSubject(), "www.example.test");
    Errors = 0;
  };
  Options.CertificateHostName = "wrong.example.test";
  EXPECT_EQ(Verify({"good", "inter"}), 0);
  EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace bigcommerce
