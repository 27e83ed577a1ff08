// Peer chains whose issuers share a name (certs/tests/data/extras, made by make_extras.py there): the
// verdict follows the candidate that leads to an anchor, whatever order the peer sent them in.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tls/tls_certificate_chain.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

std::string Extra(const std::string &Name) {
  return std::string(BC_SOURCE_DIR) + "/certs/tests/data/extras/" + Name + ".pem";
}

class ChainPath : public ::testing::Test {
protected:
  void SetUp() override {
    testing::EnsureTlsStartup();
    Options.CertificateChainChecked = true;
  }
  void TearDown() override {
    TScTLSCertificateChain::FreeSystemRootStorage();
    unsetenv("SSL_CERT_FILE");
  }
  TScCertificate *Load(const std::string &Name) {
    auto c = std::make_unique<TScCertificate>();
    c->ImportFromFile(Extra(Name));
    Loaded.push_back(std::move(c));
    return Loaded.back().get();
  }
  TScSecurityOptions Options;
  std::vector<std::unique_ptr<TScCertificate>> Loaded;
};

TEST_F(ChainPath, EveryIssuerCandidateIsTried) {
  struct TCase {
    std::vector<const char *> Sent; // leaf first, as the peer sent them
    const char *Anchor;             // the options' CA certificate; null: the system roots (root.pem)
    const char *Flags;
  };
  const TCase cases[] = {
      // cross-signed: the copy under the untrusted root comes first
      {{"paths_cross_leaf", "paths_cross_by_other", "paths_cross_by_root"}, "root", ""},
      {{"paths_cross_leaf", "paths_cross_by_other", "paths_cross_by_root"}, nullptr, ""},
      // re-keyed: the old key's certificate comes first
      {{"paths_rekeyed_leaf", "paths_rekeyed_old", "paths_rekeyed_new"}, "root", ""},
      // key rollover: the new root key certified by the trusted old one, the new self-signed root sent too
      {{"paths_rollover_leaf", "paths_rollover_inter", "paths_rollover_new", "paths_rollover_new_by_old"},
       "paths_rollover_old",
       ""},
      // no candidate leads to the anchor: the CA certificate did not issue the chain, which is untrusted
      {{"paths_cross_leaf", "paths_cross_by_other"}, "root", "csUntrustedRoot"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Sent[0]) + " " + std::to_string(c.Sent.size()) +
                 (c.Anchor ? c.Anchor : " system"));
    TScTLSCertificateChain::FreeSystemRootStorage();
    setenv("SSL_CERT_FILE", Extra("root").c_str(), 1);
    TScTLSCertificateChain::CreateSystemRootStorage();
    Options.CACertificate = c.Anchor ? Load(c.Anchor) : nullptr;
    std::vector<TScCertificate *> list;
    for (const char *n : c.Sent)
      list.push_back(Load(n));
    TScCertificate *leaf = list[0];
    EXPECT_EQ(StatusSetText(TScTLSCertificateChain::VerifyServerCertificate(list, Options)), c.Flags);
    EXPECT_EQ(list.size(), c.Sent.size());
    EXPECT_EQ(list[0], leaf);
  }
}

} // namespace
} // namespace bigcommerce
