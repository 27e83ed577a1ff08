// NIST PKITS sections 4.1-4.7, 4.14 and 4.15 (data/pkits, copied from Debian's
// python3-cryptography-vectors by data/pkits/select.py): every case gives the flag set of
// data/pkits/expected.txt and none raises. Where a flag set differs from the PKITS verdict, the table
// names the rule that decides (one this library does not model).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "certs/certificate_chain.h"
#include "certs/crl_list.h"
#include "certs/tests/certs_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

std::vector<std::string> Words(const std::string &S) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : S) {
    if (c == ' ') {
      if (!cur.empty())
        w.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty())
    w.push_back(cur);
  return w;
}

std::vector<std::string> Split(const std::string &S, char Sep) {
  std::vector<std::string> out;
  size_t p = 0;
  for (;;) {
    size_t q = S.find(Sep, p);
    out.push_back(S.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos)
      return out;
    p = q + 1;
  }
}

// Hands out the case's CRLs: a full CRL of the certificate's issuer for its distribution points, a
// delta CRL of that issuer for names of a freshest-CRL extension.
class TPkitsCRLs {
public:
  explicit TPkitsCRLs(const std::vector<std::string> &Files) {
    for (auto &f : Files)
      if (!f.empty())
        CRLs.push_back(LoadCRL("pkits/crls/" + f));
  }
  TScObtainCRLEvent Handler() {
    return [this](TObject *Sender, const TScGeneralNames &Names, bool, std::shared_ptr<TScCRL> &CRL) {
      CRL.reset();
      auto *cert = dynamic_cast<TScCertificate *>(Sender);
      if (!cert)
        return;
      bool deltaWanted = false;
      if (auto *fresh = cert->GetExtensions().Find<TScCertFreshestCRLExtension>())
        for (auto &p : *fresh->DistributionPoints)
          deltaWanted = deltaWanted || p->DistributionPointName.Equals(&Names);
      // A name naming a CRL issuer directly picks that issuer's CRL; otherwise the certificate's issuer.
      const TScDistinguishedName *issuer = &cert->GetIssuerName();
      for (auto &n : Names)
        if (n->Name == "DirectoryName")
          for (auto &c : CRLs)
            if (c->GetIssuerName().Equals(&n->DirectoryName))
              issuer = &n->DirectoryName;
      for (auto &c : CRLs) {
        const bool delta = c->GetCrlExtensions().Find<TScCRLDeltaIndicatorExtension>() != nullptr;
        if (delta == deltaWanted && c->GetIssuerName().Equals(issuer)) {
          CRL = c;
          return;
        }
      }
    };
  }
  std::vector<std::shared_ptr<TScCRL>> CRLs;
};

} // namespace

TEST(PKITS, EveryCaseGivesItsFlagSet) {
  const auto cases = bigcommerce::testing::Lines(StringOf(ReadAll(DataFile("pkits/cases.txt"))));
  std::map<std::string, std::pair<std::string, std::string>> expected;
  for (auto &line : bigcommerce::testing::Lines(StringOf(ReadAll(DataFile("pkits/expected.txt"))))) {
    if (line.empty() || line[0] == '#')
      continue;
    auto parts = Split(line, '|');
    ASSERT_GE(parts.size(), 2u) << line;
    expected[Trimmed(parts[0])] = {Trimmed(parts[1]), parts.size() > 2 ? Trimmed(parts[2]) : std::string()};
  }
  ASSERT_EQ(cases.size(), 121u);
  const bool print = std::getenv("BC_PKITS_PRINT") != nullptr;
  int agree = 0;
  for (const std::string &line : cases) {
    auto parts = Split(line, '|');
    ASSERT_EQ(parts.size(), 3u);
    auto head = Words(parts[0]);
    const std::string name = head[1];
    SCOPED_TRACE(head[0] + " " + name);
    std::vector<std::unique_ptr<TScCertificate>> owned;
    std::vector<TScCertificate *> chain;
    for (auto &f : Words(parts[1])) {
      owned.push_back(LoadCert("pkits/certs/" + f));
      chain.push_back(owned.back().get());
    }
    TScCertificate *anchor = chain.back();
    TPkitsCRLs crls(Words(parts[2]));
    TScCertificateStatusSet s = 0;
    std::string error;
    try {
      TScCertificateChain::VerifyChain(crls.Handler(), chain, {anchor}, s);
    } catch (const Exception &e) {
      error = e.Message;
    }
    EXPECT_EQ(error, "") << "raised";
    const std::string flags = StatusSetText(s);
    const bool valid = head[2] == "valid";
    if (print)
      printf("%s %s | %s | %s\n", head[0].c_str(), name.c_str(), flags.c_str(),
             (flags.empty() == valid) ? "" : "?");
    auto it = expected.find(head[0] + " " + name);
    if (it == expected.end()) {
      ADD_FAILURE() << "no expected row";
      continue;
    }
    EXPECT_EQ(flags, it->second.first);
    // A case whose flags disagree with the PKITS verdict names the rule that decides it.
    if (flags.empty() == valid)
      ++agree;
    else
      EXPECT_FALSE(it->second.second.empty()) << "verdict " << head[2] << " without a rule";
  }
  RecordProperty("agree_with_pkits", agree);
}
