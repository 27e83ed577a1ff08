// Chain checks on chains and CRLs of "openssl ca" (certs/tests/data/chain), our flags beside
// "openssl verify -crl_check_all" on the same files; the trust-anchor, path-length and signature-
// strength rules.
#include <gtest/gtest.h>

#include <map>

#include "certs/certificate_chain.h"
#include "certs/crl_list.h"
#include "certs/tests/certs_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

// The chain's CRLs by distribution point: http://crl.test/<ca>.crl is chain/<ca>.crl.pem.
class TChainCRLs {
public:
  TScObtainCRLEvent Handler() {
    return [this](TObject *, const TScGeneralNames &Names, bool, std::shared_ptr<TScCRL> &CRL) {
      ++Calls;
      CRL.reset();
      for (auto &n : Names) {
        const std::string prefix = "http://crl.test/";
        if (n->Value.rfind(prefix, 0) != 0)
          continue;
        std::string ca = n->Value.substr(prefix.size());
        ca = ca.substr(0, ca.size() - 4);
        auto &slot = Cache[ca];
        if (!slot)
          slot = LoadCRL("chain/" + ca + ".crl.pem");
        CRL = slot;
      }
    };
  }
  std::map<std::string, std::shared_ptr<TScCRL>> Cache;
  int Calls = 0;
};

TScCertificateStatusSet Flags(std::initializer_list<TScCertificateStatus> L) {
  TScCertificateStatusSet s = 0;
  for (auto f : L)
    AddStatus(s, f);
  return s;
}

struct TChainCase {
  std::vector<const char *> Chain; // leaf first, without the root
  TScCertificateStatusSet Expected;
  const char *OpensslSays; // "OK" or the error text openssl verify prints
};

} // namespace

TEST(Chain, OurFlagsBesideOpensslVerify) {
  const std::vector<TChainCase> cases = {
      {{"leaf", "inter"}, 0, "OK"},
      {{"revoked", "inter"}, Flags({csCertificateIsRevoked}), "certificate revoked"},
      {{"expired", "inter"}, Flags({csExpired}), "certificate has expired"},
      {{"noca_leaf", "noca"}, Flags({csInvalidBasicConstraints}), "invalid CA certificate"},
      {{"nokcs_leaf", "nokcs"}, Flags({csInvalidKeyUsage}), "key usage does not include certificate signing"},
      // openssl at its default security level takes SHA-1; the strength rule reports it.
      {{"sha1_leaf", "sha1"}, Flags({csInsecureSignature}), "OK"},
      {{"subleaf", "sub", "inter"}, Flags({csInvalidBasicConstraints}), "path length constraint exceeded"},
      {{"selfmade_leaf", "selfmade"},
       Flags({csUntrustedRoot}),
       "self-signed certificate in certificate chain"},
  };
  std::string crlArgs;
  for (const char *ca : {"root", "inter", "sub", "noca", "nokcs", "sha1", "selfmade"})
    crlArgs += " -CRLfile " + DataFile(std::string("chain/") + ca + ".crl.pem");
  auto root = LoadCert("chain/root.pem");
  for (const TChainCase &t : cases) {
    SCOPED_TRACE(t.Chain[0]);
    std::vector<std::unique_ptr<TScCertificate>> owned;
    std::vector<TScCertificate *> chain;
    std::string untrusted;
    for (const char *n : t.Chain) {
      owned.push_back(LoadCert(std::string("chain/") + n + ".pem"));
      chain.push_back(owned.back().get());
      if (n != t.Chain[0])
        untrusted += " -untrusted " + DataFile(std::string("chain/") + n + ".pem");
    }
    // The chain as sent (without its root) and as built (with it) give the same flags.
    TChainCRLs crls;
    TScCertificateStatusSet sent = 0, built = 0;
    TScCertificateChain::VerifyChain(crls.Handler(), chain, {root.get()}, sent);
    chain.push_back(t.Chain[0] == std::string("selfmade_leaf") ? chain.back() : root.get());
    if (t.Chain[0] != std::string("selfmade_leaf"))
      TScCertificateChain::VerifyChain(crls.Handler(), chain, {root.get()}, built);
    else
      built = sent;
    EXPECT_EQ(StatusSetText(sent), StatusSetText(t.Expected));
    EXPECT_EQ(StatusSetText(built), StatusSetText(t.Expected));
    EXPECT_GT(crls.Calls, 0);
    const std::string verify = bigcommerce::testing::RunCommand(
        "(openssl verify -crl_check_all -CAfile " + DataFile("chain/root.pem") + untrusted + crlArgs + " " +
        DataFile(std::string("chain/") + t.Chain[0] + ".pem") + ") 2>&1 || true");
    EXPECT_NE(verify.find(t.OpensslSays), std::string::npos) << verify;
  }
}

TEST(Chain, TrustComesOnlyFromTheAnchors) {
  TChainCRLs crls;
  auto selfmade = LoadCert("chain/selfmade.pem");
  auto leaf = LoadCert("chain/selfmade_leaf.pem");
  auto root = LoadCert("chain/root.pem");
  TScCertificateStatusSet s = 0;
  // A chain ending in a self-made root stays untrusted without anchors and with other anchors.
  TScCertificateChain::VerifyChain(crls.Handler(), {leaf.get(), selfmade.get()}, {}, s);
  EXPECT_EQ(StatusSetText(s), "csUntrustedRoot");
  TScCertificateChain::VerifyChain(crls.Handler(), {leaf.get(), selfmade.get()}, {root.get()}, s);
  EXPECT_EQ(StatusSetText(s), "csUntrustedRoot");
  // The same chain with its root among the anchors (as another object with the same DER) is trusted.
  auto anchor = LoadCert("chain/selfmade.pem");
  TScCertificateChain::VerifyChain(crls.Handler(), {leaf.get(), selfmade.get()}, {anchor.get()}, s);
  EXPECT_EQ(StatusSetText(s), "");
  // An empty chain; a lone anchor; a lone certificate that is not self-signed.
  TScCertificateChain::VerifyChain(crls.Handler(), {}, {root.get()}, s);
  EXPECT_EQ(StatusSetText(s), "csUntrustedRoot");
  TScCertificateChain::VerifyChain(crls.Handler(), {root.get()}, {root.get()}, s);
  EXPECT_EQ(StatusSetText(s), "");
  TScCertificateChain::VerifyChain(nullptr, {leaf.get()}, {}, s);
  EXPECT_TRUE(HasStatus(s, csUntrustedRoot));
}

TEST(Chain, SignatureStrengthWhateverTheKey) {
  auto rsaRoot = LoadCert("basic/rsa.pem");
  // An EC certificate signed with MD5 is forbidden (the rule no longer skips non-RSA keys).
  auto md5 = LoadCert("basic/ec_md5.pem");
  TScCertificateStatusSet s = 0;
  md5->VerifyCertificate(nullptr, rsaRoot.get(), s);
  EXPECT_TRUE(HasStatus(s, csForbiddenSignature)) << StatusSetText(s);
  // Ed25519 has no separate hash and is not forbidden; PSS over SHA-256 is fine.
  for (const char *name : {"basic/ed25519.pem", "basic/p384.pem"}) {
    auto c = LoadCert(name);
    TScCertificateStatusSet t = 0;
    TScCertificateChain::VerifyChain(nullptr, {c.get()}, {c.get()}, t);
    EXPECT_EQ(StatusSetText(t), "") << name;
  }
  auto pss = LoadCert("basic/rsa_pss.pem");
  TScCertificateStatusSet p = 0;
  TScCertificateChain::VerifyChain(nullptr, {pss.get(), rsaRoot.get()}, {rsaRoot.get()}, p);
  // The RSA root carries no basic constraints of its own making (openssl req adds CA:TRUE).
  EXPECT_FALSE(HasStatus(p, csInvalidSignature));
  EXPECT_FALSE(HasStatus(p, csForbiddenSignature));
  EXPECT_FALSE(HasStatus(p, csInsecureSignature));
}

TEST(Chain, RevocationHandlersAndCriticalExtensions) {
  auto inter = LoadCert("chain/inter.pem");
  auto leaf = LoadCert("chain/leaf.pem");
  // A handler that finds nothing, and one that raises: csCRLNotFound, no exception.
  TScCertificateStatusSet s = 0;
  leaf->VerifyCertificate(
      [](TObject *, const TScGeneralNames &, bool, std::shared_ptr<TScCRL> &C) { C.reset(); }, inter.get(),
      s);
  EXPECT_EQ(StatusSetText(s), "csCRLNotFound");
  s = 0;
  leaf->VerifyCertificate([](TObject *, const TScGeneralNames &, bool,
                             std::shared_ptr<TScCRL> &) { throw EScError(seCRLNotFound); },
                          inter.get(), s);
  EXPECT_EQ(StatusSetText(s), "csCRLNotFound");
  EXPECT_EQ(ErrorOf([&] { leaf->CheckRevocation(nullptr, inter.get(), s); }), seInvalidInputArgs);
  // A critical name-constraints extension is one the checks know.
  auto full = LoadCert("full.pem");
  s = 0;
  full->VerifyCertificate(nullptr, full.get(), s);
  EXPECT_FALSE(HasStatus(s, csUnknownCriticalExtension));
}
